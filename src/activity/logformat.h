#pragma once

#include <QDateTime>
#include <QLocale>
#include <string>
#include <string_view>

namespace veltrane {

// The activity log's grammar: the markers, labels and columns of its records, used by the writer
// to put a record together and by the reader to parse it. Values go in as they are; the
// reader finds them by the literals around them.
namespace LogFormat {

// A check: MAIL CHECK <count> msg(s) for "<mailbox>" on server <server> at <stamp>
inline constexpr std::string_view CheckMarker = "MAIL CHECK ";
inline constexpr std::string_view CountEnd = " msg(s) for \"";
inline constexpr std::string_view MailboxStart = "for \"";
inline constexpr std::string_view MailboxEnd = "\" on server ";
inline constexpr std::string_view ServerStart = "on server ";
inline constexpr std::string_view StampStart = " at ";

// A deletion block: a head line, then four body lines whose labels are padded to ValueColumn
// characters, so each value starts in the column after them.
inline constexpr std::string_view DeletionMarker = "DELETE SPAM";
inline constexpr std::string_view DeletionHead = "DELETE SPAM on ";
inline constexpr size_t ValueColumn = 12;
inline constexpr std::string_view ServerLabel = "   Server:  ";
inline constexpr std::string_view MailboxLabel = " Mailbox: ";
inline constexpr std::string_view SubjectLabel = "   Subject: ";
inline constexpr std::string_view SenderLabel = "   Sender:  ";
inline constexpr std::string_view SizeLabel = "   Size:    ";
inline constexpr std::string_view DateLabel = "  Date: ";
inline constexpr size_t BodyLines = 4;
// The longest mailbox or sender a block gives back.
inline constexpr size_t MaxField = 255;

inline constexpr std::string_view LineEnd = "\r\n";

} // namespace LogFormat

// The regional settings the log is written and read in: the user's, or United States English where
// there are none (the C locale of a bare terminal or a cron job), whose dates hold month names.
QLocale logLocale();

// A moment as the log writes it: abbreviated day name, short date (four-digit year) and short
// time of the regional settings, one space between them ("Tue 1/5/1999 3:45 PM"). Spaces of other
// kinds (no-break, narrow no-break) inside the locale's formats become plain spaces, so the reader
// splits the stamp on one kind.
std::string LogTimeStamp(const QDateTime& moment);

// A value as it goes into the log: every control byte (CR, LF, tab, ...) becomes a space, so text
// from the network can neither end a record early nor forge another one.
std::string loggedValue(std::string_view value);

// The records, each with its line ends; values are passed through loggedValue.
std::string checkRecord(long long count, std::string_view user, std::string_view server, std::string_view stamp);
std::string canceledRecord(std::string_view user, std::string_view server, std::string_view stamp);
std::string errorRecord(std::string_view error, std::string_view user, std::string_view server, std::string_view stamp);
std::string automaticModeRecord(bool enabled, std::string_view stamp);
std::string deletionRecord(std::string_view stamp, std::string_view server, std::string_view user,
                           std::string_view subject, std::string_view sender, std::string_view size,
                           std::string_view date);

// Reading. A line holding "MAIL CHECK " is a check (also when it holds "DELETE SPAM"); else one
// holding "DELETE SPAM" heads a deletion block; anything else is no record.
enum class LogLineKind { Other, Check, Deletion };
LogLineKind logLineKind(std::string_view line);

// The time stamp of a record as found in its line. The stamp is what follows its marker; when the
// line holds no marker, or the stamp cannot be parsed, the date and time are found where a
// stamp of a three-letter day name and a time of two words would have them (dateGuess, timeGuess).
// A line of fewer than two spaces has no time at all: it takes the time of reading.
struct StampFields {
    std::string_view stamp;
    bool hasStamp = false;
    std::string_view dateGuess, timeGuess;
    bool hasTime = false;
};

// The fields of a check line, as views into it.
struct CheckLineFields {
    std::string_view count, mailbox, server;
    StampFields stamp;
};
CheckLineFields readCheckLine(std::string_view line);

// The fields of a deletion block: its head and the four lines after it (a missing one empty).
// The sender as written (not yet in lower case).
struct DeletionBlockFields {
    std::string_view mailbox, server, size, sender;
    StampFields stamp;
};
DeletionBlockFields readDeletionBlock(std::string_view head, const std::string_view (&body)[LogFormat::BodyLines]);

// The domain of a lower-cased sender: what follows its first at sign; empty without one.
std::string_view senderDomain(std::string_view sender);

} // namespace veltrane
