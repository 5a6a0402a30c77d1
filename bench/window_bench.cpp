// The main window where a user feels its speed, offscreen against a real Dovecot on loopback:
//   - fill:     "Check e-mail" to a filled list of 10,000 and of 50,000 messages, paired run by run
//               with the whole veltrane-check process listing the same mailbox ("ratio": window
//               over checker, the median of the pairs);
//   - sort:     the filled 50,000 rows by date and by subject, as a click on the heading does;
//   - start-up: the window built and shown with a known.lst of 1,000,000 lines (its sorted image
//               made by an earlier start) against an empty data folder, paired;
//   - checker:  veltrane-check on 1,000 messages with that known.lst against none, paired;
//   - memory:   the checker's peak with a known.lst of 3,000,000 short entries, less its peak without
//               one, per byte of the file: the first run (reads, sorts and writes the image) and the
//               next (maps it).
//
//   build/bench/window_bench [pairs [memory|fill|start-up|checker]]     (3 pairs, all figures: some minutes)
//   build/bench/window_bench 9 start-up                                 (the start-up figure alone)
//
// Figures on the development machine (2 cores shared with four other builds, load average 8 to 9,
// RelWithDebInfo, Debian 12, Qt 6.4, Dovecot 2.3.19), medians of 3 pairs; the last full run, and in
// brackets an earlier one of the same code but for the sort proxy's cached source:
//   fill 10,000: window 1.28 s, checker 1.83 s, ratio 0.70 (pairs 0.33, 0.76, 0.70)   [0.99]
//   fill 50,000: window 4.52 s, checker 4.53 s, ratio 1.04 (pairs 0.45, 1.04, 1.10)   [0.75]
//   sort 50,000 rows after the fill: by date 0.07 s, by subject 0.20 s                [0.20, 0.51]
//     `window_bench 1 sort` (the same rows without the server, three runs): by date 0.18 to 0.21 s
//     (0.07 to 0.08 s of CPU), by subject 0.18 to 0.25 s (0.07 to 0.12 s of CPU)
//   start-up to the window, 1,000,000-line blacklist against none: ratio 1.00          [1.15]
//   veltrane-check, 1,000 messages, 1,000,000-line blacklist against none: ratio 1.22  [1.33]
//   memory, 3,000,000 short entries (28 MB file): 2.18 times the file, later runs (mapped) and the
//     first (read, sorted, image written) alike                                         [2.18]
// Two runs on a quiet machine (the same 2 cores, no other work, load average under 1):
//   fill 10,000: ratio 0.80, 0.87; fill 50,000: 0.93, 0.93 (window 1.48 s, checker 1.59 s)
//   sort by date 0.046 / 0.049 s, by subject 0.079 / 0.075 s
//   start-up 1.17, 1.19; checker 1.22, 1.18; memory 2.18
// Another quiet machine, 3 full runs: fill 10,000 1.07, 0.84, 0.64; fill 50,000 0.81, 0.90, 0.72;
// sort by date 0.05 to 0.09 s, by subject 0.10 to 0.16 s; checker 1.23, 1.20, 1.25; memory 2.18;
// start-up 1.32, 1.55, 0.94 with 3 pairs, and with 9 pairs 1.19, 0.99, 1.03, 1.20, 1.16, 1.14
// (8 to 9 ms against 6 to 8 ms: the window comes up before the list is read).
// The first pair of each fill is the checker's first contact with the server, slower by itself.
// Before the change (same machine, from the issue): fill 50,000 5.54 times the checker, 10,000
// 1.59; sort 5.8 s by date, 2.4 s by subject; start-up 5.7 times; checker 9.9 times; memory 10 times.

#include "headlesschecker.h"
#include "rules/blacklist.h"
#include "rules/rulebook.h"
#include "servers/pop3/dovecotserver.h"
#include "settings/generalsettings.h"
#include "settings/mailboxaccounts.h"
#include "settings/recordingmessageboxes.h"
#include "settings/settingskeys.h"
#include "settings/settingsstore.h"
#include "settings/tempconfighome.h"
#include "settings/textcipher.h"
#include "support/tempfolder.h"
#include "ui/messagelistmodel.h"
#include "ui/messagelistview.h"
#include "ui/optRetrieve.h"
#include "ui/rmmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace veltrane;

namespace {

const char* const Subjects[] = {"Your invoice",   "Meeting notes",  "re: lunch", "WIN a cruise",
                                "Weekly digest",  "Password reset", "hello",     "Quarterly report",
                                "Zebra crossing", "ÄRGER im Büro"};

std::string message(int i, std::mt19937& rng) {
    const std::string n = std::to_string(i);
    const int day = 1 + static_cast<int>(rng() % 28);
    const int hour = static_cast<int>(rng() % 24);
    return "Return-Path: <sender" + n + "@example.org>\r\nFrom: \"Sender " + n + "\" <sender" + n +
           "@example.org>\r\nTo: joe@example.com\r\nSubject: " + Subjects[rng() % 10] + " " + n +
           "\r\nDate: " + std::to_string(day) + " Nov 2026 " + (hour < 10 ? "0" : "") + std::to_string(hour) + ":" +
           std::to_string(10 + rng() % 50) + ":00 +0100\r\nMessage-ID: <" + n +
           ".bench@example.org>\r\n\r\nBody of message " + n + "\r\n";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The window in settings and data folders of its own.
class Window {
public:
    Window(int port, const std::string& user) {
        rules.options.domainCheckOn = false;
        // As after a first start: the cipher mark written, mailbox 1 the one to check.
        SettingsStore store;
        store.write(keys::Version161, keys::CurrentCipherMark);
        accounts.account(1) = MailboxAccount{"127.0.0.1:" + std::to_string(port), user, "secret"};
        if (!store.close().ok() || !saveServerSettings(accounts, cipher).ok())
            fprintf(stderr, "the settings could not be written\n");
    }
    test::TempDataFolder& dataFolder() { return data; }
    // Seconds from nothing to the window shown and idle.
    double open() {
        QElapsedTimer clock;
        clock.start();
        window = std::make_unique<TfrmMain>(TfrmMain::Parts{rules, settings, accounts, clockSource, boxes}, nullptr,
                                            TfrmMain::Options{});
        progress = std::make_unique<TfrmRetrieving>(window.get());
        window->setProgressWindow(progress.get());
        window->model().setPlainWarningHandler([](const std::string&) {});
        window->show();
        QCoreApplication::processEvents();
        return static_cast<double>(clock.nsecsElapsed()) / 1e9;
    }
    // Seconds from the click to every row in the list.
    double fill(int expected) {
        QElapsedTimer clock;
        clock.start();
        window->btList->click();
        while (window->ListView1->model()->rowCount() < expected && clock.elapsed() < 600000)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (window->ListView1->model()->rowCount() != expected) {
            fprintf(stderr, "the window listed %d of %d\n", window->ListView1->model()->rowCount(), expected);
            return -1;
        }
        return seconds;
    }
    double sortBy(int column) {
        QElapsedTimer clock;
        clock.start();
        window->ListView1->sortByColumn(column, Qt::AscendingOrder);
        QCoreApplication::processEvents();
        return static_cast<double>(clock.nsecsElapsed()) / 1e9;
    }
    void close() {
        progress.reset();
        window.reset();
    }
    ~Window() { close(); }

private:
    test::TempConfigHome config;
    test::TempDataFolder data;
    RuleBook rules;
    GeneralSettings settings;
    MailboxAccounts accounts;
    TextCipher cipher{std::string(PasswordKey)};
    FixedClock clockSource{QDateTime(QDate(2026, 12, 11), QTime(9, 30))};
    test::RecordingMessageBoxes boxes;
    std::unique_ptr<TfrmMain> window;
    std::unique_ptr<TfrmRetrieving> progress;
};

std::string blacklistText(int lines, bool shortEntries) {
    std::mt19937 rng(4660);
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    for (int i = 0; i < lines; ++i) {
        const size_t length = shortEntries ? 3 + rng() % 4 : 6 + rng() % 12;
        for (size_t c = 0; c < length; ++c)
            text += Letters[rng() % 36];
        text += shortEntries ? ".io\r\n" : "@" + std::to_string(rng() % 150000) + "spam.example\r\n";
    }
    return text;
}

void writeFile(const QString& path, const std::string& bytes) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

long childPeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pairs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const bool only = argc > 2; // a second argument: only the figures whose line starts with it
    const auto wanted = [&](const char* figure) { return !only || QByteArray(figure).startsWith(argv[2]); };

    if (only && QByteArray("sort").startsWith(argv[2])) {
        // The rows of a 50,000-message check without the server: the list as the window shows it.
        std::vector<MessageEntry> entries;
        std::mt19937 rng(1);
        for (int i = 1; i <= 50000; ++i) {
            HeaderLines headers;
            const std::string text = message(i, rng);
            for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos && end > start;
                 start = end + 2)
                headers.push_back(text.substr(start, end - start));
            MessageInfo info;
            info.headerLines = headers;
            info.size = 1000 + i;
            entries.push_back(FillEntry(info));
        }
        MessageListModel list(entries);
        MessageListSorter sorted;
        sorted.setSourceModel(&list);
        MessageListView view;
        view.setModel(&sorted);
        view.setUniformRowHeights(true);
        view.setSortingEnabled(true);
        view.resize(800, 600);
        view.show();
        QCoreApplication::processEvents();
        for (const auto& [name, column] :
             {std::pair{"date", MessageListModel::Date}, std::pair{"subject", MessageListModel::Subject},
              std::pair{"date, again", MessageListModel::Date}}) {
            QElapsedTimer clock;
            clock.start();
            const std::clock_t cpu = std::clock();
            view.sortByColumn(column, Qt::AscendingOrder);
            QCoreApplication::processEvents();
            printf("sort 50,000 rows by %s: %.3f s, %.3f s of CPU\n", name,
                   static_cast<double>(clock.nsecsElapsed()) / 1e9,
                   static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC);
        }
        return 0;
    }

    // The memory first: a child's peak is the largest of all children waited for so far.
    test::DovecotServer dovecot;
    for (const char* user : {"small", "ten", "fifty"})
        dovecot.addUser(user, "secret");
    std::mt19937 rng(1);
    for (int i = 1; i <= 50000; ++i) {
        const std::string text = message(i, rng);
        if (i <= 1000)
            dovecot.addMessage("small", text);
        if (i <= 10000)
            dovecot.addMessage("ten", text);
        dovecot.addMessage("fifty", text);
    }
    if (!dovecot.start()) {
        fprintf(stderr, "Dovecot did not start: %s\n", dovecot.error().c_str());
        return 1;
    }
    if (wanted("memory")) {
        HeadlessChecker bare(dovecot.port(), "small"), listed(dovecot.port(), "small");
        const std::string text = blacklistText(3000000, true);
        writeFile(listed.file("known.lst"), text);
        const double fileBytes = static_cast<double>(text.size());
        if (bare.timedRun(1000) < 0)
            return 1;
        const long without = childPeakKilobytes();
        {
            lbKnown made; // as an earlier run would have made it
            if (!LoadUpKnownList(made, listed.file("known.lst")).ok() || made.count() != 3000000u)
                return 1;
        }
        if (listed.timedRun(1000) < 0)
            return 1;
        const long mapped = childPeakKilobytes();
        QFile::remove(KnownListImagePath(listed.file("known.lst")));
        if (listed.timedRun(1000) < 0)
            return 1;
        const long first = childPeakKilobytes();
        printf("memory, 3,000,000 short entries (%.0f MB): checker peak beyond one without a list, per byte of the "
               "file: first run %.2f, later runs %.2f\n",
               fileBytes / 1e6, static_cast<double>(first - without) * 1024 / fileBytes,
               static_cast<double>(mapped - without) * 1024 / fileBytes);
    }

    if (wanted("fill"))
        for (const auto& [user, count] : {std::pair{"ten", 10000}, std::pair{"fifty", 50000}}) {
            std::vector<double> ratios, windows, checkers, byDate, bySubject;
            for (int pair = 0; pair < pairs; ++pair) {
                HeadlessChecker checker(dovecot.port(), user);
                const double checked = checker.timedRun(count);
                Window window(dovecot.port(), user);
                window.open();
                const double filled = window.fill(count);
                if (checked < 0 || filled < 0)
                    return 1;
                checkers.push_back(checked);
                windows.push_back(filled);
                ratios.push_back(filled / checked);
                if (count == 50000) {
                    byDate.push_back(window.sortBy(MessageListModel::Date));
                    bySubject.push_back(window.sortBy(MessageListModel::Subject));
                }
            }
            printf("fill %d: window %.2f s, checker %.2f s, ratio %.2f (pairs:", count, median(windows),
                   median(checkers), median(ratios));
            for (double r : ratios)
                printf(" %.2f", r);
            printf(")\n");
            if (!byDate.empty())
                printf("sort 50,000 rows: by date %.3f s, by subject %.3f s\n", median(byDate), median(bySubject));
        }

    const std::string million = blacklistText(1000000, false);
    if (wanted("start-up")) {
        std::vector<double> ratios, bares, listeds;
        for (int pair = 0; pair < pairs; ++pair) {
            // One window at a time: each sets the folders of the whole process while it lives.
            double bare = 0, withList = 0;
            {
                Window empty(dovecot.port(), "small");
                bare = empty.open();
            }
            {
                Window listed(dovecot.port(), "small");
                writeFile(listed.dataFolder().file("known.lst"), million);
                {
                    lbKnown made; // the earlier start that made the image
                    (void)LoadUpKnownList(made, listed.dataFolder().file("known.lst"));
                }
                withList = listed.open();
            }
            ratios.push_back(withList / bare);
            bares.push_back(bare);
            listeds.push_back(withList);
        }
        // A start takes under 10 ms here, so one stray pause moves a median of 3 pairs: measure it with 9.
        printf("start-up to the window, 1,000,000-line blacklist against none: ratio %.2f (%.0f ms against %.0f ms)\n",
               median(ratios), median(listeds) * 1000, median(bares) * 1000);
    }
    if (wanted("checker")) {
        std::vector<double> ratios;
        HeadlessChecker bare(dovecot.port(), "small"), listed(dovecot.port(), "small");
        writeFile(listed.file("known.lst"), million);
        (void)listed.timedRun(1000); // makes the image
        for (int pair = 0; pair < pairs; ++pair) {
            const double without = bare.timedRun(1000);
            const double with = listed.timedRun(1000);
            if (without < 0 || with < 0)
                return 1;
            ratios.push_back(with / without);
        }
        printf("veltrane-check, 1,000 messages, 1,000,000-line blacklist against none: ratio %.2f\n", median(ratios));
    }
    return 0;
}
