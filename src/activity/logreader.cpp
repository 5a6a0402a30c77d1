#include "activity/logreader.h"

#include "message/datetext.h"

#include <QLocale>
#include <cstring>

namespace veltrane {

namespace {

constexpr size_t MaxField = 255;

// The 1-based position of the first occurrence of what in line; 0 when it does not occur.
size_t Pos(std::string_view what, std::string_view line) {
    const size_t at = line.find(what);
    return at == std::string_view::npos ? 0 : at + 1;
}

// The characters from 1-based position from up to, not including, the first delim at or after it;
// to the end of the line when no delim follows.
std::string_view getUntilCh(std::string_view line, size_t from, char delim) {
    if (from < 1 || from > line.size())
        return {};
    const size_t start = from - 1;
    const size_t end = line.find(delim, start);
    return line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// At most count characters from 1-based position from.
std::string_view copyFrom(std::string_view line, size_t from, size_t count) {
    if (from < 1 || from > line.size())
        return {};
    return line.substr(from - 1, count);
}

std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The last two words of the line (the time and its AM/PM designator), trimmed; false when the line
// has fewer than two blanks.
bool timeOf(std::string_view line, std::string_view& time) {
    int blanks = 0;
    for (size_t i = line.size(); i-- > 0;) {
        if (line[i] == ' ' && ++blanks == 2) {
            std::string_view t = line.substr(i + 1);
            while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ')
                t.remove_prefix(1);
            while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ')
                t.remove_suffix(1);
            time = t;
            return true;
        }
    }
    return false;
}

std::string timeNow(const Clock& clock) {
    return QLocale().toString(clock.now().time(), longTimeFormat()).toUtf8().toStdString();
}

} // namespace

ParsedLogLineKind logLineKind(std::string_view line) {
    if (Pos("MAIL CHECK ", line))
        return ParsedLogLineKind::Check;
    if (Pos("DELETE SPAM", line))
        return ParsedLogLineKind::Deletion;
    return ParsedLogLineKind::Other;
}

CheckLineFields readCheckLine(std::string_view line) {
    // The first occurrence of each marker, found in one pass (the statistics read a million lines).
    constexpr size_t none = std::string_view::npos;
    size_t forAt = none, serverAt = none, atAt = none;
    const auto startsAt = [line](size_t i, std::string_view marker) {
        if (line.size() - i < marker.size())
            return false;
        for (size_t k = 1; k < marker.size(); ++k)
            if (line[i + k] != marker[k])
                return false;
        return true;
    };
    for (size_t i = 0; i < line.size() && (forAt == none || serverAt == none || atAt == none); ++i) {
        switch (line[i]) {
        case 'f':
            if (forAt == none && startsAt(i, "for \"")) {
                forAt = i;
                // The other markers count only after the mailbox's closing quote, so a mailbox
                // named "me at home" or "x on server y" leaves the server and the date as written.
                const size_t close = line.find('"', i + 5);
                i = close == none ? line.size() : close;
                serverAt = atAt = none;
            }
            break;
        case 'o':
            if (serverAt == none && startsAt(i, "on server "))
                serverAt = i;
            break;
        case ' ':
            if (atAt == none && startsAt(i, " at "))
                atAt = i;
            break;
        default:
            break;
        }
    }
    CheckLineFields r;
    r.count = getUntilCh(line, 12, ' ');
    if (forAt != none)
        r.mailbox = getUntilCh(line, forAt + 1 + 5, '"');
    if (serverAt != none)
        r.server = getUntilCh(line, serverAt + 1 + 10, ' ');
    // After " at " comes the day name: three letters and a blank.
    if (atAt != none)
        r.date = getUntilCh(line, atAt + 1 + 8, ' ');
    r.hasTime = timeOf(line, r.time);
    return r;
}

namespace {

// Whether the line holds this literal at position i; a compare of known length, done in place.
template <size_t N>
bool literalAt(std::string_view line, size_t i, const char (&literal)[N]) {
    return i <= line.size() && line.size() - i >= N - 1 && std::memcmp(line.data() + i, literal, N - 1) == 0;
}

} // namespace

bool readWrittenCheckLine(std::string_view line, CheckLineFields& fields) {
    // Written: MAIL CHECK <digits> msg(s) for "<mailbox>" on server <server> at <time stamp>. With
    // no blank in the count, the mailbox or the server, the first "for \"", "on server " and " at "
    // of the line are the writer's own (each marker holds a blank), unless the server is "at".
    constexpr size_t countStart = 11;
    if (!literalAt(line, 0, "MAIL CHECK "))
        return false;
    const size_t n = line.size();
    size_t i = countStart;
    while (i < n && line[i] >= '0' && line[i] <= '9')
        ++i;
    const size_t countEnd = i;
    if (countEnd == countStart || !literalAt(line, i, " msg(s) for \""))
        return false;
    const size_t mailboxStart = i += 13;
    while (i < n && line[i] != '"' && line[i] != ' ')
        ++i;
    const size_t mailboxEnd = i;
    if (!literalAt(line, i, "\" on server "))
        return false;
    const size_t serverStart = i += 12;
    while (i < n && line[i] != ' ')
        ++i;
    if (!literalAt(line, i, " at ") ||
        (i - serverStart == 2 && line[serverStart] == 'a' && line[serverStart + 1] == 't'))
        return false;
    fields.count = line.substr(countStart, countEnd - countStart);
    fields.mailbox = line.substr(mailboxStart, mailboxEnd - mailboxStart);
    fields.server = line.substr(serverStart, i - serverStart);
    fields.date = getUntilCh(line, i + 1 + 8, ' ');
    fields.hasTime = timeOf(line, fields.time);
    return true;
}

DeletionBlockFields readDeletionBlock(std::string_view head, const std::string_view (&body)[4]) {
    DeletionBlockFields r;
    r.date = getUntilCh(head, 20, ' '); // after "DELETE SPAM on " and the day name
    r.hasTime = timeOf(head, r.time);
    if (Pos("Server:", body[0]))
        r.server = getUntilCh(body[0], 13, ' ');
    if (const size_t at = Pos("Mailbox:", body[0]))
        r.mailbox = copyFrom(body[0], at + 9, MaxField);
    if (const size_t at = Pos("Sender:", body[2]))
        r.sender = copyFrom(body[2], at + 9, MaxField);
    if (const size_t at = Pos("Size:", body[3]))
        r.size = getUntilCh(body[3], at + 9, ' ');
    return r;
}

std::string_view senderDomain(std::string_view sender) {
    const size_t at = sender.find('@');
    return at == std::string_view::npos ? std::string_view() : copyFrom(sender, at + 2, MaxField);
}

ParsedLogLine ParseLogLine(const std::string& line, const NextLogLine& nextLine, const Clock& clock) {
    ParsedLogLine parsed;
    parsed.kind = logLineKind(line);
    if (parsed.kind == ParsedLogLine::Kind::Check) {
        const CheckLineFields f = readCheckLine(line);
        parsed.check = {std::string(f.count), std::string(f.mailbox), std::string(f.server), std::string(f.date),
                        f.hasTime ? std::string(f.time) : timeNow(clock)};
    } else if (parsed.kind == ParsedLogLine::Kind::Deletion) {
        std::string lines[4];
        for (std::string& l : lines) {
            std::optional<std::string> next = nextLine ? nextLine() : std::nullopt;
            if (!next)
                break;
            l = std::move(*next);
        }
        const std::string_view body[4] = {lines[0], lines[1], lines[2], lines[3]};
        const DeletionBlockFields f = readDeletionBlock(line, body);
        DeletionRecord& r = parsed.deletion;
        r = {std::string(f.mailbox),
             std::string(f.server),
             std::string(f.date),
             f.hasTime ? std::string(f.time) : timeNow(clock),
             std::string(f.size),
             lowerCase(f.sender),
             {}};
        r.domain = std::string(senderDomain(r.sender));
    }
    return parsed;
}

std::optional<std::string> LogLineReader::next() {
    if (device_.atEnd())
        return std::nullopt;
    // readLine(n) gives at most n - 1 bytes.
    QByteArray line = device_.readLine(MaxLogLine + 1);
    if (line.isEmpty() && device_.atEnd())
        return std::nullopt;
    if (line.endsWith('\n')) {
        line.chop(1);
    } else {
        // Cut short: skip what is left of the line.
        while (!device_.atEnd()) {
            const QByteArray rest = device_.readLine(MaxLogLine + 1);
            if (rest.isEmpty() || rest.endsWith('\n'))
                break;
        }
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return line.toStdString();
}

ParsedLog parseLog(QIODevice& device, const Clock& clock) {
    ParsedLog log;
    LogLineReader reader(device);
    const NextLogLine next = [&reader] { return reader.next(); };
    while (std::optional<std::string> line = reader.next()) {
        ParsedLogLine parsed = ParseLogLine(*line, next, clock);
        if (parsed.kind == ParsedLogLine::Kind::Check && parsed.check.kept())
            log.checks.push_back(std::move(parsed.check));
        else if (parsed.kind == ParsedLogLine::Kind::Deletion)
            log.deletions.push_back(std::move(parsed.deletion));
    }
    return log;
}

} // namespace veltrane
