#include "mail/pop3client.h"

#include "mail/saslsession.h"

#include <QByteArray>
#include <algorithm>
#include <deque>
#include <unordered_map>

namespace veltrane {

namespace {

const char* const TimedOut = "Operation timed out";
const char* const Canceled = "Operation has been canceled";
// How long a Cancel waits for the reply to a deletion's QUIT that has gone out.
constexpr std::chrono::milliseconds CommitGrace = std::chrono::seconds(5);
const char* const Busy = "Another operation of the mail client is still running";

bool hasLineBreak(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::string number(long long n) {
    return std::to_string(n);
}

// A server that keeps asking is not let go on for ever: SCRAM, the longest, takes two challenges.
constexpr int MostSaslChallenges = 8;
// RFC 5034: an AUTH line with its initial response stays within 255 octets, CR LF included.
constexpr size_t LongestAuthLine = 255;

bool isSaslMechanismOffered(const Capabilities& offered, std::string_view name) {
    return std::find(offered.sasl.begin(), offered.sasl.end(), name) != offered.sasl.end();
}

// Whether a login sends the password itself, readable by whoever sees the connection.
bool sendsPassword(LoginMethod method) {
    return method == LoginMethod::UserPass || method == LoginMethod::Plain;
}

// What an automatic login tries, from what the server offers and the credentials: the strongest
// first and, after a refusal, at most one other (see Pop3Client::logIn). Empty: nothing fits.
std::vector<LoginMethod> automaticLogins(const Capabilities& offered, bool apop, bool token, bool encrypted) {
    std::vector<LoginMethod> ranked;
    for (const SaslMechanism& m : SaslMechanisms()) {
        if (m.token != token || !isSaslMechanismOffered(offered, m.name))
            continue;
        if (m.method == LoginMethod::Plain && apop)
            ranked.push_back(LoginMethod::Apop);
        ranked.push_back(m.method);
    }
    if (token)
        return ranked.empty() ? ranked : std::vector<LoginMethod>{ranked.front()};
    if (apop && std::find(ranked.begin(), ranked.end(), LoginMethod::Apop) == ranked.end())
        ranked.push_back(LoginMethod::Apop);
    ranked.push_back(LoginMethod::UserPass);
    const LoginMethod first = ranked.front();
    if (sendsPassword(first))
        return {first};
    // A challenge-response login that the server refuses may be one its password store cannot
    // serve (a hash that is no SCRAM or CRAM secret): one login that sends the password follows,
    // but on a plain connection only after APOP, which servers announce whether or not they can
    // do it. After a refused SCRAM or CRAM-MD5 the password never goes out in clear: whoever
    // refused it may be listening.
    if (!encrypted && first != LoginMethod::Apop)
        return {first};
    const auto clear = std::find_if(ranked.begin(), ranked.end(), sendsPassword);
    return {first, *clear};
}

// A refusal that is about the mailbox or the server, not the login: another way in fares no better.
bool refusedWhateverTheLogin(std::string_view reply) {
    std::string upper(reply.substr(0, 24));
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return upper.starts_with("-ERR [IN-USE]") || upper.starts_with("-ERR [LOGIN-DELAY]") ||
           upper.starts_with("-ERR [SYS/");
}

bool isContinuation(std::string_view reply) {
    return reply == "+" || reply.starts_with("+ ");
}

std::string base64(std::string_view bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

// The commands that list message n.
std::string listingPair(int n) {
    return "LIST " + number(n) + "\r\nTOP " + number(n) + " 1\r\n";
}

// What a listed message takes beside its header lines: its item here and its row in the list.
constexpr size_t ListedMessageMemory = sizeof(MessageInfo) + sizeof(MessageEntry);

std::string durationText(std::chrono::milliseconds duration) {
    const long long ms = duration.count();
    if (ms >= 60000 && ms % 60000 == 0)
        return number(ms / 60000) + (ms == 60000 ? " minute" : " minutes");
    if (ms >= 1000 && ms % 1000 == 0)
        return number(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    return number(ms) + " ms";
}

std::string sizeText(size_t bytes) {
    constexpr size_t MB = 1024 * 1024;
    if (bytes >= MB && bytes % MB == 0)
        return number(static_cast<long long>(bytes / MB)) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return number(static_cast<long long>(bytes / 1024)) + " KB";
    return number(static_cast<long long>(bytes)) + " bytes";
}

// The start of what a server sent, fit to quote in an error text: printable ASCII only.
std::string excerpt(std::string_view bytes) {
    constexpr size_t Shown = 40;
    std::string text;
    for (size_t i = 0; i < bytes.size() && i < Shown; ++i)
        text += bytes[i] >= 32 && bytes[i] < 127 ? bytes[i] : '?';
    return bytes.size() > Shown ? text + "..." : text;
}

// A keeper for a function that takes each copy whole: the bytes of one copy are gathered (the
// client adds no more than the copy limit), and the function stores it when it ends.
class WholeCopies : public CopyKeeper {
public:
    explicit WholeCopies(Pop3Client::CopyFunction store) : store_(std::move(store)) {}
    Status begin(const KeptCopy&) override {
        message_.clear();
        return Status::success();
    }
    Status add(std::string_view bytes) override {
        message_ += bytes;
        return Status::success();
    }
    Status end(const KeptCopy& copy) override {
        KeptCopy whole = copy;
        if (whole.complete)
            whole.message = std::move(message_);
        message_.clear();
        return store_(whole);
    }
    void abandon() override { message_.clear(); }
    Status sync() override { return Status::success(); }

private:
    Pop3Client::CopyFunction store_;
    std::string message_;
};

} // namespace

// Marks the client busy for the life of one operation, which starts uncanceled.
class Pop3Client::Operation {
public:
    explicit Operation(Pop3Client& client) : client_(client), refused_(client.busy_) {
        if (!refused_) {
            client_.busy_ = true;
            client_.canceled_ = false;
            client_.committing_ = false;
            client_.transport_->resume();
        }
    }
    ~Operation() {
        if (!refused_)
            client_.busy_ = false;
    }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
    bool refused() const { return refused_; }

private:
    Pop3Client& client_;
    bool refused_;
};

Pop3Client::Pop3Client(QObject* parent) : QObject(parent), transport_(std::make_unique<SocketTransport>()) {}

Pop3Client::~Pop3Client() = default;

void Pop3Client::setStreamFactory(StreamFactory factory) {
    setTransport(std::make_unique<SocketTransport>(std::move(factory)));
}

void Pop3Client::setTransport(std::unique_ptr<Pop3Transport> transport) {
    if (transport_)
        closeStream(false);
    transport_ = std::move(transport);
}

// ---- operations ----

Status Pop3Client::ListHeaders() {
    Operation operation(*this);
    if (operation.refused())
        return Status::failure(Busy);
    // Always a session of its own: one left open would show its old snapshot of the mailbox.
    if (Status opened = openSession(true); !opened.ok())
        return opened;
    emit OnUpdatingInfo();
    items_.clear();
    numbers_.clear();
    unlisted_ = 0;
    unlistedFirst_.clear();
    uniqueIds_.clear();
    if (Status listed = listMessages(); !listed.ok())
        return listed;
    if (Status ended = quit(); !ended.ok())
        return ended;
    emit OnInfoUpdated();
    return Status::success();
}

void Pop3Client::keepCopiesIn(CopyKeeper* keeper) {
    functionKeeper_.reset();
    copyKeeper_ = keeper;
}

void Pop3Client::setCopyKeeper(CopyFunction keeper) {
    functionKeeper_ = keeper ? std::make_unique<WholeCopies>(std::move(keeper)) : nullptr;
    copyKeeper_ = functionKeeper_.get();
}

void Pop3Client::FlagForDeletion(int index) {
    if (index >= 0 && index < InfoCount())
        items_[static_cast<size_t>(index)].remove = true;
}

void Pop3Client::FlagForRetrieval(int index) {
    if (index >= 0 && index < InfoCount())
        items_[static_cast<size_t>(index)].retrieve = true;
}

void Pop3Client::ClearFlags(int index) {
    if (index >= 0 && index < InfoCount()) {
        items_[static_cast<size_t>(index)].retrieve = false;
        items_[static_cast<size_t>(index)].remove = false;
    }
}

Status Pop3Client::ApplyFlags() {
    Operation operation(*this);
    if (operation.refused())
        return Status::failure(Busy);
    deleted_.clear();
    removedOnServer_ = false;
    if (items_.empty())
        return Status::success();

    std::string stopped; // why the run stopped short of the later flagged messages
    bool stoppedByRefusal = false;
    auto run = [this, &stopped, &stoppedByRefusal]() -> Status {
        // The message numbers are checked against the listing by re-reading each header, so a
        // fresh session is as safe as the listing's own and sees the mailbox as it is now.
        if (Status opened = openSession(false); !opened.ok())
            return opened;
        emit OnTransferringData();
        if (Status carried = transferFlagged(stopped, stoppedByRefusal); !carried.ok())
            return carried;
        std::sort(deleted_.begin(), deleted_.end());
        if (!quitInFlight_) // else announced when the QUIT went out with the last DELEs
            emit OnDataTransfered();
        committing_ = committing_ || !deleted_.empty();
        Status ended = quit();
        committing_ = false;
        removedOnServer_ = ended.ok();
        return ended;
    };
    Status result = run();
    committing_ = false;
    // A run that failed must not leave its DELE commands in a session that a later QUIT would
    // carry out; dropping the connection makes the server forget them.
    if (!result.ok()) {
        deleted_.clear();
        if (transport_->attached())
            closeStream(false);
        return result;
    }
    // The messages before the one that stopped the run are gone; that one and the later ones stay.
    if (!stopped.empty())
        return stoppedByRefusal ? refusal(stopped) : socketFailure(stopped);
    return result;
}

void Pop3Client::Cancel() {
    if (committing_ && transport_->attached()) {
        transport_->cancelAfter(QDeadlineTimer(std::min<std::chrono::milliseconds>(CommitGrace, settings_.timeOut)));
        return;
    }
    canceled_ = true;
    emit OnCancel();
    closeStream(true);
    transport_->cancel();
}

Status Pop3Client::Disconnect() {
    Operation operation(*this);
    if (operation.refused())
        return Status::failure(Busy);
    if (!Connected()) {
        if (transport_->attached())
            closeStream(false);
        return Status::success();
    }
    return quit();
}

bool Pop3Client::Connected() const {
    return loggedIn_ && streamOpen();
}

bool Pop3Client::encrypted() const {
    return transport_->encrypted();
}

// ---- session ----

Status Pop3Client::openSession(bool forListing) {
    if (transport_->attached())
        closeStream(false); // a connection without a usable session
    loggedIn_ = false;
    justLoggedIn_ = false;
    capabilities_ = {};

    if (settings_.userName.empty())
        return socketFailure("UserName property is required");
    // An access token stands in for the password in the logins that take one.
    const std::optional<SaslMechanism> mechanism = SaslMechanismOf(settings_.login);
    const bool tokenLogin =
        mechanism ? mechanism->token : settings_.login == LoginMethod::Automatic && !settings_.accessToken.empty();
    if (tokenLogin && settings_.accessToken.empty())
        return socketFailure("An access token is required for the " + std::string(mechanism->name) + " login");
    if (!tokenLogin && settings_.password.empty())
        return socketFailure("Password property is required");
    // A line break would let the field smuggle in a command of its own.
    if (hasLineBreak(settings_.userName))
        return socketFailure("UserName property must not contain line breaks");
    if (hasLineBreak(settings_.password))
        return socketFailure("Password property must not contain line breaks");

    if (DialUpLink* link = settings_.dialUp; link && link->hasEntry() && !link->active()) {
        if (Status dialed = link->dial(); !dialed.ok())
            return dialed;
        dialedHere_ = true;
    }
    emit OnOpen();
    if (settings_.server.empty())
        return socketFailure("Server property is required");
    const ServerAddress address = ServerFor(settings_.server, settings_.defaultPort, settings_.security);
    const ConnectionSecurity security = SecurityFor(address, settings_.security);
    const std::optional<KnownServer> known =
        settings_.memory ? settings_.memory->recall(address) : std::optional<KnownServer>();
    std::optional<Capabilities> offered;
    loginAccepted_ = false;
    Status opened = greetAndLogIn(address, security, forListing, known, offered);
    if (ServerMemory* memory = settings_.memory) {
        if (offered)
            memory->remember(address, {*offered});
        // The server counts a login from the accepted password, whatever happens after it.
        if (loginAccepted_)
            memory->noteLogin(address, settings_.userName, capabilities_.loginDelay);
    }
    return opened;
}

// offered: what the server's CAPA offered (stls on the plain connection; pipelining and uidl
// at last), once its reply has been read and the session may go on.
Status Pop3Client::greetAndLogIn(const ServerAddress& address, ConnectionSecurity security, bool forListing,
                                 const std::optional<KnownServer>& known, std::optional<Capabilities>& offered) {
    if (const Pop3Transport::End connected = transport_->connect(address, singleWait());
        connected != Pop3Transport::End::Done)
        return waitFailure(connected);

    std::string reply;
    // Nothing goes out before the greeting: a server or proxy may drop what comes early.
    if (Status read = readReply(reply); !read.ok())
        return read;
    if (!IsPositive(reply)) {
        closeStream(false);
        return refusal(reply);
    }
    const std::optional<std::string> apopStamp = ApopTimestamp(reply);

    // While the connection may still switch to TLS, CAPA goes alone: its reply says whether it
    // will, and no credential leaves before that is known. Once nothing can change the
    // connection any more, a server that pipelined last time gets the login along with CAPA.
    const std::string login = "USER " + settings_.userName + "\r\nPASS " + settings_.password + "\r\n";
    // Only a login that is USER/PASS whatever this CAPA says can go along with it: an automatic one
    // waits for the SASL mechanisms unless the server offered none it would take last time.
    const bool userFirst =
        settings_.login == LoginMethod::UserPass ||
        (settings_.login == LoginMethod::Automatic && settings_.accessToken.empty() && !apopStamp && known &&
         automaticLogins(known->offered, false, false, true).front() == LoginMethod::UserPass);
    bool loginSent = false;
    auto sendCapa = [&](bool settled) {
        loginSent = settled && userFirst && known && known->offered.pipelining && settings_.pipelineBytes > 0;
        return send(loginSent ? "CAPA\r\n" + login : "CAPA\r\n");
    };
    // A pop3:// field forbids the upgrade unless STARTTLS was chosen all the same.
    const bool mayUpgrade = security == ConnectionSecurity::StartTls ||
                            (security == ConnectionSecurity::None && address.tls != TlsMode::Never);
    if (Status sent = sendCapa(!mayUpgrade); !sent.ok())
        return sent;
    if (mayUpgrade)
        transport_->prepareTls();
    if (Status caps = readCapabilities(true); !caps.ok())
        return caps;
    const bool stlsOffered = capabilities_.stls;
    if (mayUpgrade && stlsOffered) {
        if (Status sent = send("STLS\r\n"); !sent.ok())
            return sent;
        if (Status read = readReply(reply); !read.ok())
            return read;
        if (!IsPositive(reply)) {
            if (security == ConnectionSecurity::StartTls) {
                quitQuietly();
                return socketFailure("The server " + settings_.server + " refused to start TLS for " +
                                     settings_.userName + " (" + reply + "); no password was sent");
            }
            closeStream(false);
            return refusal(reply);
        }
        if (const Pop3Transport::End secured = transport_->startTls(address.host, singleWait());
            secured != Pop3Transport::End::Done)
            return waitFailure(secured);
        // What the server said before the handshake may have been tampered with.
        if (Status sent = sendCapa(true); !sent.ok())
            return sent;
        if (Status caps = readCapabilities(true); !caps.ok())
            return caps;
    } else if (security == ConnectionSecurity::StartTls) {
        // Someone between us and the server may have taken the offer out of the reply: what
        // the server offers is not remembered from this session, and nothing is sent but QUIT.
        quitQuietly();
        return socketFailure("The server " + settings_.server + " does not offer STLS, so the connection to " +
                             settings_.userName + "'s mailbox cannot be secured and no password was sent. " +
                             "Choose TLS or None as its connection security if the server has no STARTTLS.");
    }
    offered = capabilities_;
    offered->stls = stlsOffered;

    if (Status in = logIn(loginSent, apopStamp); !in.ok())
        return in;
    loginAccepted_ = true;

    // Now in the transaction state: STAT, the user's own CAPA and the listing's UIDL may share a
    // write. Before the login's answer nothing of it could go, since some servers drop what they
    // read before handing the session over.
    const bool pipelined = capabilities_.pipelining && settings_.pipelineBytes > 0;
    const bool capaAgain = capabilities_.loginDelayPerUser;
    uidlInFlight_ = pipelined && forListing && capabilities_.uidl;
    justLoggedIn_ = true;
    if (Status sent =
            send(pipelined ? std::string("STAT\r\n") + (capaAgain ? "CAPA\r\n" : "") + (uidlInFlight_ ? "UIDL\r\n" : "")
                           : std::string("STAT\r\n"));
        !sent.ok())
        return sent;
    Status read = readReply(reply);
    justLoggedIn_ = false;
    if (!read.ok())
        return read;
    if (!IsPositive(reply)) {
        closeStream(false);
        return refusal(reply);
    }
    const std::optional<int> count = StatCount(reply);
    if (!count)
        return socketFailure("Invalid reply to STAT: " + reply);
    messageCount_ = *count;
    loggedIn_ = true;
    if (capaAgain)
        return readUserLoginDelay(pipelined);
    return Status::success();
}

// One login, fallback included. Automatic makes one more attempt at most after a refusal (see
// automaticLogins): each refused attempt counts towards a lock-out, and a wrong password is
// refused by every mechanism alike.
Status Pop3Client::logIn(bool sent, const std::optional<std::string>& apopStamp) {
    std::vector<LoginMethod> plan{settings_.login};
    if (sent)
        plan = {LoginMethod::UserPass}; // went out with CAPA
    else if (settings_.login == LoginMethod::Automatic) {
        const bool token = !settings_.accessToken.empty();
        plan = automaticLogins(capabilities_, apopStamp.has_value(), token, transport_->encrypted());
        if (plan.empty()) {
            quitQuietly();
            return socketFailure("The server " + settings_.server +
                                 " offers neither OAUTHBEARER nor XOAUTH2, so the access token of " +
                                 settings_.userName + "'s mailbox cannot log in");
        }
    } else if (const std::optional<SaslMechanism> m = SaslMechanismOf(settings_.login);
               m && !isSaslMechanismOffered(capabilities_, m->name)) {
        // Asking all the same would cost a refused login, and the user can choose another.
        std::string offered;
        for (const std::string& name : capabilities_.sasl)
            offered += (offered.empty() ? "" : " ") + name;
        quitQuietly();
        return socketFailure("The server " + settings_.server + " does not offer the " + std::string(m->name) +
                             " login (" + (offered.empty() ? "it offers no SASL login" : "it offers " + offered) +
                             "); choose Automatic or one it offers as the login of " + settings_.userName +
                             "'s mailbox");
    }
    for (size_t i = 0; i < plan.size(); ++i) {
        std::string refused, detail;
        Status in = tryLogIn(plan[i], sent, apopStamp, refused, detail);
        if (in.ok() || refused.empty())
            return in;
        const bool aboutTheMailbox = refusedWhateverTheLogin(refused);
        if (i + 1 < plan.size() && !aboutTheMailbox)
            continue;
        quitQuietly();
        // A locked or resting mailbox is not a login's fault: the server's words are the whole story.
        if (aboutTheMailbox)
            return refusal(refused);
        return refusal(refused + " (" + std::string(loginCaption(plan[i])) + " login refused" +
                       (detail.empty() ? "" : ": " + detail) +
                       (i > 0 ? "; " + std::string(loginCaption(plan[0])) + " was refused before it" : "") + ")");
    }
    return Status::success(); // not reached: the plan is never empty
}

// One attempt. refused: the server's -ERR line when it refused the login and the session is still
// open for another attempt; empty with a failure that has ended the session.
Status Pop3Client::tryLogIn(LoginMethod method, bool sent, const std::optional<std::string>& apopStamp,
                            std::string& refused, std::string& detail) {
    std::string reply;
    auto answered = [&]() -> Status {
        if (Status read = readReply(reply); !read.ok())
            return read;
        if (IsPositive(reply))
            return Status::success();
        refused = reply;
        return Status::failure(reply);
    };
    if (const std::optional<SaslMechanism> m = SaslMechanismOf(method))
        return authenticate(*m, refused, detail);
    if (method == LoginMethod::Apop) {
        if (!apopStamp) {
            quitQuietly();
            return socketFailure("The server " + settings_.server + " does not allow APOP (its greeting carries " +
                                 "no timestamp); choose USER/PASS as the login of " + settings_.userName +
                                 "'s mailbox");
        }
        if (Status written =
                send("APOP " + settings_.userName + " " + ApopDigest(*apopStamp, settings_.password) + "\r\n");
            !written.ok())
            return written;
        return answered();
    }

    // USER and PASS go in one write to a server that pipelines; PASS waits for USER's answer
    // otherwise, as RFC 1939 has it.
    const bool together = sent || (capabilities_.pipelining && settings_.pipelineBytes > 0);
    const std::string pass = "PASS " + settings_.password + "\r\n";
    if (!sent)
        if (Status written = send("USER " + settings_.userName + "\r\n" + (together ? pass : "")); !written.ok())
            return written;
    if (Status read = readReply(reply); !read.ok())
        return read;
    if (!IsPositive(reply)) {
        // A PASS sent along is answered too, whatever it says.
        std::string passReply;
        if (together)
            if (Status read = readReply(passReply); !read.ok())
                return read;
        refused = reply;
        return Status::failure(reply);
    }
    if (!together)
        if (Status written = send(pass); !written.ok())
            return written;
    return answered();
}

// RFC 5034's AUTH: the first message with the command where it fits, each challenge ("+ " and
// base64) answered in base64 (an empty line for nothing), "*" to give up.
Status Pop3Client::authenticate(const SaslMechanism& mechanism, std::string& refused, std::string& detail) {
    const std::string name(mechanism.name);
    const ServerAddress address = ServerFor(settings_.server, settings_.defaultPort, settings_.security);
    std::string why;
    const std::unique_ptr<SaslSession> session = SaslSession::start(
        mechanism, {settings_.userName, settings_.password, settings_.accessToken, address.host, address.port}, why);
    if (!session) {
        quitQuietly();
        return socketFailure("The " + name + " login of " + settings_.userName + "'s mailbox cannot start: " + why);
    }
    // The exchange is given up: "*" is answered with -ERR, and the session ends.
    auto abandon = [&](const std::string& what) {
        std::string ignored;
        quiet_ = true; // what goes wrong now is not the operation's error
        if (send("*\r\n").ok())
            (void)readReply(ignored);
        quiet_ = false;
        quitQuietly();
        return socketFailure("The server " + settings_.server + " " + what + ", so the " + name + " login of " +
                             settings_.userName + " was abandoned");
    };

    SaslSession::Step state = SaslSession::Step::More;
    std::string response;
    std::string line = "AUTH " + name;
    bool firstWaits = false; // the first message waits for the server's empty challenge
    if (mechanism.clientFirst) {
        state = session->step({}, response);
        if (state == SaslSession::Step::Failed) {
            quitQuietly();
            return socketFailure("The " + name + " login of " + settings_.userName +
                                 "'s mailbox cannot start: " + session->error());
        }
        const std::string initial = response.empty() ? "=" : base64(response);
        firstWaits = line.size() + 1 + initial.size() + 2 > LongestAuthLine;
        if (!firstWaits)
            line += " " + initial;
    }
    if (Status written = send(line + "\r\n"); !written.ok())
        return written;
    for (int challenges = 0;; ++challenges) {
        std::string reply;
        if (Status read = readReply(reply); !read.ok())
            return read;
        if (!isContinuation(reply)) {
            if (!IsPositive(reply)) {
                refused = reply;
                detail = session->serverDetail();
                return Status::failure(reply);
            }
            // SCRAM's last challenge carries the server's proof; a server that lets us in
            // without it may be anyone.
            if (mechanism.mutual && state != SaslSession::Step::Done) {
                quitQuietly();
                return socketFailure("The server " + settings_.server + " let " + settings_.userName + " in with " +
                                     name + " without proving that it knows the password; the session was ended");
            }
            return Status::success();
        }
        if (challenges == MostSaslChallenges)
            return abandon("asked more than " + number(MostSaslChallenges) + " questions");
        const QByteArray::FromBase64Result decoded =
            QByteArray::fromBase64Encoding(QByteArray::fromStdString(reply.substr(std::min<size_t>(reply.size(), 2))),
                                           QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return abandon("sent a challenge that is not base64 (" + excerpt(reply) + ")");
        if (firstWaits)
            firstWaits = false; // the first message is ready; the server's empty challenge asks for it
        else if (state == SaslSession::Step::Done)
            return abandon("asked for more after the " + name + " exchange was complete");
        else {
            const QByteArray& challenge = *decoded;
            state =
                session->step(std::string_view(challenge.constData(), static_cast<size_t>(challenge.size())), response);
            if (state == SaslSession::Step::Failed)
                return abandon("sent a " + name + " message that cannot be answered (" + session->error() + ")");
        }
        if (Status written = send((response.empty() ? std::string() : base64(response)) + "\r\n"); !written.ok())
            return written;
    }
}

void Pop3Client::quitQuietly() {
    if (!transport_->attached())
        return;
    quiet_ = true;
    // A server that has had enough may close at once; the QUIT only asks it to end in order.
    const std::chrono::milliseconds saved = settings_.timeOut;
    settings_.timeOut = std::min<std::chrono::milliseconds>(saved, std::chrono::seconds(5));
    std::string reply;
    if (send("QUIT\r\n").ok())
        (void)readReply(reply);
    settings_.timeOut = saved;
    quiet_ = false;
    closeStream(false);
}

// The CAPA reply once logged in tells the login delay of this user (none when it names none). A
// server that refuses that CAPA leaves the bound it announced before the login.
Status Pop3Client::readUserLoginDelay(bool sent) {
    std::optional<Capabilities> offered;
    if (Status read = readCapabilityReply(sent, offered); !read.ok())
        return read;
    if (offered)
        capabilities_.loginDelay = offered->loginDelay;
    return Status::success();
}

Status Pop3Client::readCapabilities(bool sent) {
    capabilities_ = {};
    std::optional<Capabilities> offered;
    if (Status read = readCapabilityReply(sent, offered); !read.ok())
        return read;
    // A server that does not know CAPA offers nothing beyond the basic protocol.
    if (offered)
        capabilities_ = *offered;
    return Status::success();
}

// CAPA's reply (the command goes out first unless a batch took it along); offered stays empty when
// the server refuses the command.
Status Pop3Client::readCapabilityReply(bool sent, std::optional<Capabilities>& offered) {
    std::string reply;
    if (Status read = sent ? readReply(reply) : command("CAPA", reply); !read.ok())
        return read;
    if (!IsPositive(reply))
        return Status::success();
    std::vector<std::string> lines;
    if (Status read = readDataLines(lines, pop3limits::CapabilityLines); !read.ok())
        return read;
    offered = ParseCapabilities(lines);
    return Status::success();
}

// One listing of the session's messages: the unique ids when the server has them, then the size
// and header of every message, in pairs sent ahead in a window to a server that pipelines, or
// after one multi-line LIST with one TOP at a time to one that does not. Its counters are its own;
// what it lists goes to the client's items.
class Pop3Client::Listing {
public:
    explicit Listing(Pop3Client& client)
        : c_(client), count_(client.messageCount_),
          pipelined_(client.capabilities_.pipelining && client.settings_.pipelineBytes > 0) {}
    Status run();

private:
    // More pairs once no more than half the window is in flight, up to a full window (and one
    // pair at least, however small the window): few writes, and the pipe never runs dry. The QUIT
    // follows the last pair. Every number is one of STAT's.
    std::string nextPairs();
    // A refusal with replies still on their way leaves the session out of step; drop it.
    Status refused(const std::string& reply);
    // A server that does not pipeline gives every size in one LIST. Only the numbers its LIST
    // gave are asked about.
    Status readAllSizes(std::vector<std::pair<int, long long>>& sizes);

    Pop3Client& c_;
    const int count_;
    const bool pipelined_;
    int sent_ = 0;        // LIST/TOP pairs sent
    int pending_ = 0;     // replies sent for and not yet read
    size_t inFlight_ = 0; // bytes of the pairs sent whose replies are still to come
    size_t listed_ = 0;   // the memory the listing has taken
};

std::string Pop3Client::Listing::nextPairs() {
    // The session ends with the listing, so the QUIT can follow the last pair at once.
    const bool quitEarly = pipelined_;
    const size_t window = c_.settings_.pipelineBytes;
    std::string batch;
    if (inFlight_ <= window / 2)
        for (; sent_ < count_; ++sent_, pending_ += 2) {
            const std::string next = listingPair(sent_ + 1);
            if (inFlight_ > 0 && inFlight_ + next.size() > window)
                break;
            batch += next;
            inFlight_ += next.size();
        }
    if (quitEarly && sent_ >= count_ && sent_ > 0 && !c_.quitInFlight_) {
        batch += "QUIT\r\n";
        c_.quitInFlight_ = true;
        ++pending_;
    }
    return batch;
}

Status Pop3Client::Listing::refused(const std::string& reply) {
    if (pending_ > 0)
        c_.closeStream(false);
    return c_.refusal(reply);
}

Status Pop3Client::Listing::readAllSizes(std::vector<std::pair<int, long long>>& sizes) {
    std::string reply;
    if (Status asked = c_.command("LIST", reply); !asked.ok())
        return asked;
    if (!IsPositive(reply))
        return c_.refusal(reply);
    if (Status read = c_.readSizes(count_, sizes, listed_); !read.ok())
        return read;
    int expected = 1;
    for (const auto& [n, size] : sizes) {
        c_.noteUnlisted(expected, n - expected);
        expected = n + 1;
    }
    c_.noteUnlisted(expected, count_ - expected + 1);
    return Status::success();
}

Status Pop3Client::Listing::run() {
    std::string reply;
    // The unique ids only add safety to a later deletion: a server that will not give them still
    // gets listed.
    const bool withIds = c_.uidlInFlight_ || (c_.capabilities_.uidl && count_ > 0);
    std::string batch;
    if (withIds && !c_.uidlInFlight_) {
        batch = "UIDL\r\n";
        ++pending_;
    }
    pending_ += c_.uidlInFlight_ ? 1 : 0;
    c_.uidlInFlight_ = false;
    if (pipelined_)
        batch += nextPairs();
    if (!batch.empty())
        if (Status written = c_.send(batch); !written.ok())
            return written;
    if (withIds) {
        if (Status read = c_.readReply(reply); !read.ok())
            return read;
        --pending_;
        if (IsPositive(reply))
            if (Status ids = c_.readUniqueIds(count_, listed_); !ids.ok())
                return ids;
    }

    // A server that does not pipeline: one round trip per message rather than two.
    std::vector<std::pair<int, long long>> sizes;
    if (!pipelined_ && count_ > 0)
        if (Status read = readAllSizes(sizes); !read.ok())
            return read;

    // A message STAT counted that the server then cannot list (LIST or TOP refused) is left out:
    // the others are listed, and unlistedNote() says which were not. The first refusal is the
    // error when nothing could be listed at all.
    std::string firstRefusal;
    const int asked = pipelined_ ? count_ : static_cast<int>(sizes.size());
    for (int i = 0; i < asked; ++i) {
        const int n = pipelined_ ? i + 1 : sizes[static_cast<size_t>(i)].first;
        MessageInfo item;
        bool known = true;
        if (pipelined_) {
            const std::string more = nextPairs();
            if (!more.empty())
                if (Status written = c_.send(more); !written.ok())
                    return written;
            if (Status read = c_.readReply(reply); !read.ok())
                return read;
            --pending_;
            known = IsPositive(reply);
            if (!known && firstRefusal.empty())
                firstRefusal = reply;
            item.size = ListSize(reply);
        } else {
            item.size = sizes[static_cast<size_t>(i)].second;
            if (Status written = c_.send("TOP " + number(n) + " 1\r\n"); !written.ok())
                return written;
            ++pending_;
        }
        if (Status read = c_.readReply(reply); !read.ok())
            return read;
        --pending_;
        size_t memory = 0;
        if (IsPositive(reply)) {
            if (Status data = c_.readHeaderData(item, &memory); !data.ok())
                return data;
        } else {
            known = false;
            if (firstRefusal.empty())
                firstRefusal = reply;
        }
        if (pipelined_)
            inFlight_ -= std::min(inFlight_, listingPair(n).size());
        listed_ += ListedMessageMemory + memory;
        if (listed_ > c_.settings_.listingCeiling)
            return c_.ceilingReached("at message " + number(n) + " of the " + number(count_) + " it counted");
        if (!known) {
            c_.noteUnlisted(n, 1);
            continue;
        }
        c_.items_.push_back(std::move(item));
        c_.numbers_.push_back(n);
        emit c_.OnNextInfoUpdated(static_cast<int>(c_.items_.size()) - 1);
    }
    if (c_.items_.empty() && !firstRefusal.empty())
        return refused(firstRefusal);
    return Status::success();
}

Status Pop3Client::listMessages() {
    return Listing(*this).run();
}

void Pop3Client::noteUnlisted(int first, int count) {
    unlisted_ += count;
    for (long long n = first; n < static_cast<long long>(first) + count && unlistedFirst_.size() < 5; ++n)
        unlistedFirst_.push_back(static_cast<int>(n));
}

std::string Pop3Client::unlistedNote() const {
    if (unlisted_ == 0)
        return {};
    std::string numbers;
    for (const int n : unlistedFirst_)
        numbers += (numbers.empty() ? "" : ", ") + number(n);
    if (unlisted_ > static_cast<long long>(unlistedFirst_.size()))
        numbers += ", ...";
    const std::string counted = " of the " + number(messageCount_) + " the server " + settings_.server + " counted";
    return unlisted_ == 1
               ? "Message " + numbers + counted + " could not be listed and was left out"
               : number(unlisted_) + " messages" + counted + " could not be listed and were left out (" + numbers + ")";
}

Status Pop3Client::readSizes(int count, std::vector<std::pair<int, long long>>& sizes, size_t listed) {
    ReadTimeout timeout = multiLineWait();
    // Kept as they come, never sized by the count: a server may claim any count.
    sizes.clear();
    long long lines = 0;
    for (;;) {
        LineBuffer::Line line;
        if (Status read = readLine(line, pop3limits::ReplyLine, timeout); !read.ok())
            return read;
        const std::string_view text = StripLineEnd(line.bytes);
        if (!line.cut && text == ".")
            break;
        if (++lines > count)
            return serverFault("sent more lines in its LIST reply than the " + number(count) + " messages it counted");
        // "n size", read as the reply to LIST n would be. The messages come in order; a number
        // out of order or beyond the count names nothing to ask about.
        const std::string reply = "+OK " + std::string(text);
        const std::optional<int> n = StatCount(reply);
        if (n && *n >= 1 && *n <= count && (sizes.empty() || *n > sizes.back().first))
            sizes.emplace_back(*n, ListSize(reply));
        if (listed + sizes.capacity() * sizeof(sizes[0]) > settings_.listingCeiling)
            return ceilingReached("in its LIST reply");
    }
    return Status::success();
}

// Re-reads the header of every flagged message and compares it with the listed one, downloads the
// messages asked for and the copies to keep, and sends the DELE of each message that matched once
// its copy is safe. Commands go out ahead in a window when the server pipelines, one at a time
// when it does not; replies are taken in order. The first message that no longer matches (or
// whose copy cannot be kept) ends the run for it and every later one; the earlier ones go on.
// Everything a run keeps track of is its own; the client lends it the session and the listing.
class Pop3Client::Deletion {
public:
    // stopped: why the run stopped before a flagged message, when it did.
    Deletion(Pop3Client& client, std::string& stopped, bool& stoppedByRefusal)
        : c_(client), stopped_(stopped), stoppedByRefusal_(stoppedByRefusal),
          pipelined_(client.capabilities_.pipelining && client.settings_.pipelineBytes > 0) {}
    Status run();

private:
    enum class Kind { List, Top, Uidl, Retr, Dele, Quit };
    struct Command {
        Kind kind;
        int index;
        size_t bytes = 0; // of the command line, for the window
    };
    struct Item {
        int index = 0;
        int number = 0; // on the server
        long long size = 0;
        MessageInfo reread;
        bool checkId = false;
        int waiting = 0; // verification replies still to come
    };
    // A message whose header matched and that was downloaded: whether its copy was begun and
    // written without fault, and how much of it came.
    struct Download {
        Status copying = Status::success();
        long long received = 0;
    };

    void queue(std::string line, Kind kind, int index);
    // Without pipelining one command at a time; with it, commands up to the window's bytes (one
    // at least, however small the window).
    bool roomFor(const Command& next) const;
    Status flush();
    // Message k and every later one are not touched; why becomes the run's reason.
    void stopHere(size_t k, std::string why, bool byRefusal = false);
    void deleteItem(size_t k);
    // One sync for every copy written since the last: a failure keeps all of them on the server.
    void syncCopies();
    // What is known of a copy before its download: the header is the re-read one.
    KeptCopy copyOf(const Item& item) const;
    // A message whose header matched: its copy, whose bytes came already when it was downloaded
    // (download: the copy was begun then, with what came of it), then its DELE.
    void keepAndDelete(Item& item, const Download* download);
    bool wantsMessage(const Item& item) const;
    // Whether a reply that may bring another copy is on its way or still to be asked for.
    bool copiesMayCome() const;
    Status readRetr(const Command& command, Item& item, size_t k);
    void checkReread(const Command& command, const std::string& reply, Item& item, size_t k);

    Pop3Client& c_;
    std::string& stopped_;
    bool& stoppedByRefusal_;
    const bool pipelined_;
    std::deque<std::pair<std::string, Command>> queued_; // not sent yet
    std::deque<Command> inFlight_;                       // sent, reply not read yet
    size_t inFlightBytes_ = 0;
    std::vector<Item> flagged_;
    std::unordered_map<int, size_t> place_; // item index to its place in flagged_
    size_t stopAt_ = 0;                     // the first flagged message not to be touched
    size_t finished_ = 0;                   // flagged messages before stopAt_ whose commands are all queued
    // The messages whose copies are written and not yet synced, in the order they were kept:
    // their DELEs wait for the sync.
    std::vector<size_t> unsynced_;
};

void Pop3Client::Deletion::queue(std::string line, Kind kind, int index) {
    line += "\r\n";
    const size_t bytes = line.size();
    queued_.emplace_back(std::move(line), Command{kind, index, bytes});
}

bool Pop3Client::Deletion::roomFor(const Command& next) const {
    if (inFlight_.empty())
        return true;
    return pipelined_ && inFlightBytes_ + next.bytes <= c_.settings_.pipelineBytes;
}

Status Pop3Client::Deletion::flush() {
    std::string batch;
    while (!queued_.empty() && roomFor(queued_.front().second)) {
        batch += queued_.front().first;
        inFlight_.push_back(queued_.front().second);
        inFlightBytes_ += queued_.front().second.bytes;
        queued_.pop_front();
    }
    return batch.empty() ? Status::success() : c_.send(batch);
}

void Pop3Client::Deletion::stopHere(size_t k, std::string why, bool byRefusal) {
    if (k >= stopAt_)
        return;
    stopAt_ = k;
    stopped_ = std::move(why);
    stoppedByRefusal_ = byRefusal;
    // Commands for it and the later messages that are not out yet stay unsent.
    std::erase_if(queued_, [&](const auto& entry) {
        return entry.second.kind != Kind::Quit && place_.at(entry.second.index) >= k;
    });
}

void Pop3Client::Deletion::deleteItem(size_t k) {
    emit c_.OnDeleting(flagged_[k].index);
    queue("DELE " + number(flagged_[k].number), Kind::Dele, flagged_[k].index);
    ++finished_;
}

void Pop3Client::Deletion::syncCopies() {
    if (unsynced_.empty())
        return;
    if (Status synced = c_.copyKeeper_->sync(); !synced.ok())
        stopHere(*std::min_element(unsynced_.begin(), unsynced_.end()), synced.error());
    for (size_t k : unsynced_)
        if (k < stopAt_)
            deleteItem(k);
    unsynced_.clear();
}

KeptCopy Pop3Client::Deletion::copyOf(const Item& item) const {
    KeptCopy copy;
    copy.index = item.index;
    copy.size = item.size;
    if (const std::optional<std::string_view> id = c_.uniqueIds_.find(item.number))
        copy.uniqueId = std::string(*id);
    for (const std::string& line : item.reread.headerLines)
        copy.message += line + "\r\n";
    copy.message += "\r\n";
    return copy;
}

void Pop3Client::Deletion::keepAndDelete(Item& item, const Download* download) {
    const size_t k = place_.at(item.index);
    if (!c_.items_[static_cast<size_t>(item.index)].remove) {
        ++finished_;
        return;
    }
    CopyKeeper* keeper = c_.copyKeeper_;
    if (!keeper) {
        deleteItem(k);
        return;
    }
    KeptCopy copy = copyOf(item);
    Status kept = download ? download->copying : keeper->begin(copy);
    // The limit holds for what came, whatever the server listed.
    if (download && download->received > c_.settings_.copyLimit)
        copy.size = download->received;
    else
        copy.complete = download != nullptr;
    if (kept.ok())
        kept = keeper->end(copy);
    if (!kept.ok()) {
        keeper->abandon();
        stopHere(k, kept.error());
        return;
    }
    unsynced_.push_back(k);
}

bool Pop3Client::Deletion::wantsMessage(const Item& item) const {
    const MessageInfo& info = c_.items_[static_cast<size_t>(item.index)];
    return info.retrieve || (info.remove && c_.copyKeeper_ && item.size <= c_.settings_.copyLimit);
}

bool Pop3Client::Deletion::copiesMayCome() const {
    auto bringsCopies = [](const Command& c) { return c.kind != Kind::Dele && c.kind != Kind::Quit; };
    return std::any_of(inFlight_.begin(), inFlight_.end(), bringsCopies) ||
           std::any_of(queued_.begin(), queued_.end(), [&](const auto& e) { return bringsCopies(e.second); });
}

// The copy is written as the message comes, up to the limit; the rest is read and dropped.
Status Pop3Client::Deletion::readRetr(const Command& command, Item& item, size_t k) {
    MessageInfo& info = c_.items_[static_cast<size_t>(command.index)];
    CopyKeeper* keeper = c_.copyKeeper_;
    const bool copying = info.remove && keeper && k < stopAt_;
    Download download;
    if (copying)
        download.copying = keeper->begin(copyOf(item));
    std::string data;
    Status read = c_.readMessage(info.retrieve ? &data : nullptr, [&](std::string_view piece) {
        download.received += static_cast<long long>(piece.size());
        if (copying && download.copying.ok() && download.received <= c_.settings_.copyLimit)
            download.copying = keeper->add(piece);
    });
    if (!read.ok() || k >= stopAt_) {
        if (copying)
            keeper->abandon();
        return read;
    }
    if (info.retrieve) {
        emit c_.OnUserMessageSave(command.index, data);
        emit c_.OnRetrieved(command.index);
    }
    keepAndDelete(item, copying ? &download : nullptr);
    return Status::success();
}

// The re-read of a header: LIST, TOP and, where the listing had unique ids, UIDL.
void Pop3Client::Deletion::checkReread(const Command& command, const std::string& reply, Item& item, size_t k) {
    if (command.kind == Kind::List) {
        item.size = ListSize(reply);
    } else if (command.kind == Kind::Uidl && k < stopAt_) {
        const std::optional<UniqueIdEntry> now = ParseUniqueId(reply.size() > 4 ? reply.substr(4) : std::string());
        const std::optional<std::string_view> listed = c_.uniqueIds_.find(item.number);
        if (!now || now->number != item.number || !listed || now->id != *listed)
            stopHere(k, "IDs are different");
    }
}

Status Pop3Client::Deletion::run() {
    const std::vector<MessageInfo>& items = c_.items_;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].remove || items[i].retrieve) {
            Item item;
            item.index = static_cast<int>(i);
            item.number = c_.numbers_[i];
            item.checkId = c_.capabilities_.uidl && c_.uniqueIds_.find(item.number).has_value();
            item.waiting = item.checkId ? 3 : 2;
            flagged_.push_back(std::move(item));
        }
    for (size_t k = 0; k < flagged_.size(); ++k) {
        const std::string n = number(flagged_[k].number);
        place_[flagged_[k].index] = k;
        queue("LIST " + n, Kind::List, flagged_[k].index);
        queue("TOP " + n + " 1", Kind::Top, flagged_[k].index);
        if (flagged_[k].checkId)
            queue("UIDL " + n, Kind::Uidl, flagged_[k].index);
    }
    stopAt_ = flagged_.size();
    // A message beyond this session's count is not asked about: the mailbox has changed, and that
    // number may name nothing or another message.
    for (size_t k = 0; k < flagged_.size(); ++k)
        if (flagged_[k].number > c_.messageCount_) {
            stopHere(k, "IDs are different");
            break;
        }

    // Copies are synced in batches: once no reply that may bring another copy is on its way, or
    // once this many wait. The commands already out keep the pipe full meanwhile.
    constexpr size_t CopyBatch = 64;
    std::string reply;
    for (;;) {
        // Replies already here are read first, so what they let go out leaves in one write.
        c_.transport_->pull();
        const bool waiting = inFlight_.empty() || c_.transport_->pending() == 0;
        if (unsynced_.size() >= CopyBatch || (waiting && !copiesMayCome()))
            syncCopies();
        // A pipelining server gets the QUIT with the last DELEs: it then removes the messages
        // in the same round trip. Its reply is read by quit().
        if (pipelined_ && !c_.quitInFlight_ && finished_ >= stopAt_ && !queued_.empty() &&
            std::all_of(queued_.begin(), queued_.end(), [](const auto& e) { return e.second.kind == Kind::Dele; })) {
            c_.quitInFlight_ = true;
            c_.committing_ = true; // from here on the QUIT is as good as sent
            emit c_.OnDataTransfered();
            queued_.emplace_back("QUIT\r\n", Command{Kind::Quit, -1, 6});
        }
        if (waiting)
            if (Status sent = flush(); !sent.ok())
                return sent;
        if (inFlight_.empty() || inFlight_.front().kind == Kind::Quit)
            break;
        const Command command = inFlight_.front();
        if (Status read = c_.readReply(reply); !read.ok())
            return read;
        inFlight_.pop_front();
        inFlightBytes_ -= command.bytes;
        const size_t k = place_.at(command.index);
        Item& item = flagged_[k];
        const bool positive = IsPositive(reply);

        if (command.kind == Kind::Dele) {
            // A refused DELE does not stop the others, but that message stays on the server.
            if (positive)
                c_.deleted_.push_back(command.index);
            continue;
        }
        // A message refused now (gone, locked) stops the run there like a changed header: the
        // messages before it go on.
        if (!positive) {
            if (k < stopAt_)
                stopHere(k, reply, true);
            continue;
        }
        if (command.kind == Kind::Retr) {
            if (Status read = readRetr(command, item, k); !read.ok())
                return read;
            continue;
        }
        if (command.kind == Kind::Top) {
            if (Status data = c_.readHeaderData(item.reread); !data.ok())
                return data;
            if (k < stopAt_ &&
                !HeadersMatch(items[static_cast<size_t>(command.index)].headerLines, item.reread.headerLines))
                stopHere(k, "IDs are different");
        } else {
            checkReread(command, reply, item, k);
        }
        if (--item.waiting > 0 || k >= stopAt_)
            continue;
        if (wantsMessage(item)) {
            if (items[static_cast<size_t>(command.index)].retrieve)
                emit c_.OnRetrieving(command.index);
            queue("RETR " + number(item.number), Kind::Retr, command.index);
        } else {
            keepAndDelete(item, nullptr);
        }
    }
    return Status::success();
}

Status Pop3Client::transferFlagged(std::string& stopped, bool& stoppedByRefusal) {
    return Deletion(*this, stopped, stoppedByRefusal).run();
}

Status Pop3Client::quit() {
    std::string reply;
    if (!quitInFlight_)
        if (Status sent = send("QUIT\r\n"); !sent.ok())
            return sent;
    quitInFlight_ = false;
    if (Status read = readReply(reply); !read.ok())
        return read;
    closeStream(true);
    if (!IsPositive(reply))
        return refusal(reply);
    return Status::success();
}

// ---- reading and writing ----

Status Pop3Client::send(const std::string& commands) {
    if (!transport_->write(commands))
        return socketFailure(transport_->failure());
    return Status::success();
}

Status Pop3Client::command(const std::string& line, std::string& reply) {
    if (Status sent = send(line + "\r\n"); !sent.ok())
        return sent;
    return readReply(reply);
}

Status Pop3Client::ask(const std::string& line, std::string& reply) {
    if (Status answered = command(line, reply); !answered.ok())
        return answered;
    return IsPositive(reply) ? Status::success() : refusal(reply);
}

Status Pop3Client::readReply(std::string& reply) {
    LineBuffer::Line line;
    ReadTimeout timeout = singleWait();
    if (Status read = readLine(line, pop3limits::ReplyLine, timeout); !read.ok())
        return read;
    reply = std::string(StripLineEnd(line.bytes));
    return Status::success();
}

Status Pop3Client::readLine(LineBuffer::Line& line, size_t cap, ReadTimeout& timeout) {
    if (const Pop3Transport::End read = transport_->readLine(line, cap, timeout); read != Pop3Transport::End::Done)
        return waitFailure(read);
    return Status::success();
}

Status Pop3Client::readDataLines(std::vector<std::string>& lines, size_t keep) {
    ReadTimeout timeout = multiLineWait();
    for (;;) {
        LineBuffer::Line line;
        if (Status read = readLine(line, pop3limits::DataLine, timeout); !read.ok())
            return read;
        const std::string_view text = StripLineEnd(line.bytes);
        if (!line.cut && text == ".")
            return Status::success();
        if (lines.size() < keep)
            lines.emplace_back(text);
    }
}

Status Pop3Client::readUniqueIds(int count, size_t& listed) {
    ReadTimeout timeout = multiLineWait();
    long long lines = 0;
    for (;;) {
        LineBuffer::Line line;
        if (Status read = readLine(line, pop3limits::ReplyLine, timeout); !read.ok())
            return read;
        const std::string_view text = StripLineEnd(line.bytes);
        if (!line.cut && text == ".") {
            uniqueIds_.finish();
            listed += uniqueIds_.memory();
            return Status::success();
        }
        if (++lines > count)
            return serverFault("sent more lines in its UIDL listing than the " + number(count) +
                               " messages it counted");
        const std::optional<UniqueIdEntry> entry = ParseUniqueId(text);
        if (line.cut || (entry && entry->id.size() > pop3limits::UniqueId))
            return serverFault("sent a unique id longer than " + number(pop3limits::UniqueId) +
                               " characters in its UIDL listing: \"" + excerpt(text) + "\"");
        // A line that names no message of the listing adds nothing.
        if (entry && entry->number <= count)
            uniqueIds_.add(entry->number, entry->id);
        if (listed + uniqueIds_.memory() > settings_.listingCeiling)
            return ceilingReached("in its UIDL listing");
    }
}

Status Pop3Client::readHeaderData(MessageInfo& item, size_t* memory) {
    ReadTimeout timeout = multiLineWait();
    HeaderCollector header(item.headerLines);
    for (;;) {
        LineBuffer::Line line;
        if (Status read = readLine(line, pop3limits::DataLine, timeout); !read.ok())
            return read;
        const std::string_view text = StripLineEnd(line.bytes);
        header.add(text, line.cut);
        if (!line.cut && text == ".") {
            header.finish();
            item.headerCut = header.cut();
            if (memory)
                *memory = header.memory();
            return Status::success();
        }
    }
}

Status Pop3Client::readMessage(std::string* whole, const std::function<void(std::string_view)>& consume) {
    MessageUnstuffer unstuffer;
    std::string message;
    bool tooLarge = false;
    auto take = [&](std::string_view raw, bool done) {
        if (whole) {
            whole->append(raw);
            tooLarge = whole->size() > pop3limits::MessageBytes;
        }
        message.clear();
        unstuffer.feed(raw, done, message);
        if (!message.empty())
            consume(message);
        return tooLarge;
    };
    ReadTimeout timeout = multiLineWait();
    if (const Pop3Transport::End read = transport_->readData(take, timeout); read != Pop3Transport::End::Done)
        return waitFailure(read);
    if (tooLarge) {
        whole->clear();
        return socketFailure("The message is larger than " + number(pop3limits::MessageBytes / (1024 * 1024)) +
                             " MB and was not downloaded");
    }
    return Status::success();
}

Status Pop3Client::waitFailure(Pop3Transport::End end) {
    switch (end) {
    case Pop3Transport::End::Done:
        return Status::success();
    case Pop3Transport::End::Canceled:
        return socketFailure(Canceled);
    case Pop3Transport::End::GraceOver:
        // No answer to the QUIT in time: the server may or may not have removed the messages.
        if (!canceled_) {
            canceled_ = true;
            emit OnCancel();
        }
        return socketFailure(Canceled);
    case Pop3Transport::End::Ceiling:
        return serverFault("kept one reply coming for more than " + durationText(settings_.replyCeiling) +
                           " without ending it");
    case Pop3Transport::End::TimedOut:
        return socketFailure(TimedOut);
    case Pop3Transport::End::Failed:
        break;
    }
    return socketFailure(transport_->failure());
}

bool Pop3Client::streamOpen() const {
    return transport_->open();
}

ReadTimeout Pop3Client::singleWait() const {
    return {QDeadlineTimer(settings_.timeOut)};
}

ReadTimeout Pop3Client::multiLineWait() const {
    const QDeadlineTimer ceiling(settings_.replyCeiling);
    return {std::min(QDeadlineTimer(settings_.timeOut), ceiling), true, ceiling, transport_->bytesReceived(),
            settings_.timeOut};
}

// ---- failures and closing ----

Status Pop3Client::refusal(std::string_view reply) {
    return Status::failure(std::string(reply));
}

Status Pop3Client::serverFault(const std::string& what) {
    return socketFailure("The server " + settings_.server + " " + what);
}

Status Pop3Client::ceilingReached(const std::string& where) {
    return socketFailure("The listing of " + settings_.server + " was stopped " + where +
                         ": the server sent more than " + sizeText(settings_.listingCeiling) + " of header data");
}

Status Pop3Client::socketFailure(std::string text) {
    if (quiet_) {
        closeStream(false);
        return Status::failure(std::move(text));
    }
    if (justLoggedIn_ && !canceled_) {
        justLoggedIn_ = false;
        text = "The server " + settings_.server + " stopped answering after the login (" + text + ")";
    }
    closeStream(true); // also hangs up a dial-up connection made for this session
    emit OnError(text);
    return Status::failure(std::move(text));
}

void Pop3Client::closeStream(bool announce) {
    if (transport_->attached()) {
        const bool wasConnected = transport_->connected();
        loggedIn_ = false;
        uidlInFlight_ = false;
        quitInFlight_ = false;
        transport_->close();
        if (announce && wasConnected) {
            emit OnClosing();
            emit OnClosed();
        }
    }
    if (dialedHere_) {
        dialedHere_ = false;
        if (settings_.dialUp)
            settings_.dialUp->hangUp();
    }
}

} // namespace veltrane
