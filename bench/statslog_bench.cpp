// The statistics of an activity log: a generated log of 1,000,000 records (checks of four
// mailboxes and deletion blocks, in time order over three years, about 87 MB) and one of 180,000
// records from the same generator (about 16 MB), as many as a year of heavy use writes (a check
// of three mailboxes every 10 minutes around the clock, some 50 spam a day), each read once and
// computed in full as the statistics window opens it; a recomputation after "Redraw" on the
// records in memory; and, side by side on the large file, awk counting only the checks per day of
// the week, the cheapest useful pass over the file.
//
//   build/bench/statslog_bench                            (the logs go to a temporary folder)
//   build/bench/statslog_bench --make-log FILE [RECORDS]  (writes a log alone, for whole-program
//   timing: /usr/bin/time -v build/src/app/veltrane-stats --log FILE >/dev/null)
//
// Figures on the build machine (2 cores, shared with other builds at a load average of 6 to 8,
// RelWithDebInfo, the logs in the page cache, Dec 2026), whole processes side by side, medians of
// 7 rounds, LANG=en_US.UTF-8, cpu = user + system (wall times are stretched by the load):
//   1,000,000 records, 83 MiB:  veltrane-stats 0.42 s cpu, 0.66 s wall, 32 MiB peak
//                               awk counting day names 0.37 s cpu, 0.59 s wall
//   180,000 records, 15 MiB:    veltrane-stats 0.07 s cpu, 0.13 s wall, 16 MiB peak
//                               awk counting day names 0.04 s cpu, 0.07 s wall
// 11 MiB of each peak is what any start of the program takes (an empty log). The reader this one
// replaced, with two threads and a cache of repeated lines, took 0.16 s cpu and 0.26 s wall on the
// large log. In process: BM_ReadAndComputeAll 406 ms cpu (573 ms wall), BM_ReadAndComputeAYear
// 48 ms cpu (53 ms wall), BM_RecomputeOneMailbox 8 ms.

#include "activity/logstatistics.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace veltrane {
namespace {

constexpr int Records = 1'000'000;
constexpr int YearOfHeavyUse = 180'000;
QString logPath, yearPath;

// A log as the program writes it in a United States English setting.
bool makeLog(const QString& path, int records) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const mailboxes[] = {"ann", "bob", "home", "work"};
    static const char* const servers[] = {"pop.isp.net", "mail.co.uk"};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::string out;
    out.reserve(1 << 22);
    unsigned seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFFFF;
    };
    QDate day(2023, 1, 1);
    int minute = 0;
    for (int r = 0; r < records; ++r) {
        minute += 1 + static_cast<int>(next() % 2);
        if (minute >= 24 * 60) {
            minute -= 24 * 60;
            day = day.addDays(1);
        }
        const int hour = minute / 60, min = minute % 60;
        char stamp[64];
        std::snprintf(stamp, sizeof stamp, "%s %d/%d/%d %d:%02d %s", days[day.dayOfWeek() % 7], day.month(), day.day(),
                      day.year(), hour % 12 == 0 ? 12 : hour % 12, min, hour < 12 ? "AM" : "PM");
        const unsigned box = next() % 4;
        char line[512];
        if (next() % 100 < 92) {
            std::snprintf(line, sizeof line, "MAIL CHECK %u msg(s) for \"%s\" on server %s at %s\r\n", next() % 25,
                          mailboxes[box], servers[box % 2], stamp);
        } else {
            const unsigned sender = next() % 5000;
            std::snprintf(line, sizeof line,
                          "DELETE SPAM on %s\r\n   Server:  %s Mailbox: %s\r\n   Subject: Offer number %u\r\n"
                          "   Sender:  Sales%u@Bulk%u.example\r\n   Size:    %u  Date: %d/%d/%d\r\n",
                          stamp, servers[box % 2], mailboxes[box], next() % 1000, sender, sender % 400,
                          1000 + next() % 50000, day.month(), day.day(), day.year());
        }
        out += line;
        if (out.size() > (1u << 22) - 1024) {
            file.write(out.data(), static_cast<qint64>(out.size()));
            out.clear();
        }
    }
    file.write(out.data(), static_cast<qint64>(out.size()));
    return file.error() == QFileDevice::NoError;
}

void computeAll(LogStatistics& stats) {
    stats.fillInGrids();
    stats.PlotReadings();
    stats.RecomputePie();
}

void BM_ReadAndComputeAll(benchmark::State& state) {
    const SystemClock clock;
    for (auto _ : state) {
        LogStatistics stats(clock);
        if (!stats.readInLogFile(logPath).ok())
            state.SkipWithError("log not read");
        computeAll(stats);
        benchmark::DoNotOptimize(stats.days());
    }
    state.SetBytesProcessed(state.iterations() * QFile(logPath).size());
}
BENCHMARK(BM_ReadAndComputeAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAndComputeAYear(benchmark::State& state) {
    const SystemClock clock;
    for (auto _ : state) {
        LogStatistics stats(clock);
        if (!stats.readInLogFile(yearPath).ok())
            state.SkipWithError("log not read");
        computeAll(stats);
        benchmark::DoNotOptimize(stats.days());
    }
    state.SetBytesProcessed(state.iterations() * QFile(yearPath).size());
}
BENCHMARK(BM_ReadAndComputeAYear)->Unit(benchmark::kMillisecond)->UseRealTime();

// "Redraw" after choosing a mailbox: the three computations on the records in memory.
void BM_RecomputeOneMailbox(benchmark::State& state) {
    const SystemClock clock;
    LogStatistics stats(clock);
    if (!stats.readInLogFile(logPath).ok())
        state.SkipWithError("log not read");
    int box = 0;
    for (auto _ : state) {
        stats.setSelection(1 + box++ % 4);
        computeAll(stats);
        benchmark::DoNotOptimize(stats.days());
    }
}
BENCHMARK(BM_RecomputeOneMailbox)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: awk counting the checks per day name (it reads the name the line carries, where
// the statistics read the date itself).
void BM_AwkWeekdayChecks(benchmark::State& state) {
    const std::string command =
        "awk '/MAIL CHECK /{n[$(NF-3)]++} END{for (d in n) print d, n[d]}' '" + logPath.toStdString() + "' >/dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("awk failed");
}
BENCHMARK(BM_AwkWeekdayChecks)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same count with the day of the week worked out from the date (Zeller's congruence), as the
// statistics do.
void BM_AwkWeekdayChecksFromDates(benchmark::State& state) {
    const std::string command =
        "awk '/MAIL CHECK /{split($(NF-2), d, \"/\"); m = d[1] + 0; q = d[2] + 0; y = d[3] + 0; "
        "if (m < 3) { m += 12; y-- } k = y % 100; j = int(y / 100); "
        "n[(q + int(13 * (m + 1) / 5) + k + int(k / 4) + int(j / 4) + 5 * j) % 7]++} "
        "END{for (w in n) print w, n[w]}' '" +
        logPath.toStdString() + "' >/dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("awk failed");
}
BENCHMARK(BM_AwkWeekdayChecksFromDates)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace veltrane

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--make-log")
        return veltrane::makeLog(QString::fromLocal8Bit(argv[2]), argc == 4 ? std::atoi(argv[3]) : veltrane::Records)
                   ? 0
                   : 1;
    QTemporaryDir dir;
    veltrane::logPath = dir.filePath("logfile.txt");
    veltrane::yearPath = dir.filePath("year.txt");
    if (!veltrane::makeLog(veltrane::logPath, veltrane::Records) ||
        !veltrane::makeLog(veltrane::yearPath, veltrane::YearOfHeavyUse))
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
