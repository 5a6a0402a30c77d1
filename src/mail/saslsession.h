#pragma once

#include "settings/pop3clientsettings.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// A SASL mechanism the client speaks, as AUTH names it.
struct SaslMechanism {
    LoginMethod method;
    std::string_view name;
    bool token;       // takes an OAuth2 access token; the others take the password
    bool clientFirst; // the client speaks first, so the first message can go with AUTH
    // The server proves that it knows the password (SCRAM): a server that accepts the login
    // without that proof is not trusted.
    bool mutual;
};

// The mechanisms, strongest first: the order an automatic login prefers them in.
const std::vector<SaslMechanism>& SaslMechanisms();
// The mechanism of a login choice; nothing for Automatic, USER/PASS and APOP.
std::optional<SaslMechanism> SaslMechanismOf(LoginMethod method);

// The client's side of one SASL exchange, over raw (decoded) messages. SCRAM, CRAM-MD5 and PLAIN
// come from GNU SASL; XOAUTH2 and OAUTHBEARER, which it does not have, are one message each and
// written here. SCRAM goes without channel binding (no -PLUS): Qt's TLS does not hand out the
// binding data.
class SaslSession {
public:
    struct Credentials {
        std::string userName;
        std::string password;
        std::string accessToken;
        std::string host; // OAUTHBEARER names the server it talks to
        int port = 0;
    };
    enum class Step {
        More,   // send the response and wait for the server
        Done,   // the mechanism has nothing more to say or check; the server's +OK ends it
        Failed, // the server's message cannot be answered (see error()); abort the exchange
    };

    // Nothing, with the reason in error, when the mechanism cannot start.
    static std::unique_ptr<SaslSession> start(const SaslMechanism& mechanism, const Credentials& credentials,
                                              std::string& error);
    virtual ~SaslSession() = default;

    // The server's next message (empty for the client's first) and the answer to send.
    virtual Step step(std::string_view challenge, std::string& response) = 0;
    const std::string& error() const { return error_; }
    // What the server explained in a message of its own on a failed token login (its JSON status);
    // empty when it sent none.
    const std::string& serverDetail() const { return serverDetail_; }

protected:
    SaslSession() = default;
    std::string error_;
    std::string serverDetail_;
};

} // namespace veltrane
