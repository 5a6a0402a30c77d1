#include "activity/logformat.h"

#include "message/datetext.h"

namespace veltrane {

using namespace LogFormat;

QLocale logLocale() {
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

std::string LogTimeStamp(const QDateTime& moment) {
    const QLocale locale = logLocale();
    QString stamp = locale.toString(moment.date(), QStringLiteral("ddd")) + ' ' +
                    locale.toString(moment.date(), fix2000(locale.dateFormat(QLocale::ShortFormat))) + ' ' +
                    locale.toString(moment.time(), locale.timeFormat(QLocale::ShortFormat));
    for (QChar& c : stamp)
        if (c.isSpace())
            c = QLatin1Char(' ');
    return stamp.toUtf8().toStdString();
}

std::string loggedValue(std::string_view value) {
    std::string out(value);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            c = ' ';
    }
    return out;
}

namespace {

std::string joined(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts)
        out += part;
    return out;
}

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

// Where an old reading found the time: the last two words of the line, trimmed; none when the line
// has fewer than two spaces.
void guessTime(std::string_view line, StampFields& fields) {
    int spaces = 0;
    for (size_t i = line.size(); i-- > 0;) {
        if (line[i] == ' ' && ++spaces == 2) {
            std::string_view t = line.substr(i + 1);
            while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ')
                t.remove_prefix(1);
            while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ')
                t.remove_suffix(1);
            fields.timeGuess = t;
            fields.hasTime = true;
            return;
        }
    }
}

// A label's word without the spaces around it ("Sender:"), and how far its value starts after the
// word's first character.
std::string_view labelWord(std::string_view label) {
    const size_t start = label.find_first_not_of(' ');
    return label.substr(start, label.find(' ', start) - start);
}
size_t valueOffset(std::string_view label) {
    return label.size() - label.find_first_not_of(' ');
}

// A day name of three characters and a blank.
constexpr size_t DayNameGuess = 4;

} // namespace

std::string checkRecord(long long count, std::string_view user, std::string_view server, std::string_view stamp) {
    return joined({CheckMarker, std::to_string(count), CountEnd, loggedValue(user), MailboxEnd, loggedValue(server),
                   StampStart, stamp, LineEnd});
}

std::string canceledRecord(std::string_view user, std::string_view server, std::string_view stamp) {
    return joined({"OPERATION CANCELED FOR ", loggedValue(user), " ON ", loggedValue(server), " AT ", stamp, LineEnd});
}

std::string errorRecord(std::string_view error, std::string_view user, std::string_view server,
                        std::string_view stamp) {
    return joined({"ERROR ", loggedValue(error), " FOR ", loggedValue(user), " ON ", loggedValue(server), " AT ", stamp,
                   LineEnd});
}

std::string automaticModeRecord(bool enabled, std::string_view stamp) {
    return joined({"Automatic mode ", enabled ? "enabled" : "disabled", " at ", stamp, LineEnd});
}

std::string deletionRecord(std::string_view stamp, std::string_view server, std::string_view user,
                           std::string_view subject, std::string_view sender, std::string_view size,
                           std::string_view date) {
    return joined({DeletionHead, stamp, LineEnd,                                               //
                   ServerLabel, loggedValue(server), MailboxLabel, loggedValue(user), LineEnd, //
                   SubjectLabel, loggedValue(subject), LineEnd,                                //
                   SenderLabel, loggedValue(sender), LineEnd,                                  //
                   SizeLabel, loggedValue(size), DateLabel, loggedValue(date), LineEnd});
}

LogLineKind logLineKind(std::string_view line) {
    if (Pos(CheckMarker, line))
        return LogLineKind::Check;
    if (Pos(DeletionMarker, line))
        return LogLineKind::Deletion;
    return LogLineKind::Other;
}

CheckLineFields readCheckLine(std::string_view line) {
    constexpr size_t none = std::string_view::npos;
    // The markers after the mailbox count only after its closing quote, so a mailbox named
    // "me at home" or "x on server y" leaves the server and the stamp as written.
    size_t from = 0;
    const size_t forAt = line.find(MailboxStart);
    if (forAt != none) {
        const size_t close = line.find('"', forAt + MailboxStart.size());
        from = close == none ? line.size() : close + 1;
    }
    const size_t serverAt = line.find(ServerStart, from);
    const size_t stampAt = line.find(StampStart, from);

    CheckLineFields r;
    r.count = getUntilCh(line, CheckMarker.size() + 1, ' ');
    if (forAt != none)
        r.mailbox = getUntilCh(line, forAt + 1 + MailboxStart.size(), '"');
    if (serverAt != none)
        r.server = getUntilCh(line, serverAt + 1 + ServerStart.size(), ' ');
    if (stampAt != none) {
        r.stamp.stamp = line.substr(stampAt + StampStart.size());
        r.stamp.hasStamp = true;
        r.stamp.dateGuess = getUntilCh(line, stampAt + 1 + StampStart.size() + DayNameGuess, ' ');
    }
    guessTime(line, r.stamp);
    return r;
}

DeletionBlockFields readDeletionBlock(std::string_view head, const std::string_view (&body)[BodyLines]) {
    DeletionBlockFields r;
    if (const size_t at = head.find(DeletionHead); at != std::string_view::npos) {
        r.stamp.stamp = head.substr(at + DeletionHead.size());
        r.stamp.hasStamp = true;
    }
    r.stamp.dateGuess = getUntilCh(head, DeletionHead.size() + DayNameGuess + 1, ' ');
    guessTime(head, r.stamp);
    // Each label is found by its word, its value where the writer's padding puts it: the server in
    // the value column, the others as many characters after the word's start as their label is long
    // from that word on.
    if (Pos(labelWord(ServerLabel), body[0]))
        r.server = getUntilCh(body[0], ValueColumn + 1, ' ');
    if (const size_t at = Pos(labelWord(MailboxLabel), body[0]))
        r.mailbox = copyFrom(body[0], at + valueOffset(MailboxLabel), MaxField);
    if (const size_t at = Pos(labelWord(SenderLabel), body[2]))
        r.sender = copyFrom(body[2], at + valueOffset(SenderLabel), MaxField);
    if (const size_t at = Pos(labelWord(SizeLabel), body[3]))
        r.size = getUntilCh(body[3], at + valueOffset(SizeLabel), ' ');
    return r;
}

std::string_view senderDomain(std::string_view sender) {
    const size_t at = sender.find('@');
    return at == std::string_view::npos ? std::string_view() : copyFrom(sender, at + 2, MaxField);
}

} // namespace veltrane
