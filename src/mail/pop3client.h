#pragma once

#include "base/status.h"
#include "mail/dialup.h"
#include "mail/keptcopy.h"
#include "mail/pop3reply.h"
#include "mail/pop3transport.h"
#include "mail/serveraddress.h"
#include "mail/servermemory.h"
#include "message/messageentry.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QIODevice;

namespace veltrane {

struct SaslMechanism;

// The account's part (server: "host", "host:port", "pop3://host[:port]" (never TLS) or
// "pop3s://host[:port]" (TLS from the start); user name, password, access token) and its choices
// (security: nothing means as the server field says, see SecurityFor) are the account's own types,
// so that a mailbox goes into the client in one assignment each and no field is left behind.
struct Pop3Settings : Pop3ClientSettings, AccountChoices {
    Pop3ClientSettings& account() { return *this; }
    AccountChoices& choices() { return *this; }
    int defaultPort = 110;
    // The limit of every single wait: connecting, each reply, each silence within a multi-line reply.
    std::chrono::milliseconds timeOut = std::chrono::seconds(120);
    // A multi-line reply (a header, a message, a listing) that keeps coming may take this long in all.
    std::chrono::milliseconds replyCeiling = std::chrono::minutes(30);
    // The memory a listing may take for the headers and unique ids it keeps; a server that sends
    // more ends the listing with an error.
    size_t listingCeiling = size_t{512} * 1024 * 1024;
    // Where the owner stores downloaded messages; ends with "/".
    QString messageDirectory;
    // The dial-up link to bring up before connecting; none when null.
    DialUpLink* dialUp = nullptr;
    // Bytes of LIST/TOP commands sent ahead of their replies when the server offers PIPELINING;
    // the default covers some 50,000 messages, so a listing costs one round trip however far the
    // server is. The replies are held back by TCP, not by this window. 0: one command at a time.
    size_t pipelineBytes = 1024 * 1024;
    // A deletion keeps a copy of each message before its DELE (see keepCopiesIn); a message
    // listed larger than this keeps its header alone and is not downloaded, and one that turns
    // out larger as it comes keeps its header alone too (what came beyond is read and dropped).
    long long copyLimit = 2LL * 1024 * 1024;
    // What the servers offered at their last sessions; none when null. A server known to pipeline
    // gets CAPA and the login in one write once nothing can upgrade the connection any more (TLS
    // is up, or the session is to stay plain).
    ServerMemory* memory = nullptr;
};

// A POP3 client that waits for the network by running a local event loop, so the windows stay
// responsive and Cancel is served between two steps. One operation at a time; every operation
// returns its outcome, and failures at the socket level are also announced through OnError.
class Pop3Client : public QObject {
    Q_OBJECT
public:
    explicit Pop3Client(QObject* parent = nullptr);
    ~Pop3Client() override;

    Pop3Settings& settings() { return settings_; }
    const Pop3Settings& settings() const { return settings_; }
    void setSettings(const Pop3Settings& settings) { settings_ = settings; }

    // Opens a session, lists the size and header lines of every message and ends the session with
    // QUIT: a later check sees what arrived meanwhile, and the mailbox is never held locked.
    Status ListHeaders();
    // Flags of item i (message i + 1); out-of-range indexes are ignored.
    void FlagForDeletion(int index);
    void FlagForRetrieval(int index);
    void ClearFlags(int index);
    // Downloads and deletes the flagged messages in a session of its own, after making sure each
    // message number still names the listed message; ends with QUIT.
    Status ApplyFlags();
    // The items whose DELE the server accepted in the last ApplyFlags, in index order. The server
    // removes them only when QUIT is answered +OK: they are deleted exactly when ApplyFlags
    // succeeded, or failed with removedOnServer() set.
    const std::vector<int>& deletedItems() const { return deleted_; }
    // Whether the last ApplyFlags ended its session with a QUIT answered +OK, so that the items of
    // deletedItems() are gone from the server even if the run reported a failure afterwards.
    bool removedOnServer() const { return removedOnServer_; }
    using KeptCopy = veltrane::KeptCopy;
    // Where ApplyFlags keeps a copy of each message it is about to delete, before its DELE is
    // sent: the DELEs of a batch of copies go out once the keeper has synced them. A failure
    // keeps that message and the later ones on the server, and becomes the run's error. The
    // owner keeps the keeper; null: nothing is copied.
    void keepCopiesIn(CopyKeeper* keeper);
    // The same with a function that takes each copy whole (at most copyLimit bytes of message)
    // and must have stored it safely when it returns success.
    using CopyFunction = std::function<Status(const KeptCopy&)>;
    void setCopyKeeper(CopyFunction keeper);
    // Stops what runs: the waiting operation fails with "Operation has been canceled". The socket
    // is closed without QUIT.
    void Cancel();
    // Ends an open session with QUIT.
    Status Disconnect();
    bool Connected() const;
    // The count from the STAT reply of the session.
    int MessageCount() const { return messageCount_; }
    // What the last listing could not list of what STAT counted (the server refused or left out
    // those messages), as a sentence for the user; empty when it listed every message. The items
    // are the messages listed, in order: item i need not be message i + 1.
    std::string unlistedNote() const;

    int InfoCount() const { return static_cast<int>(items_.size()); }
    const MessageInfo& Info(int index) const { return items_.at(static_cast<size_t>(index)); }
    const std::vector<MessageInfo>& Infos() const { return items_; }

    // Whether an operation is running (another one is then refused).
    bool busy() const { return busy_; }
    // What the server of the open session offered (its login delay the one for this user, once
    // logged in), and whether the session is encrypted.
    const Capabilities& capabilities() const { return capabilities_; }
    bool encrypted() const;

    // Opening a session takes its byte stream from here instead of connecting a socket; the
    // device must be open, and its owner keeps it. Lets tests feed the protocol by hand.
    using StreamFactory = std::function<QIODevice*()>;
    void setStreamFactory(StreamFactory factory);
    // The sessions go over this transport from now on (a socket transport of its own until then).
    void setTransport(std::unique_ptr<Pop3Transport> transport);

signals:
    void OnOpen();
    void OnUpdatingInfo();
    void OnNextInfoUpdated(int index);
    void OnInfoUpdated();
    void OnClosing();
    void OnClosed();
    void OnCancel();
    // The handler may change the text; it becomes the failure's text. Connect directly.
    void OnError(std::string& text);
    void OnTransferringData();
    void OnDataTransfered();
    void OnRetrieving(int index);
    void OnRetrieved(int index);
    void OnUserMessageSave(int index, const std::string& data);
    void OnDeleting(int index);

private:
    class Operation;
    class Deletion;
    class Listing;

    // forListing: a pipelining server also gets the UIDL of the coming listing with STAT.
    Status openSession(bool forListing);
    Status greetAndLogIn(const ServerAddress& address, ConnectionSecurity security, bool forListing,
                         const std::optional<KnownServer>& known, std::optional<Capabilities>& offered);
    // The login proper, once CAPA's reply has been read; sent: USER and PASS went out with CAPA.
    Status logIn(bool sent, const std::optional<std::string>& apopStamp);
    Status tryLogIn(LoginMethod method, bool sent, const std::optional<std::string>& apopStamp, std::string& refused,
                    std::string& detail);
    // refused: the server's -ERR; detail: what it explained before it, if anything.
    Status authenticate(const SaslMechanism& mechanism, std::string& refused, std::string& detail);
    // After a refused login or a missing STLS: QUIT, its reply awaited briefly, and the line
    // dropped; nothing of it becomes the operation's error.
    void quitQuietly();
    // sent: CAPA went out already (perhaps with USER and PASS behind it).
    Status readCapabilities(bool sent);
    // sent: that CAPA went out with STAT.
    Status readUserLoginDelay(bool sent);
    Status readCapabilityReply(bool sent, std::optional<Capabilities>& offered);
    Status listMessages();
    // stopped: why the run stopped before a flagged message, when it did.
    Status transferFlagged(std::string& stopped, bool& stoppedByRefusal);
    Status quit();

    ReadTimeout singleWait() const;
    ReadTimeout multiLineWait() const;

    Status send(const std::string& commands);
    Status readReply(std::string& reply);
    Status command(const std::string& line, std::string& reply);
    // command(), with the server's -ERR line as the failure.
    Status ask(const std::string& line, std::string& reply);
    // memory: what the lines kept take, for the listing's ceiling.
    Status readHeaderData(MessageInfo& item, size_t* memory = nullptr);
    Status readDataLines(std::vector<std::string>& lines, size_t keep);
    // listed: the memory the listing has taken so far, unique ids included when done.
    Status readUniqueIds(int count, size_t& listed);
    // The sizes of a multi-line LIST reply, one for each message of the count; listed: the memory
    // the listing has taken before it.
    Status readSizes(int count, std::vector<std::pair<int, long long>>& sizes, size_t listed);
    // Messages first to first + count - 1 were counted and are not listed.
    void noteUnlisted(int first, int count);
    // A RETR reply's data, handed to consume in pieces with the dot-stuffing undone and never held
    // whole; whole, when given, also gets the data as it came, within pop3limits::MessageBytes.
    Status readMessage(std::string* whole, const std::function<void(std::string_view)>& consume);
    Status readLine(LineBuffer::Line& line, size_t cap, ReadTimeout& timeout);
    // What a transport's wait that did not end Done means for the operation.
    Status waitFailure(Pop3Transport::End end);
    bool streamOpen() const;

    Status refusal(std::string_view reply);
    Status socketFailure(std::string text);
    // A server that broke the protocol or the listing's limits: a socket-level failure whose text
    // names the server.
    Status serverFault(const std::string& what);
    Status ceilingReached(const std::string& where);
    void closeStream(bool announce);

    Pop3Settings settings_;
    CopyKeeper* copyKeeper_ = nullptr;
    std::unique_ptr<CopyKeeper> functionKeeper_; // what setCopyKeeper made
    std::unique_ptr<Pop3Transport> transport_;
    bool loggedIn_ = false;
    bool loginAccepted_ = false; // the server accepted the password in the last session's login
    bool uidlInFlight_ = false;  // sent with STAT; its reply comes after STAT's (and CAPA's)
    bool quitInFlight_ = false;  // sent after the last pair of a listing
    // The replies to the first write after the login are awaited: a server that stops answering
    // here lost what it was sent while it handed the session over.
    bool justLoggedIn_ = false;
    bool quiet_ = false; // failures are not announced (a courtesy QUIT)
    bool dialedHere_ = false;
    Capabilities capabilities_;
    int messageCount_ = 0;

    std::vector<MessageInfo> items_;
    std::vector<int> numbers_; // the message number of each item
    long long unlisted_ = 0;   // messages STAT counted and the listing left out
    std::vector<int> unlistedFirst_;
    std::vector<int> deleted_;
    bool removedOnServer_ = false;
    // Unique ids of the listing, by message number, when the server offers UIDL.
    UniqueIdList uniqueIds_;

    bool busy_ = false;
    bool canceled_ = false;
    // The QUIT that carries out a deletion's DELEs is on its way: a Cancel now waits a short while
    // for its reply rather than leave unknown which messages the server removed.
    bool committing_ = false;
};

} // namespace veltrane
