// The log line reader: the records of a log as the check list reads them, and the statistics
// read from the same file, with every figure the statistics window draws.
#include "activity/logdates.h"
#include "activity/logreader.h"
#include "activity/logstatistics.h"
#include "fuzzsupport.h"

#include <QBuffer>

// Reads the input as an activity log in two ways: parseLog through an in-memory buffer, and
// LogStatistics from a scratch file. The date and time of each parsed record are read in the
// default locale. The statistics then fill their grids, plots and pie for at most three mailboxes,
// and give the text of every column. The results are discarded.
VELTRANE_FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace veltrane;
    const std::string_view input = fuzz::text(data, size);
    // A fixed clock keeps every result independent of when the run happens.
    const FixedClock clock(QDateTime(QDate(2026, 12, 12), QTime(12, 0)));

    QByteArray bytes(input.data(), static_cast<qsizetype>(input.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const ParsedLog log = parseLog(buffer, clock);

    // The year passed matches the clock's year.
    const LogDateReader dates{QLocale()};
    for (const CheckRecord& check : log.checks) {
        (void)dates.date(check.date, 2026, check.mailbox);
        (void)dates.time(check.time);
    }
    for (const DeletionRecord& deletion : log.deletions) {
        (void)dates.date(deletion.date, 2026, deletion.sender);
        (void)dates.time(deletion.time);
    }

    LogStatistics stats(clock);
    // The statistics read only from a path, so the input is first written to a scratch file; the
    // grids are worked only if that read succeeds.
    if (stats.readInLogFile(fuzz::scratchFile(QStringLiteral("logfile.txt"), input)).ok()) {
        stats.setRange(QDateTime(QDate(1998, 1, 1), QTime()), clock.now());
        // At most three mailboxes keep the work for each input bounded.
        for (int i = 0; i < static_cast<int>(stats.mailboxList().size()) && i < 3; ++i) {
            stats.setSelection(i);
            stats.fillInGrids();
            stats.PlotReadings();
            stats.RecomputePie();
        }
        for (const StoredCheck& check : stats.checks())
            for (const auto column : {LogStatistics::CheckColumn::Date, LogStatistics::CheckColumn::Time,
                                      LogStatistics::CheckColumn::Server, LogStatistics::CheckColumn::Mailbox,
                                      LogStatistics::CheckColumn::Count})
                (void)stats.text(check, column);
        for (const StoredDeletion& deletion : stats.deletions())
            for (const auto column : {LogStatistics::DeletionColumn::Date, LogStatistics::DeletionColumn::Sender,
                                      LogStatistics::DeletionColumn::Domain, LogStatistics::DeletionColumn::Size})
                (void)stats.text(deletion, column);
    }
    return 0;
}
