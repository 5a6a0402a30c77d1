// The known-spammer blacklist at the size public lists reach: loading and sorting a known.lst of
// 1,000,000 entries (addresses and domains, written in random order, so the sort has full work),
// and 100,000 sender lookups against it (one in ten an address on the list, one in ten at a listed
// domain, the rest unknown, each of those searched twice: address, then domain).
//
//   make bench      (or: build/bench/blacklist_bench)
//
// Targets: load and sort under 1 s, 100,000 lookups under 0.2 s, a load's memory under 3 times the
// file's size (peak_per_file_byte: what one load added to the process's peak, per byte of the file).
// Loading and sorting reads the file and sorts its records where they lie (no image involved);
// mapping is what every start after the first does: the sorted image beside the file, checked
// against the file byte for byte and mapped.
// On the 2-core build machine (RelWithDebInfo, load average 9 from four other builds):
//   load and sort 519 ms of CPU (2.8 s wall), map the image 9.9 ms of CPU (36 ms wall),
//   100,000 lookups 176 ms of CPU. Before the records were sorted in place: load and sort 0.74 s of CPU.
// The memory of a load is measured per process by bench/window_bench (peak_per_file_byte here is
// what this process's peak grew by, and the corpus built before it hides most of a load).

#include "rules/blacklist.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace veltrane {
namespace {

constexpr int EntryCount = 1000000;
constexpr int LookupCount = 100000;

std::string randomText(std::mt19937& rng, size_t minLength, size_t maxLength) {
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz._-";
    const size_t length = minLength + rng() % (maxLength - minLength + 1);
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += Letters[rng() % (sizeof(Letters) - 1)];
    return text;
}

struct Corpus {
    std::vector<std::string> addresses; // on the list
    std::vector<std::string> domains;   // on the list as lines of their own
    QTemporaryDir folder;
    QString path;
};

const Corpus& corpus() {
    static Corpus* c = [] {
        auto* corpus = new Corpus;
        std::mt19937 rng(4660);
        static const char* const Tlds[] = {".com", ".net", ".org", ".info", ".biz", ".ru", ".cn", ".de"};
        std::vector<std::string> domainPool;
        for (int i = 0; i < 150000; ++i)
            domainPool.push_back(randomText(rng, 4, 14) + Tlds[rng() % 8]);
        std::string file;
        for (int i = 0; i < EntryCount; ++i) {
            std::string entry;
            if (rng() % 10 < 7) {
                entry = randomText(rng, 3, 14) + "@" + domainPool[rng() % domainPool.size()];
                if (rng() % 8 == 0)
                    entry[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(entry[0])));
                corpus->addresses.push_back(entry);
            } else {
                entry = randomText(rng, 4, 16) + Tlds[rng() % 8];
                corpus->domains.push_back(entry);
            }
            file += entry;
            file += "\r\n";
        }
        corpus->path = corpus->folder.filePath("known.lst");
        std::ofstream(corpus->path.toStdString(), std::ios::binary) << file;
        return corpus;
    }();
    return *c;
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_LoadAndSortKnownList(benchmark::State& state) {
    const Corpus& c = corpus();
    const long before = peakKilobytes();
    for (auto _ : state) {
        lbKnown list;
        // Read and sorted, as when there is no image or the file changed.
        if (!list.readFile(c.path).ok() || list.count() != static_cast<size_t>(EntryCount))
            state.SkipWithError("known.lst did not load");
        benchmark::DoNotOptimize(list.count());
    }
    state.counters["entries"] = EntryCount;
    // The most memory one load took at once, as a multiple of the file's size.
    state.counters["peak_per_file_byte"] =
        static_cast<double>(peakKilobytes() - before) * 1024 / static_cast<double>(QFileInfo(c.path).size());
}
BENCHMARK(BM_LoadAndSortKnownList)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every start after the first: the sorted image beside the file, checked against the file and mapped.
void BM_MapKnownListImage(benchmark::State& state) {
    const Corpus& c = corpus();
    {
        lbKnown made;
        if (!LoadUpKnownList(made, c.path).ok())
            state.SkipWithError("known.lst did not load");
    }
    for (auto _ : state) {
        lbKnown list;
        if (!list.mapImage(KnownListImagePath(c.path), c.path) || list.count() != static_cast<size_t>(EntryCount))
            state.SkipWithError("the image was not used");
        benchmark::DoNotOptimize(list.count());
    }
}
BENCHMARK(BM_MapKnownListImage)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_KnownListLookups(benchmark::State& state) {
    const Corpus& c = corpus();
    lbKnown list;
    if (!LoadUpKnownList(list, c.path).ok())
        state.SkipWithError("known.lst did not load");
    std::mt19937 rng(1);
    std::vector<std::string> senders;
    for (int i = 0; i < LookupCount; ++i) {
        const unsigned kind = rng() % 10;
        if (kind == 0)
            senders.push_back(c.addresses[rng() % c.addresses.size()]);
        else if (kind == 1)
            senders.push_back(randomText(rng, 3, 12) + "@" + c.domains[rng() % c.domains.size()]);
        else
            senders.push_back(randomText(rng, 3, 12) + "@" + randomText(rng, 4, 14) + ".com");
    }
    size_t found = 0;
    for (auto _ : state) {
        found = 0;
        for (const std::string& sender : senders)
            found += isInKnownList(list, sender).has_value();
        benchmark::DoNotOptimize(found);
    }
    state.counters["lookups"] = LookupCount;
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_KnownListLookups)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace veltrane

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
