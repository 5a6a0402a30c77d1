#pragma once

#include "message/messageentry.h"

#include <QByteArray>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

// Limits that keep a broken or hostile server from growing the client's memory without bound.
namespace pop3limits {
// A status line (greeting, +OK / -ERR) longer than this is cut; the rest up to its line feed is dropped.
constexpr size_t ReplyLine = 4096;
// One line of multi-line data (CAPA, TOP) is cut the same way.
constexpr size_t DataLine = 64 * 1024;
// The memory one message's header lines may take, and how many lines it may have; the lines past
// either are read and dropped, except the few fields that the rules rely on most (KeptAfterCut).
constexpr size_t HeaderBytes = 1024 * 1024;
constexpr size_t HeaderLines = 10000;
// The memory that the From, Subject, Date, To and Reply-To lines after a cut may take together.
constexpr size_t KeptAfterCut = 16 * 1024;
// A downloaded message larger than this ends the download with an error.
constexpr size_t MessageBytes = 256u * 1024 * 1024;
// Entries kept of a CAPA reply.
constexpr size_t CapabilityLines = 256;
// The longest unique id the protocol allows; a longer one is a protocol error.
constexpr size_t UniqueId = 70;
} // namespace pop3limits

// What a line of header text costs in memory as one string of a HeaderLines: the string itself,
// plus its own allocation when it is too long to be held inside.
size_t LineMemory(size_t length);

// The reason line that tells a reader of the rules' reasons that a message's header was cut.
std::string HeaderCutNote();

// Gathers the header lines of one TOP reply, line by line as they arrive: the lines before the
// first empty line (all of them, the terminating "." included, when there is no empty line),
// within pop3limits::HeaderBytes and HeaderLines. Past that the header is cut: later lines are
// dropped, except the first From, Subject, Date, To and Reply-To fields (with their folded lines),
// within pop3limits::KeptAfterCut, so that the rules still see who sent what.
class HeaderCollector {
public:
    explicit HeaderCollector(HeaderLines& lines) : lines_(lines) {}
    // One line of the reply without its line end; truncated: it was longer than a data line may be.
    void add(std::string_view line, bool truncated = false);
    // Gives back the spare room of the lines' storage; call once the reply is read.
    void finish();
    // Lines were dropped or shortened.
    bool cut() const { return cut_ || truncated_; }
    // What the lines kept take in memory.
    size_t memory() const { return memory_ + afterCut_; }

private:
    void keep(std::string_view line, size_t cost);

    HeaderLines& lines_;
    bool inHeader_ = true;
    bool cut_ = false;
    bool truncated_ = false;
    bool continuing_ = false; // the last line kept after the cut may go on in folded lines
    unsigned taken_ = 0;      // the fields already kept after the cut, one bit each
    size_t memory_ = 0;
    size_t afterCut_ = 0;
};

// The unique ids of a UIDL listing by message number, in one buffer: a few bytes per message
// beside the id itself. When a number comes twice, its first id counts.
class UniqueIdList {
public:
    // An id longer than pop3limits::UniqueId is cut there.
    void add(long long number, std::string_view id);
    std::optional<std::string_view> find(long long number) const;
    // Gives back the spare room of the storage; call once the listing is read.
    void finish();
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    size_t memory() const { return text_.capacity() + entries_.capacity() * sizeof(Entry); }
    void clear();

private:
    struct Entry {
        size_t offset;
        long long number;
    };
    std::string text_; // each id preceded by its length in one byte
    mutable std::vector<Entry> entries_;
    mutable bool sorted_ = true;
};

// The bytes received and not yet read, handed out line by line. A line that grows past the
// caller's cap is cut there: its first bytes are kept and the rest is dropped as it arrives,
// so the buffer never holds much more than one cap and one read's worth of bytes.
class LineBuffer {
public:
    void append(const char* data, size_t size);
    void append(const QByteArray& data) { append(data.constData(), static_cast<size_t>(data.size())); }
    void append(std::string_view data) { append(data.data(), data.size()); }

    struct Line {
        std::string bytes; // as received, line feed included; when cut, only the first cap bytes
        bool cut = false;
    };
    // The next whole line when one has arrived; nothing while its line feed is still to come.
    std::optional<Line> takeLine(size_t cap);

    // The bytes of a multi-line reply kept whole, up to and including its terminating "." line.
    // Returns true once that line has been taken; false while more bytes are needed.
    struct DataScan {
        int state = 1; // 0 inside a line, 1 at a line's start, 2 after "." there, 3 after "." and CR
    };
    bool takeData(std::string& out, DataScan& scan);

    size_t pending() const { return data_.size() - start_ + partial_.size(); }
    void clear();

private:
    std::string data_;
    size_t start_ = 0;
    // A line cut at its cap, waiting for its line feed.
    std::string partial_;
    bool skipping_ = false;
};

// Without its trailing CR and LF characters.
std::string_view StripLineEnd(std::string_view line);

bool IsPositive(std::string_view reply);

// The message count of a STAT reply: the text after the first four characters up to the next
// space. Nothing when it is not a decimal number that fits an int.
std::optional<int> StatCount(std::string_view reply);

// The size of a LIST reply: the number after the first space that follows the first four
// characters; 0 when it is not a number.
long long ListSize(std::string_view reply);

struct Capabilities {
    bool stls = false;
    bool pipelining = false;
    bool uidl = false;
    // LOGIN-DELAY (RFC 2449): the seconds the server wants between two logins to a mailbox; 0 for
    // none. A server that asks for more than a day is taken to mean a day.
    int loginDelay = 0;
    // "LOGIN-DELAY n USER" before the login: the delay differs from user to user, n is only an
    // upper bound, and the user's own delay is in the CAPA reply once logged in.
    bool loginDelayPerUser = false;
    // The SASL mechanisms (RFC 5034) in upper case, as offered; names that are not SASL names are
    // left out.
    std::vector<std::string> sasl{};
};
constexpr int LongestLoginDelay = 24 * 60 * 60;
// A server's list beyond this many mechanisms is not read further.
constexpr size_t MostSaslMechanisms = 32;
// Whether a word is a SASL mechanism name (RFC 4422: up to 20 of A-Z, 0-9, "-" and "_").
bool IsSaslName(std::string_view name);
Capabilities ParseCapabilities(const std::vector<std::string>& lines);

// The timestamp of a greeting that allows APOP ("<...@...>", brackets included); nothing when it
// carries none.
std::optional<std::string> ApopTimestamp(std::string_view greeting);
// The APOP digest of timestamp and password: MD5 in lower-case hex.
std::string ApopDigest(std::string_view timestamp, std::string_view password);

struct UniqueIdEntry {
    long long number = 0;
    std::string id;
};
// One line of a UIDL listing ("n id"), or the text after "+OK " of a UIDL n reply. The id is kept
// whole, however long: judging its length is the caller's part.
std::optional<UniqueIdEntry> ParseUniqueId(std::string_view text);

// Whether a header read again still describes the stored message. Lines are compared pairwise
// over the length of the shorter header; an empty header matches only an empty one; when both
// carry a Message-ID the two values must be equal.
bool HeadersMatch(const HeaderLines& stored, const HeaderLines& reread);

// The message a RETR reply's data carries: the terminating "." line dropped and the dot-stuffing
// undone ("..x" is the line ".x").
std::string unstuffedMessage(std::string_view data);

// Does what unstuffedMessage does for a RETR reply's data that arrives in pieces (as
// LineBuffer::takeData hands them out), so that a message never has to be held whole. The
// terminating line is recognised by where the data ends: feed the last piece with `last` set.
class MessageUnstuffer {
public:
    // Appends the message bytes of `piece` to out.
    void feed(std::string_view piece, bool last, std::string& out);

private:
    enum class State { LineStart, InLine, Dot, DotCr };
    State state_ = State::LineStart;
    size_t carriageReturns_ = 0; // after a "." at a line's start: held until the line shows what it is
};

} // namespace veltrane
