/*
 * Checks that each file the program writes keeps its old bytes when a small file system fills up
 * during the write, and that the reported failure names the file and says "No space left on
 * device". The parameterized test runs every WrittenFiles row against a test::FullDisk. It writes
 * the old files, fills the disk and tries the row's write, then makes room and expects the same
 * write to succeed and change the file. Separate tests cover the terminal check (its lock file and
 * an unsaved rule file), the settings store under XDG_CONFIG_HOME, and the window's status bar and
 * message box.
 */
#include "activity/activitylog.h"
#include "app/headlesscheck.h"
#include "base/atomicfile.h"
#include "mail/mailfixture.h"
#include "mail/servermemory.h"
#include "rules/blacklist.h"
#include "rules/rulebook.h"
#include "servers/pop3/dovecotserver.h"
#include "settings/generalsettings.h"
#include "settings/mailboxaccounts.h"
#include "settings/settingsstore.h"
#include "settings/storedaccounts.h"
#include "settings/tempconfighome.h"
#include "settings/textcipher.h"
#include "support/fulldisk.h"
#include "support/tempfolder.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace veltrane {
namespace {

// Skips instead of failing when no small file system could be mounted. The body is a bare if, so
// GTEST_SKIP returns from the test that uses the macro.
#define MOUNT_OR_SKIP(disk)                                                                                            \
    if (!(disk).mounted())                                                                                             \
    GTEST_SKIP() << "No small file system to fill up: " << (disk).why()

// One file the program writes, with the write that replaces it: `write` runs on the full disk
// and returns the failure it reports (empty: it reported none).
struct WrittenFile {
    // Also the file looked for in the failure text, and, with dots turned to underscores, the
    // suffix of the test name.
    const char* name;
    std::function<std::string(const QString& folder)> write;
};

// One rule in each of the four rule lists. Every row starts from this book, so a one-cell change
// leaves all files but one identical to what writeOldFiles saved.
RuleBook savedBook() {
    RuleBook book;
    book.subject.addRule({"", "free", "Contains", "No", "Yes", "0"});
    book.header.addRule({"", "X-Mailer: bulk", "Contains", "No", "Yes", "0"});
    book.sender.addRule({"", "prize@spam.example", "E-mail address", "Contains", "Yes", "0"});
    book.exceptions.addRule({"friend@home.example", "Sender", "Contains", "No", "0", "", "3"});
    return book;
}

// The rule files: the book saved with one change that touches only the file of the row.
std::string saveBookWith(const QString& folder, const std::function<void(RuleBook&)>& change) {
    RuleBook book = savedBook();
    change(book);
    bool writeFailed = false;
    // Only a failure flagged as a write failure is returned. Any other error gives an empty
    // string, which the test then rejects because it lacks the file name.
    const Status saved = Savesettings(book, folder, &writeFailed);
    return writeFailed ? saved.error() : std::string();
}

// The member pointer picks the list. Each list holds one row, so rowCount() - 1 is 0, and the hits
// cell of that row becomes "1", which touches only that list's file.
std::string bumpHits(RuleList RuleBook::*list, const QString& folder) {
    return saveBookWith(folder, [list](RuleBook& book) {
        RuleList& rules = book.*list;
        rules.setCell(rules.hitsColumn(), rules.rowCount() - 1, "1");
    });
}

// Each lambda turns its writer's way of reporting into a string: a Status, takeSaveFailure(), or
// the activity log's failure handler.
const WrittenFile WrittenFiles[] = {
    {"subj.lst", [](const QString& f) { return bumpHits(&RuleBook::subject, f); }},
    {"header.lst", [](const QString& f) { return bumpHits(&RuleBook::header, f); }},
    {"from.lst", [](const QString& f) { return bumpHits(&RuleBook::sender, f); }},
    {"except.lst", [](const QString& f) { return bumpHits(&RuleBook::exceptions, f); }},
    {"veltrane.ini",
     [](const QString& f) { return saveBookWith(f, [](RuleBook& book) { book.options.unknownDomains = "7"; }); }},
    {"known.lst",
     [](const QString& f) {
         lbKnown list;
         KnownListEditor editor(list, f + "/known.lst");
         editor.text = "spammer@spam.example\nother@spam.example";
         const Status saved = editor.save();
         // Empty on success, as the test expects once room is made again.
         return saved.ok() ? std::string() : saved.error();
     }},
    {"pop3servers.txt",
     [](const QString& f) {
         ServerMemory memory(f + "/pop3servers.txt");
         // An empty KnownServer differs from the flags writeOldFiles stored, so with room the file
         // really changes.
         memory.remember(ParseServer("pop.example", 110), KnownServer{});
         return memory.takeSaveFailure();
     }},
    {"logfile.txt",
     [](const QString& f) {
         ActivityLog log([f] { return f + "/logfile.txt"; });
         std::string told;
         // told stays empty if the log reports nothing, which the test reads as no failure.
         log.setFailureHandler([&told](const std::string& text) { told = text; });
         log.WriteMailCheck(3, "joe", "pop.example");
         return told;
     }},
};

// What each file holds before the disk fills up.
void writeOldFiles(const QString& folder) {
    ASSERT_TRUE(Savesettings(savedBook(), folder).ok());
    ASSERT_TRUE(writeFileAtomically(folder + "/known.lst", "spammer@spam.example\r\n").ok());
    ServerMemory memory(folder + "/pop3servers.txt");
    // The flags are set here so the later remember with an empty KnownServer writes different
    // content.
    memory.remember(ParseServer("pop.example", 110), {{.stls = true, .pipelining = true, .uidl = true}});
    ASSERT_TRUE(memory.takeSaveFailure().empty());
    // Most of a page: the next record fits only in part, and that part must not stay.
    ASSERT_TRUE(writeFileAtomically(folder + "/logfile.txt", std::string(4070, 'L')).ok());
}

class FullDiskFile : public ::testing::TestWithParam<WrittenFile> {};

// Snapshots the file and the folder listing, fills the disk, expects a reported failure with the
// content and listing unchanged, then makes room and expects the same write to go through.
TEST_P(FullDiskFile, KeepsItsOldContentAndTheFailureIsReported) {
    test::FullDisk disk;
    MOUNT_OR_SKIP(disk);
    const QString folder = disk.path();
    writeOldFiles(folder);
    const QString path = folder + "/" + GetParam().name;
    const std::optional<std::string> before = readWholeFile(path);
    ASSERT_TRUE(before);
    // Taken before the disk is filled, so the listing does not yet include the filler file.
    const QStringList files = QDir(folder).entryList(QDir::Files);

    disk.fill();
    const std::string failure = GetParam().write(folder);
    EXPECT_NE(failure.find(GetParam().name), std::string::npos) << failure;
    EXPECT_NE(failure.find("No space left on device"), std::string::npos) << failure;
    EXPECT_TRUE(readWholeFile(path) == before) << "the file changed";
    QStringList left = QDir(folder).entryList(QDir::Files);
    // The file that takes up the space is named filler; it is removed so only files the program
    // made or left are compared.
    left.removeAll("filler");
    EXPECT_EQ(left, files); // no temporary file left behind

    // With room again, the same write goes through.
    disk.makeRoom();
    EXPECT_EQ(GetParam().write(folder), "");
    EXPECT_NE(readWholeFile(path), before);
}

// Test names must be letters, digits and underscores, so "subj.lst" becomes subj_lst.
INSTANTIATE_TEST_SUITE_P(EachFileTheProgramWrites, FullDiskFile, ::testing::ValuesIn(WrittenFiles),
                         [](const auto& row) {
                             std::string name = row.param.name;
                             for (char& c : name)
                                 if (c == '.')
                                     c = '_';
                             return name;
                         });

// Runs the check twice: once with no room at all, once with room for the lock file only. Both runs
// must exit with 1.
TEST(FullDiskCheck, SaysWhatWasNotSavedAndExitsWithOne) {
    test::FullDisk disk;
    MOUNT_OR_SKIP(disk);
    test::TempConfigHome config;
    test::TempDataFolder data;
    // Puts only the data folder on the full disk; the configuration stays in TempConfigHome.
    qputenv("VELTRANE_HOME", disk.path().toUtf8());
    test::DovecotServer dovecot;
    dovecot.addUser("alice", "secret");
    ASSERT_TRUE(dovecot.start()) << dovecot.error();
    dovecot.addMessage("alice", "From: prize@spam.example\r\nSubject: Free money\r\n\r\nBuy\r\n");
    MailboxAccounts accounts;
    TextCipher cipher{std::string(PasswordKey)};
    test::storeAccounts(accounts, cipher, {{dovecot.address(), "alice", "secret"}});
    const QString subj = disk.path() + "/subj.lst";
    // Valid=0 keeps the run away from DNS, as in the headless tests.
    ASSERT_TRUE(writeFileAtomically(disk.path() + "/veltrane.ini", "[Known]\r\nValid=0\r\n").ok());
    // A subject rule matching "free", so the one message is marked and its hits must be saved.
    ASSERT_TRUE(writeFileAtomically(subj, "6,2\r\n1,1,Contains\r\n2,1,free\r\n3,1,No\r\n4,1,Yes\r\n5,1,0\r\n").ok());
    const std::optional<std::string> before = readWholeFile(subj);

    // Not even the lock file has room: the run does nothing and says why.
    disk.fill();
    std::ostringstream out, err;
    EXPECT_EQ(runHeadlessCheck({"veltrane-check"}, out, err), 1);
    EXPECT_EQ(err.str(), "The data folder " + disk.path().toStdString() +
                             " cannot be locked for this run: its lock file veltrane.lock cannot be written (is the "
                             "disk full?)\n");
    EXPECT_EQ(out.str(), "");

    // Room for the lock file alone: the check runs, and what it could not save is told.
    disk.makeRoom();
    disk.fill(1);
    out.str("");
    err.str("");
    EXPECT_EQ(runHeadlessCheck({"veltrane-check"}, out, err), 1);
    // The check itself still completes and marks the message even though saving fails.
    EXPECT_NE(out.str().find("Message Total: 1 Number Marked: 1"), std::string::npos) << out.str();
    EXPECT_NE(err.str().find("Not saved: Cannot write " + subj.toStdString() + ": No space left on device"),
              std::string::npos)
        << err.str();
    // The hits update could not be written, and the old rule file is left intact.
    EXPECT_EQ(readWholeFile(subj), before);
}

// The settings and mailboxes, on a full disk where the user keeps the configuration.
TEST(FullDiskSettings, TheStoreKeepsItsOldContentAndTheFailureIsReported) {
    test::FullDisk disk;
    MOUNT_OR_SKIP(disk);
    test::TempConfigHome config;
    qputenv("XDG_CONFIG_HOME", disk.path().toUtf8());
    MailboxAccounts accounts;
    TextCipher cipher{std::string(PasswordKey)};
    // Stores an account first so the store exists and is not empty before the disk fills.
    test::storeAccounts(accounts, cipher, {{"pop.example", "alice", "secret"}});
    GeneralSettings settings;
    ASSERT_TRUE(ReadGeneralSettings(settings).ok());
    const QString store = settingsLocation();
    ASSERT_TRUE(store.startsWith(disk.path())) << store.toStdString();
    const std::optional<std::string> before = readWholeFile(store);
    ASSERT_TRUE(before && !before->empty());

    disk.fill();
    settings.count = "12345";
    // A 5000-character value makes the new content larger than the old, so the save needs space it
    // cannot get.
    settings.mailer = QString(5000, QChar('m'));
    EXPECT_FALSE(SaveGeneralSettings(settings).ok());
    EXPECT_TRUE(readWholeFile(store) == before) << "the store changed";
}

using FullDiskWindow = test::MailFixture;

// Uses the window model of MailFixture. The data folder itself is the full disk, so the hits
// update after each list click cannot be saved.
TEST_F(FullDiskWindow, TellsInTheStatusBarAndOnceInABoxUntilSavingWorksAgain) {
    test::FullDisk disk(data.path());
    MOUNT_OR_SKIP(disk);
    ASSERT_TRUE(Savesettings(rules, data.path()).ok());
    const std::optional<std::string> before = readWholeFile(data.file("subj.lst"));
    disk.fill();

    const std::string failure = "Cannot write " + data.file("subj.lst").toStdString() + ": No space left on device";
    // Two checks with the same failure. The box count must stay at one after both, while the
    // status bar repeats the failure each time.
    for (int check = 1; check <= 2; ++check) {
        ASSERT_TRUE(model.btListClick());
        // rfind with position 0 is a prefix test: the status starts with the summary, and the
        // failure follows the " - ".
        EXPECT_EQ(view.status.rfind("Message Total: 3 Number Marked: 1 - ", 0), 0u) << view.status;
        EXPECT_NE(view.status.find(failure), std::string::npos) << view.status;
        // The same failure again gets no second box.
        ASSERT_EQ(view.boxes.shown.size(), 1u) << "check " << check;
        EXPECT_NE(view.boxes.shown[0].text.find("Your data could not be saved:\n" + failure), std::string::npos)
            << view.boxes.shown[0].text;
        EXPECT_TRUE(readWholeFile(data.file("subj.lst")) == before);
        EXPECT_NE(std::find(model.saveFailures().begin(), model.saveFailures().end(), failure),
                  model.saveFailures().end());
    }

    // With room, the next check saves, drops the failure from the status bar, opens no new box and
    // clears saveFailures.
    disk.makeRoom();
    ASSERT_TRUE(model.btListClick());
    EXPECT_EQ(view.status, "Message Total: 3 Number Marked: 1");
    EXPECT_EQ(view.boxes.shown.size(), 1u);
    EXPECT_TRUE(model.saveFailures().empty());
    // The hits the full disk held back are now in subj.lst.
    EXPECT_NE(data.read("subj.lst").find("5,1,"), std::string::npos);
}

} // namespace
} // namespace veltrane
