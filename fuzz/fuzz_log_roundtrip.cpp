// Activity log records written and read back: a check line and a deletion block, written by the
// log at a chosen moment in one of several regional settings, read by the log reader and by the
// statistics in the same settings, give back the fields as written (control bytes as blanks, the
// sender in lower case, long fields cut where the reader cuts them) and are counted on the day and
// in the half hour of that moment.
#include "activity/activitylog.h"
#include "activity/logreader.h"
#include "activity/logstatistics.h"
#include "fuzzsupport.h"
#include "message/datetext.h"

#include <QBuffer>
#include <QFile>
#include <fuzzer/FuzzedDataProvider.h>

VELTRANE_FUZZ_SETUP()

namespace {

using namespace veltrane;

// A server as accounts hold one: a host name or address, perhaps a scheme and a port.
std::string serverText(FuzzedDataProvider& input) {
    static constexpr std::string_view allowed = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:/[]";
    std::string out = input.ConsumeRandomLengthString(60);
    for (char& c : out)
        c = allowed[static_cast<unsigned char>(c) % allowed.size()];
    return out.empty() ? std::string("pop.example") : out;
}

// A mailbox (the account's user name): anything but the double quote that closes it in the line.
std::string userText(FuzzedDataProvider& input) {
    std::string out = input.ConsumeRandomLengthString(80);
    for (char& c : out)
        if (c == '"')
            c = '\'';
    return out;
}

std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string shown(const CheckRecord& r) {
    return r.count + "|" + r.mailbox + "|" + r.server + "|" + r.date + "|" + r.time;
}

std::string shown(const DeletionRecord& r) {
    return r.mailbox + "|" + r.server + "|" + r.date + "|" + r.time + "|" + r.size + "|" + r.sender + "|" + r.domain;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const QDateTime moment(QDate(input.ConsumeIntegralInRange(1998, 2099), input.ConsumeIntegralInRange(1, 12),
                                 input.ConsumeIntegralInRange(1, 28)),
                           QTime(input.ConsumeIntegralInRange(0, 23), input.ConsumeIntegralInRange(0, 59)));
    // A message count, as STAT gives one.
    const long long count = input.ConsumeIntegralInRange<long long>(0, 2147483647);
    const std::string user = userText(input);
    const std::string server = serverText(input);
    const std::string subject = input.ConsumeRandomLengthString(100);
    const std::string sender = input.ConsumeRandomLengthString(300);
    const std::string messageSize = std::to_string(input.ConsumeIntegral<uint32_t>());
    const std::string date = input.ConsumeRandomLengthString(40);
    static const char* const locales[] = {"en_US", "en_GB", "de_DE", "fr_FR", "es_ES", "nl_NL", "ja_JP", "hu_HU", "C"};
    const char* const localeName = locales[input.ConsumeIntegralInRange<size_t>(0, std::size(locales) - 1)];
    // The tests' settings again, however the input ends.
    struct DefaultLocale {
        explicit DefaultLocale(const char* name) { QLocale::setDefault(QLocale(QString::fromLatin1(name))); }
        ~DefaultLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    } const settings(localeName);

    const QString path = fuzz::scratchFile(QStringLiteral("logfile.txt"), {});
    const FixedClock clock(moment);
    {
        ActivityLog log([&path] { return path; }, clock);
        log.WriteMailCheck(count, user, server);
        log.OpenLogFile();
        log.WriteDeletedSpam(server, user, subject, sender, messageSize, date);
        log.CloseLogFile();
    }

    // The stamp's date and time, as the settings write them.
    const QLocale locale = logLocale();
    const auto written = [](QString text) {
        for (QChar& c : text)
            if (c.isSpace())
                c = QLatin1Char(' ');
        return text.toUtf8().toStdString();
    };
    const std::string stampDate =
        written(locale.toString(moment.date(), fix2000(locale.dateFormat(QLocale::ShortFormat))));
    const std::string stampTime = written(locale.toString(moment.time(), locale.timeFormat(QLocale::ShortFormat)));

    const CheckRecord check{std::to_string(count), loggedValue(user), loggedValue(server), stampDate, stampTime};
    const std::string loggedSender = lowerCase(loggedValue(sender)).substr(0, 255);
    const size_t at = loggedSender.find('@');
    const DeletionRecord deletion{loggedValue(user).substr(0, 255),
                                  loggedValue(server),
                                  stampDate,
                                  stampTime,
                                  messageSize,
                                  loggedSender,
                                  at == std::string::npos ? std::string() : loggedSender.substr(at + 1, 255)};

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fuzz::roundTripFailed("the log written", "a file", "none");
    const ParsedLog log = parseLog(file, clock);
    if (log.checks.size() != 1 || !(log.checks[0] == check))
        fuzz::roundTripFailed("a check line read back", shown(check),
                              log.checks.empty() ? "(none)" : shown(log.checks[0]));
    if (log.deletions.size() != 1 || !(log.deletions[0] == deletion))
        fuzz::roundTripFailed("a deletion block read back", shown(deletion),
                              log.deletions.empty() ? "(none)" : shown(log.deletions[0]));

    // The statistics read the same records.
    LogStatistics stats(clock);
    if (!stats.readInLogFile(path).ok() || stats.checks().size() != 1 || stats.deletions().size() != 1)
        fuzz::roundTripFailed("the records the statistics read", "1 check, 1 deletion",
                              std::to_string(stats.checks().size()) + " checks, " +
                                  std::to_string(stats.deletions().size()) + " deletions");
    using C = LogStatistics::CheckColumn;
    using D = LogStatistics::DeletionColumn;
    const StoredCheck& storedCheck = stats.checks()[0];
    const CheckRecord statsCheck{
        std::string(stats.text(storedCheck, C::Count)), std::string(stats.text(storedCheck, C::Mailbox)),
        std::string(stats.text(storedCheck, C::Server)), std::string(stats.text(storedCheck, C::Date)),
        std::string(stats.text(storedCheck, C::Time))};
    if (!(statsCheck == check))
        fuzz::roundTripFailed("a check line in the statistics", shown(check), shown(statsCheck));
    const StoredDeletion& storedDeletion = stats.deletions()[0];
    const DeletionRecord statsDeletion{
        std::string(stats.text(storedDeletion, D::Mailbox)), std::string(stats.text(storedDeletion, D::Server)),
        std::string(stats.text(storedDeletion, D::Date)),    std::string(stats.text(storedDeletion, D::Time)),
        std::string(stats.text(storedDeletion, D::Size)),    std::string(stats.text(storedDeletion, D::Sender)),
        std::string(stats.text(storedDeletion, D::Domain))};
    if (!(statsDeletion == deletion))
        fuzz::roundTripFailed("a deletion block in the statistics", shown(deletion), shown(statsDeletion));

    // Both counted at the moment written.
    stats.fillInGrids();
    stats.PlotReadings();
    const auto day = static_cast<size_t>(moment.date().dayOfWeek() % 7);
    const auto slot = static_cast<size_t>(2 * moment.time().hour() + (moment.time().minute() >= 30 ? 1 : 0));
    if (stats.days().checks[day] != 1 || stats.days().deleted[day] != 1 || stats.halfHours().checks[slot] != 1 ||
        stats.halfHours().deleted[slot] != 1)
        fuzz::roundTripFailed("the day and half hour counted",
                              std::string(localeName) + " " + std::to_string(day) + " " + std::to_string(slot),
                              "other");
    return 0;
}
