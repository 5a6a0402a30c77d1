/*
 * Prints a statistics report of the activity log as tab-separated sections, each under a line
 * starting with "#". parse reads the arguments by hand into Options. The log file is the one given
 * with --log, else the one named in the settings, else logfile.txt in the data folder.
 * LogStatistics reads that file and is narrowed to a mailbox and a date range when these were
 * asked for. fillInGrids, PlotReadings and RecomputePie then run before any section is printed.
 * The exit status is 2 for bad arguments or --help, 1 when the settings or the log cannot be read,
 * and 0 otherwise.
 */
#include "app/statsreport.h"

#include "activity/logstatistics.h"
#include "base/datafolder.h"
#include "base/displaytext.h"
#include "settings/settingsstore.h"

#include <cstdio>
#include <optional>
#include <ostream>

namespace veltrane {

namespace {

const char* const Usage =
    "Usage: veltrane-stats [--log FILE] [--mailbox NAME] [--between YYYY-MM-DD YYYY-MM-DD | --months N | --days N]\n";

// When mode is empty no range is set and LogStatistics keeps its own; n serves --months and
// --days, first and second only --between.
struct Options {
    QString logFile;
    std::optional<std::string> mailbox;
    std::optional<RangeMode> mode;
    QDate first, second;
    int n = 0;
};

// Both a failed conversion and a number outside low to high give nullopt; for example "13" against
// 1 to 12 is refused.
std::optional<int> numberIn(const QString& text, int low, int high) {
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n >= low && n <= high ? std::optional<int>(n) : std::nullopt;
}

std::optional<Options> parse(const QStringList& arguments, std::ostream& err) {
    Options o;
    // Every parse error prints its message followed by the usage line; the empty result makes
    // runStatsReport return 2.
    const auto fail = [&err](const std::string& text) -> std::optional<Options> {
        err << text << "\n" << Usage;
        return std::nullopt;
    };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // value(count) tells whether count more arguments follow. For example, "--days" as the
        // last argument has none and falls through to "Missing value for --days".
        const auto value = [&](int count) { return i + count < arguments.size(); };
        if (a == "--help" || a == "-h") {
            // --help prints the usage to err and yields no options, so it exits with 2, not 0.
            err << Usage;
            return std::nullopt;
        } else if (a == "--log" && value(1)) {
            o.logFile = arguments[++i];
        } else if (a == "--mailbox" && value(1)) {
            o.mailbox = arguments[++i].toUtf8().toStdString();
        } else if (o.mode) {
            if (a == "--between" || a == "--months" || a == "--days")
                return fail("Choose one of --between, --months and --days");
            return fail("Unexpected argument: " + a.toStdString());
        } else if (a == "--between" && value(2)) {
            o.first = QDate::fromString(arguments[i + 1], Qt::ISODate);
            o.second = QDate::fromString(arguments[i + 2], Qt::ISODate);
            if (!o.first.isValid() || !o.second.isValid())
                return fail("--between takes two dates written YYYY-MM-DD");
            o.mode = RangeMode::Between;
            // This skips the two dates; the loop's increment then moves past the last of them.
            i += 2;
        } else if (a == "--months" && value(1)) {
            const std::optional<int> n = numberIn(arguments[++i], 1, 12);
            if (!n)
                return fail("--months takes a number from 1 to 12");
            o.n = *n;
            o.mode = RangeMode::Months;
        } else if (a == "--days" && value(1)) {
            const std::optional<int> n = numberIn(arguments[++i], 1, 365);
            if (!n)
                return fail("--days takes a number from 1 to 365");
            o.n = *n;
            o.mode = RangeMode::Days;
        } else if (a == "--log" || a == "--mailbox" || a == "--between" || a == "--months" || a == "--days") {
            return fail("Missing value for " + a.toStdString());
        } else {
            return fail("Unexpected argument: " + a.toStdString());
        }
    }
    return o;
}

// Strings of the log go out as UTF-8, one line each, without tabs that would shift the columns.
std::string cell(std::string_view bytes) {
    std::string text = displayText(bytes).toStdString();
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            c = ' ';
    return text;
}

// The day of a moment as YYYY-MM-DD: its calendar date alone, with no time zone to look up for
// each of the many points.
std::string isoDate(Moment moment) {
    const QDate date = dayOf(moment);
    // A year outside 1 to 9999, including year 0 of an invalid date, is left to Qt's ISO
    // formatting, since %04d would not write it in that form.
    if (date.year() < 1 || date.year() > 9999)
        return date.toString(Qt::ISODate).toStdString();
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return text;
}

std::string isoMinute(const QDateTime& moment) {
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

} // namespace

int runStatsReport(const QStringList& arguments, std::ostream& out, std::ostream& err, const Clock& clock) {
    const std::optional<Options> options = parse(arguments, err);
    if (!options)
        return 2;

    QString logFile = options->logFile;
    // The settings are read only when --log was not given.
    if (logFile.isEmpty()) {
        try {
            // Reading the settings can throw SettingsError; the run then reports it and exits with
            // 1.
            logFile = QString::fromStdString(SettingsStore().read(keys::LogFile));
        } catch (const SettingsError& e) {
            err << e.what() << "\n";
            return 1;
        }
        // What the general settings window puts in place of an empty name.
        if (logFile.trimmed().isEmpty())
            logFile = dataFile(QStringLiteral("logfile.txt"));
    }

    LogStatistics stats(clock);
    if (Status read = stats.readInLogFile(logFile); !read.ok()) {
        err << read.error() << "\n";
        return 1;
    }
    if (options->mailbox) {
        // A mailbox the log never names is only warned about; the selection is still made with
        // that name.
        if (stats.findMailbox(*options->mailbox) < 0)
            err << "warning: no check of the mailbox \"" << *options->mailbox << "\" in the log\n";
        stats.selectMailbox(*options->mailbox);
    }
    if (options->mode) {
        // The range is derived from the chosen mode, its dates or count, and today's date taken
        // from the injected clock.
        const DateRange range =
            computeStartEnd(*options->mode, options->first, options->second, options->n, clock.now().date());
        stats.setRange(range.start, range.end);
    }
    stats.fillInGrids();
    stats.PlotReadings();
    stats.RecomputePie();

    out << "# range\tMAILBOX-TEXT\tSTART\tEND\n"
        << cell(stats.selectionText()) << '\t' << isoMinute(stats.start()) << '\t' << isoMinute(stats.end()) << '\n';
    out << "# weekday\tchecks\tfound\tdeleted\n";
    for (size_t d = 0; d < 7; ++d)
        out << stats.dayName(static_cast<int>(d)).toStdString() << '\t' << stats.days().checks[d] << '\t'
            << stats.days().found[d] << '\t' << stats.days().deleted[d] << '\n';
    out << "# halfhour\tchecks\tfound\tdeleted\n";
    // The day is split into 48 half-hour slots, printed by their index.
    for (size_t s = 0; s < 48; ++s)
        out << s << '\t' << stats.halfHours().checks[s] << '\t' << stats.halfHours().found[s] << '\t'
            << stats.halfHours().deleted[s] << '\n';
    // The three day series share one printing loop through pointers into stats.
    const std::pair<const char*, const std::vector<DayPoint>*> byDay[] = {
        {"found", &stats.foundByDay()}, {"checks", &stats.checksByDay()}, {"deleted", &stats.deletedByDay()}};
    for (const auto& [name, points] : byDay) {
        out << "# " << name << " by day\tcount\n";
        for (const DayPoint& p : *points)
            out << isoDate(p.date) << '\t' << p.count << '\n';
    }
    const std::pair<const char*, const std::vector<RankedText>*> tops[] = {{"senders", &stats.topSenders()},
                                                                           {"domains", &stats.topDomains()}};
    for (const auto& [name, list] : tops) {
        out << "# top " << name << "\tcount\n";
        for (const RankedText& r : *list)
            out << cell(r.text) << '\t' << r.count << '\n';
    }
    out << "# pie\tnormal\tdeleted\n" << stats.pieNormal() << '\t' << stats.pieDeleted() << '\n';
    // The last section counts the rows read and the damaged log lines that were skipped.
    out << "# tables\ttraffic rows\tdeleted rows\tdamaged lines skipped\n"
        << stats.trafficRows().size() << '\t' << stats.deletedRows().size() << '\t' << stats.damagedLines() << '\n';
    return 0;
}

} // namespace veltrane
