/*
 * Starts the client side of a SASL exchange for a mechanism from a fixed table: SaslSession::start
 * builds either a TokenSession, which writes the XOAUTH2 or OAUTHBEARER message itself, or a
 * GnuSession wrapping a GNU SASL session given the user name and password. The caller then feeds
 * each decoded server message to step() and sends the response, until step reports Done or Failed.
 * The GNU SASL context is shared by all sessions and made on first need, so token logins never
 * start the library.
 */
#include "mail/saslsession.h"

#include <algorithm>
#include <gsasl.h>

namespace veltrane {

namespace {

// The library's context: made once, on first use, and kept for the life of the program.
Gsasl* gnuContext(std::string& error) {
    // Held in a function-local static, so the library starts once even with concurrent first
    // calls, and gsasl_done runs at program exit.
    struct Context {
        Gsasl* context = nullptr;
        int result = GSASL_OK;
        Context() { result = gsasl_init(&context); }
        ~Context() {
            if (context)
                gsasl_done(context);
        }
        Context(const Context&) = delete;
        Context& operator=(const Context&) = delete;
    };
    static const Context made;
    // A failed start is remembered and not retried: every later call reports the same error.
    if (made.result != GSASL_OK)
        error = std::string("GNU SASL could not start: ") + gsasl_strerror(made.result);
    return made.result == GSASL_OK ? made.context : nullptr;
}

class GnuSession final : public SaslSession {
public:
    explicit GnuSession(Gsasl_session* session) : session_(session) {}
    ~GnuSession() override { gsasl_finish(session_); }
    GnuSession(const GnuSession&) = delete;
    GnuSession& operator=(const GnuSession&) = delete;

    Step step(std::string_view challenge, std::string& response) override {
        char* output = nullptr;
        size_t length = 0;
        const int result = gsasl_step(session_, challenge.data(), challenge.size(), &output, &length);
        // response is only written on success or when more is needed, so a failing step leaves it
        // untouched; a null output gives an empty response.
        if (result == GSASL_OK || result == GSASL_NEEDS_MORE)
            response.assign(output ? output : "", output ? length : 0);
        gsasl_free(output);
        if (result == GSASL_OK)
            return Step::Done;
        if (result == GSASL_NEEDS_MORE)
            return Step::More;
        // The library's text for the code is kept for error().
        error_ = gsasl_strerror(result);
        return Step::Failed;
    }

private:
    Gsasl_session* session_;
};

// XOAUTH2 and OAUTHBEARER: the token goes in the first message. A server that refuses it sends a
// JSON status as a challenge, which is answered with the mechanism's empty reply so that the
// server can end with its -ERR.
class TokenSession final : public SaslSession {
public:
    TokenSession(std::string first, std::string errorReply)
        : first_(std::move(first)), errorReply_(std::move(errorReply)) {}

    Step step(std::string_view challenge, std::string& response) override {
        // turn_ counts the calls: the first sends the token message, a second means the server
        // refused and sent its status, and any later one fails.
        switch (turn_++) {
        case 0:
            response = first_;
            return Step::More;
        case 1:
            // The challenge is kept for serverDetail() in printable form, and the mechanism's
            // refusal reply lets the server end with its -ERR.
            serverDetail_ = printable(challenge);
            response = errorReply_;
            return Step::More;
        default:
            error_ = "the server asked again after refusing the token";
            return Step::Failed;
        }
    }

private:
    // The server's words go into an error text: control bytes become spaces, and a long text is cut.
    static std::string printable(std::string_view text) {
        // At most 300 bytes are kept, and each control byte is replaced one for one, so the length
        // is unchanged.
        std::string shown(text.substr(0, 300));
        std::replace_if(
            shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, ' ');
        return shown;
    }

    std::string first_;
    std::string errorReply_;
    int turn_ = 0;
};

bool hasControlByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// RFC 7628's saslname: "," and "=" would end the field early.
std::string saslName(std::string_view name) {
    // Example: "a,b=c" becomes "a=2Cb=3Dc"; a name with neither byte comes back unchanged.
    std::string escaped;
    for (char c : name)
        escaped += c == ',' ? std::string("=2C") : c == '=' ? std::string("=3D") : std::string(1, c);
    return escaped;
}

} // namespace

const std::vector<SaslMechanism>& SaslMechanisms() {
    // Fields are method, AUTH name, token, clientFirst and mutual; only CRAM-MD5 lets the server
    // speak first, and only the SCRAM entries check the server.
    static const std::vector<SaslMechanism> mechanisms = {
        {LoginMethod::OAuthBearer, "OAUTHBEARER", true, true, false},
        {LoginMethod::XOAuth2, "XOAUTH2", true, true, false},
        {LoginMethod::ScramSha256, "SCRAM-SHA-256", false, true, true},
        {LoginMethod::ScramSha1, "SCRAM-SHA-1", false, true, true},
        {LoginMethod::CramMd5, "CRAM-MD5", false, false, false},
        {LoginMethod::Plain, "PLAIN", false, true, false},
    };
    return mechanisms;
}

std::optional<SaslMechanism> SaslMechanismOf(LoginMethod method) {
    // A linear search of the table; a method not in it gives nullopt.
    for (const SaslMechanism& m : SaslMechanisms())
        if (m.method == method)
            return m;
    return std::nullopt;
}

std::unique_ptr<SaslSession> SaslSession::start(const SaslMechanism& mechanism, const Credentials& credentials,
                                                std::string& error) {
    // Token mechanisms never touch GNU SASL, so they work even when the library could not start.
    if (mechanism.token) {
        if (credentials.accessToken.empty()) {
            error = "no access token";
            return nullptr;
        }
        // A control byte would end a field of the message early (they are separated by ^A).
        if (hasControlByte(credentials.accessToken) || hasControlByte(credentials.userName)) {
            error = "the user name or access token holds control characters";
            return nullptr;
        }
        const std::string bearer = "auth=Bearer " + credentials.accessToken + "\x01\x01";
        if (mechanism.method == LoginMethod::XOAuth2)
            return std::make_unique<TokenSession>("user=" + credentials.userName + "\x01" + bearer, std::string());
        // OAUTHBEARER starts with the GS2 header "n,a=NAME," (no channel binding, escaped
        // authorization name), then host and port fields and the bearer field; a refusal is
        // answered with a single ^A.
        return std::make_unique<TokenSession>("n,a=" + saslName(credentials.userName) +
                                                  ",\x01host=" + credentials.host +
                                                  "\x01port=" + std::to_string(credentials.port) + "\x01" + bearer,
                                              std::string("\x01"));
    }
    Gsasl* context = gnuContext(error);
    if (!context)
        return nullptr;
    // Copied into a std::string because a string_view need not end in a NUL, which the C call
    // needs.
    const std::string name(mechanism.name);
    Gsasl_session* session = nullptr;
    if (const int started = gsasl_client_start(context, name.c_str(), &session); started != GSASL_OK) {
        error = std::string("GNU SASL cannot start ") + name + ": " + gsasl_strerror(started);
        return nullptr;
    }
    // Only the user name and password are handed to the library.
    gsasl_property_set(session, GSASL_AUTHID, credentials.userName.c_str());
    gsasl_property_set(session, GSASL_PASSWORD, credentials.password.c_str());
    return std::make_unique<GnuSession>(session);
}

} // namespace veltrane
