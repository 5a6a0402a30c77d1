/*
 * Helpers for reading a POP3 server's replies: bytes are appended to a LineBuffer, status lines
 * come out through takeLine under a length cap, and multi-line data comes out through takeData up
 * to its terminating "." line. Single replies are decoded by the free parsers (STAT, LIST, UIDL,
 * CAPA, the APOP greeting). A TOP reply's lines feed a HeaderCollector that bounds their memory,
 * and UIDL listings go into a compact UniqueIdList. RETR data is un-dot-stuffed either whole by
 * unstuffedMessage or piece by piece by MessageUnstuffer, whose state carries over between pieces.
 */
#include "mail/pop3reply.h"

#include "base/number.h"
#include "base/text.h"
#include "message/headers.h"

#include <QCryptographicHash>
#include <algorithm>
#include <limits>

namespace veltrane {

void LineBuffer::append(const char* data, size_t size) {
    // The consumed prefix is erased only once it is at least half the buffer, so each byte is
    // moved a bounded number of times; with 100 bytes held and start_ at 60 it is erased, at 40 it
    // stays.
    if (start_ > 0 && start_ >= data_.size() / 2) {
        data_.erase(0, start_);
        start_ = 0;
    }
    data_.append(data, size);
}

std::optional<LineBuffer::Line> LineBuffer::takeLine(size_t cap) {
    const size_t feed = data_.find('\n', start_);
    // A line already cut at its cap: bytes are dropped until its line feed, then its kept prefix
    // is handed out marked cut.
    if (skipping_) {
        if (feed == std::string::npos) {
            // No line feed yet, so every byte held still belongs to the oversized line and can go.
            data_.clear();
            start_ = 0;
            return std::nullopt;
        }
        start_ = feed + 1;
        skipping_ = false;
        Line line{std::move(partial_), true};
        partial_.clear();
        return line;
    }
    if (feed == std::string::npos) {
        // The line outgrew the cap before its line feed arrived: with a cap of 4096 and 5000
        // pending bytes, the first 4096 go to partial_ and the rest are dropped.
        if (data_.size() - start_ > cap) {
            partial_.assign(data_, start_, cap);
            data_.clear();
            start_ = 0;
            skipping_ = true;
        }
        return std::nullopt;
    }
    // The length counts the line feed, so a line of exactly cap bytes including it is not cut.
    const size_t length = feed + 1 - start_;
    Line line;
    // The whole line arrived at once but is too long; with cap 4, "abcdef\n" yields "abcd" marked
    // cut.
    if (length > cap) {
        line.bytes.assign(data_, start_, cap);
        line.cut = true;
    } else {
        line.bytes.assign(data_, start_, length);
    }
    start_ = feed + 1;
    return line;
}

// Scans byte by byte with the state kept in scan between calls, so a terminator split across reads
// is still seen; "a\r\n.\r\n" walks states 1,0,0,1,2,3 and stops on the last line feed.
bool LineBuffer::takeData(std::string& out, DataScan& scan) {
    size_t i = start_;
    bool done = false;
    // The loop stops right after the terminator's line feed, leaving any following reply's bytes
    // in the buffer.
    for (; i < data_.size() && !done; ++i) {
        const char c = data_[i];
        switch (scan.state) {
        case 0:
            if (c == '\n')
                scan.state = 1;
            break;
        case 1:
            // A bare line feed keeps the scan at a line's start, so an empty line does not hide a
            // following ".".
            scan.state = c == '.' ? 2 : (c == '\n' ? 1 : 0);
            break;
        case 2:
            if (c == '\n')
                done = true;
            else
                scan.state = c == '\r' ? 3 : 0;
            break;
        default: // "." and one or more CRs at a line's start
            if (c == '\n')
                done = true;
            else if (c != '\r')
                scan.state = 0;
            break;
        }
    }
    // Every consumed byte is passed on, dot-stuffing and terminator included; undoing them is left
    // to the unstuffers.
    out.append(data_, start_, i - start_);
    start_ = i;
    return done;
}

// Resetting skipping_ and partial_ as well means a cut line in progress does not leak into later
// input.
void LineBuffer::clear() {
    data_.clear();
    start_ = 0;
    partial_.clear();
    skipping_ = false;
}

std::string_view StripLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    return line;
}

// Only the first byte is looked at, so any reply starting with "+" counts.
bool IsPositive(std::string_view reply) {
    return !reply.empty() && reply.front() == '+';
}

namespace {

// Drops the first four characters, as in "+OK "; a reply of four or fewer gives empty text.
std::string_view afterStatus(std::string_view reply) {
    return reply.size() > 4 ? reply.substr(4) : std::string_view();
}

std::string_view skipSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    return text;
}

std::string_view firstWord(std::string_view text) {
    const size_t space = text.find(' ');
    return space == std::string_view::npos ? text : text.substr(0, space);
}

} // namespace

// For "+OK 2 320" the text after the status is "2 320" and its first word "2" gives 2.
std::optional<int> StatCount(std::string_view reply) {
    return parseDigits<int>(firstWord(skipSpaces(afterStatus(reply))));
}

// For "+OK 1 120" the rest is "1 120", the word after its first space is "120", so 120.
long long ListSize(std::string_view reply) {
    const std::string_view rest = afterStatus(reply);
    const size_t space = rest.find(' ');
    if (space == std::string_view::npos)
        return 0;
    // Servers may add more after the size; the size is the number that comes first.
    return parseDigits<long long>(firstWord(rest.substr(space + 1))).value_or(0);
}

namespace {} // namespace

std::optional<std::string> ApopTimestamp(std::string_view greeting) {
    if (!IsPositive(greeting))
        return std::nullopt;
    const size_t open = greeting.find('<');
    // The closing bracket is searched only after the opening one; with no "<" both stay npos.
    const size_t close = open == std::string_view::npos ? open : greeting.find('>', open);
    if (close == std::string_view::npos)
        return std::nullopt;
    const std::string_view stamp = greeting.substr(open, close - open + 1);
    // The digest covers these bytes exactly: anything unprintable or a blank is no timestamp.
    const bool printable = std::all_of(stamp.begin(), stamp.end(), [](char c) { return c > ' ' && c < 127; });
    // Besides printable bytes, the stamp must contain "@" and no second "<"; "+OK ready
    // <12.34@mx>" gives "<12.34@mx>".
    if (!printable || stamp.find('@') == std::string_view::npos || stamp.find('<', 1) != std::string_view::npos)
        return std::nullopt;
    return std::string(stamp);
}

// The MD5 is taken over the timestamp followed directly by the password, with nothing between
// them.
std::string ApopDigest(std::string_view timestamp, std::string_view password) {
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(QByteArrayView(timestamp.data(), static_cast<qsizetype>(timestamp.size())));
    hash.addData(QByteArrayView(password.data(), static_cast<qsizetype>(password.size())));
    return hash.result().toHex().toStdString();
}

bool IsSaslName(std::string_view name) {
    // Only upper-case letters pass, so callers fold a name before checking it.
    return !name.empty() && name.size() <= 20 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// Each line's first word, after FoldCase, picks the capability; unknown words are ignored and a
// later LOGIN-DELAY line overrides an earlier one.
Capabilities ParseCapabilities(const std::vector<std::string>& lines) {
    Capabilities caps;
    for (const std::string& line : lines) {
        std::string_view rest = skipSpaces(line);
        const std::string name = FoldCase(firstWord(rest));
        rest = skipSpaces(rest.substr(firstWord(rest).size()));
        if (name == "STLS")
            caps.stls = true;
        else if (name == "PIPELINING")
            caps.pipelining = true;
        else if (name == "UIDL")
            caps.uidl = true;
        else if (name == "SASL") {
            // The loop ends at the first empty word, which after skipSpaces is the line's end.
            for (std::string_view words = rest; !firstWord(words).empty();) {
                const std::string mechanism = FoldCase(firstWord(words));
                words = skipSpaces(words.substr(firstWord(words).size()));
                // Mechanisms keep the server's order; invalid names, repeats and those past
                // MostSaslMechanisms are dropped.
                if (IsSaslName(mechanism) && caps.sasl.size() < MostSaslMechanisms &&
                    std::find(caps.sasl.begin(), caps.sasl.end(), mechanism) == caps.sasl.end())
                    caps.sasl.push_back(mechanism);
            }
        } else if (name == "LOGIN-DELAY") {
            // A delay we cannot read is no delay: the worst it costs is a refused login.
            const std::string_view digits = firstWord(rest);
            // More than nine digits might not fit an int, so such a run counts as the longest
            // delay instead of being unreadable: "9999999999" gives 86400.
            const bool tooLong = !digits.empty() && digits.size() > 9 &&
                                 digits.find_first_not_of("0123456789") == std::string_view::npos;
            const std::optional<int> seconds = tooLong ? LongestLoginDelay : parseDigits<int>(digits);
            if (!seconds)
                continue;
            caps.loginDelay = std::min(*seconds, LongestLoginDelay);
            // "LOGIN-DELAY 900 USER" gives a delay of 900 marked per user.
            caps.loginDelayPerUser = FoldCase(firstWord(skipSpaces(rest.substr(digits.size())))) == "USER";
        }
    }
    return caps;
}

// "3 abc \r\n" gives number 3 and id "abc"; inner spaces stay in the id, trailing blanks go, and
// number 0 or a missing id gives nothing.
std::optional<UniqueIdEntry> ParseUniqueId(std::string_view text) {
    text = skipSpaces(StripLineEnd(text));
    const auto number = parseDigits<int>(firstWord(text));
    if (!number || *number == 0)
        return std::nullopt;
    std::string_view id = skipSpaces(text.substr(firstWord(text).size()));
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t'))
        id.remove_suffix(1);
    if (id.empty())
        return std::nullopt;
    return UniqueIdEntry{*number, std::string(id)};
}

std::string HeaderCutNote() {
    // With HeaderBytes at 1024*1024 the division prints "1 MB".
    return "The header was cut: it is larger than " + std::to_string(pop3limits::HeaderBytes / (1024 * 1024)) +
           " MB or " + std::to_string(pop3limits::HeaderLines) +
           " lines; of the lines after the cut only From, Subject, Date, To and Reply-To were read";
}

// inside is the capacity of an empty string, the room held within the object; a longer line adds
// its own allocation plus the terminator.
size_t LineMemory(size_t length) {
    static const size_t inside = std::string().capacity();
    return sizeof(std::string) + (length > inside ? length + 1 : 0);
}

namespace {

// The fields kept after a cut, as GetHeader finds them: the name and its colon at the line's start.
constexpr std::string_view KeptFields[] = {"FROM:", "SUBJECT:", "DATE:", "TO:", "REPLY-TO:"};

int keptField(std::string_view line) {
    for (size_t f = 0; f < std::size(KeptFields); ++f) {
        const std::string_view name = KeptFields[f];
        if (line.size() < name.size())
            continue;
        if (StartsWithFolded(line, name))
            return static_cast<int>(f);
    }
    return -1;
}

} // namespace

// Lines within the limits are kept as they come; once either limit is passed the header stays cut
// and only kept fields are considered.
void HeaderCollector::add(std::string_view line, bool truncated) {
    if (!inHeader_)
        return;
    // The first empty line ends the header; every later call returns at once.
    if (line.empty()) {
        inHeader_ = false;
        return;
    }
    const size_t cost = LineMemory(line.size());
    if (!cut_ && lines_.size() < pop3limits::HeaderLines && memory_ + cost <= pop3limits::HeaderBytes) {
        truncated_ |= truncated;
        lines_.emplace_back(line);
        memory_ += cost;
        return;
    }
    cut_ = true;
    // The line is not empty here, so front() is valid; a line starting with a blank or tab
    // continues the previous field.
    const bool folded = line.front() == ' ' || line.front() == '\t';
    const int field = folded ? -1 : keptField(line);
    // A folded line follows its field's fate; a field line counts only the first time its bit in
    // taken_ is unset.
    const bool wanted = folded ? continuing_ : field >= 0 && !(taken_ & (1u << field));
    // A line that does not fit the budget also drops its folded lines, since continuing_ turns
    // false.
    continuing_ = wanted && afterCut_ + cost <= pop3limits::KeptAfterCut;
    if (!continuing_)
        return;
    if (field >= 0)
        taken_ |= 1u << field;
    truncated_ |= truncated;
    lines_.emplace_back(line);
    afterCut_ += cost;
}

void HeaderCollector::finish() {
    lines_.shrink_to_fit();
}

// UniqueId is 70, so after the cut the length always fits the one byte stored before the id.
void UniqueIdList::add(long long number, std::string_view id) {
    id = id.substr(0, pop3limits::UniqueId);
    // An equal or smaller number marks the list unsorted; sorting waits until find.
    if (!entries_.empty() && number <= entries_.back().number)
        sorted_ = false;
    entries_.push_back({text_.size(), number});
    text_ += static_cast<char>(id.size());
    text_ += id;
}

// Sorts lazily through the mutable members; lower_bound then lands on the first entry of a number,
// so the id added first is returned.
std::optional<std::string_view> UniqueIdList::find(long long number) const {
    if (!sorted_) {
        // Stable: of two ids for one number the first stays first.
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.number < b.number; });
        sorted_ = true;
    }
    const auto found = std::lower_bound(entries_.begin(), entries_.end(), number,
                                        [](const Entry& e, long long n) { return e.number < n; });
    if (found == entries_.end() || found->number != number)
        return std::nullopt;
    // Reading the length through unsigned char keeps it in 0 to 255.
    const auto length = static_cast<unsigned char>(text_[found->offset]);
    return std::string_view(text_).substr(found->offset + 1, length);
}

void UniqueIdList::finish() {
    text_.shrink_to_fit();
    entries_.shrink_to_fit();
}

void UniqueIdList::clear() {
    text_.clear();
    text_.shrink_to_fit();
    entries_.clear();
    entries_.shrink_to_fit();
    // An empty list is trivially in order.
    sorted_ = true;
}

// With 5 stored lines and 3 reread lines equal to the first three, the comparison passes on to the
// Message-ID check.
bool HeadersMatch(const HeaderLines& stored, const HeaderLines& reread) {
    const size_t common = std::min(stored.size(), reread.size());
    for (size_t i = 0; i < common; ++i)
        if (stored[i] != reread[i])
            return false;
    // An empty header says nothing about the message it stands for, so it vouches only for another
    // empty one; otherwise a headerless message could let a different message be deleted.
    if (common == 0 && stored.size() != reread.size())
        return false;
    const std::string storedId = GetHeader(stored, "Message-ID");
    const std::string rereadId = GetHeader(reread, "Message-ID");
    // When either Message-ID is empty the check is skipped.
    if (!storedId.empty() && !rereadId.empty() && storedId != rereadId)
        return false;
    return true;
}

std::string unstuffedMessage(std::string_view data) {
    std::string message;
    message.reserve(data.size());
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find('\n', start);
        // Each line keeps its line end; a last line without a line feed runs to the data's end.
        end = end == std::string_view::npos ? data.size() : end + 1;
        std::string_view line = data.substr(start, end - start);
        // A "." line ends the message only when it is the data's last line; elsewhere it is copied
        // as content.
        if (StripLineEnd(line) == "." && end == data.size())
            break; // the terminating line
        if (line.size() >= 2 && line[0] == '.' && line[1] == '.')
            line.remove_prefix(1);
        message += line;
        start = end;
    }
    return message;
}

void MessageUnstuffer::feed(std::string_view piece, bool last, std::string& out) {
    // ". CR* LF" at a line's start is the terminating line when the data ends with it; any other
    // line that starts with a "." keeps its bytes, but for the first of two dots.
    auto release = [&] {
        // A held "." and its carriage returns proved to be content, so they are written as
        // received.
        out += '.';
        out.append(carriageReturns_, '\r');
        carriageReturns_ = 0;
    };
    for (size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        switch (state_) {
        case State::LineStart:
            // The dot is held back until the following bytes show whether it is stuffing, a
            // terminator or content.
            if (c == '.') {
                state_ = State::Dot;
                continue;
            }
            out += c;
            state_ = c == '\n' ? State::LineStart : State::InLine;
            break;
        case State::InLine: {
            // The rest of the line in one go.
            const size_t feed = piece.find('\n', i);
            const size_t end = feed == std::string_view::npos ? piece.size() : feed + 1;
            out.append(piece.substr(i, end - i));
            i = end - 1;
            if (feed != std::string_view::npos)
                state_ = State::LineStart;
            break;
        }
        case State::Dot:
        case State::DotCr:
            if (c == '\r') {
                ++carriageReturns_;
                state_ = State::DotCr;
            } else if (c == '\n' && last && i + 1 == piece.size()) {
                carriageReturns_ = 0; // the terminating line
                state_ = State::LineStart;
            } else if (c == '.' && state_ == State::Dot) {
                out += '.';
                state_ = State::InLine;
            } else {
                release();
                out += c;
                state_ = c == '\n' ? State::LineStart : State::InLine;
            }
            break;
        }
    }
    // A "." and carriage returns still held when the data ends are dropped, and the state is reset
    // for a next message.
    if (last) { // a "." line at the very end closes the data even without its line feed
        carriageReturns_ = 0;
        state_ = State::LineStart;
    }
}

} // namespace veltrane
