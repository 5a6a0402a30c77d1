/*
 * Tests for DeletedMailFolder and for tidyDataFolderAtStart. store writes one copy into the
 * folder, named from the time, the mailbox and the unique id. list reads the copies back as
 * DeletedCopy records, taking sender and subject from the stored header. confirm, expire, remove
 * and removeUnfinishedWrites then manage those files. Each fixture test gets a fresh temporary
 * data folder and a fixed time, so every stored name starts with "20261211-093005".
 */
#include "base/datafolder.h"
#include "mail/deletedmail.h"
#include "mail/stalefiles.h"
#include "settings/generalsettings.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane {
namespace {

// Has CRLF headers, a blank line and a body line starting with a dot; the whole-copy test checks
// the stored file matches these bytes exactly, dot line included.
const std::string Message = "From: Prize <prize@spam.example>\r\nSubject: You WIN\r\n"
                            "Date: Tue, 9 Mar 1999 10:20:30 +0100\r\n\r\nbody\r\n.line\r\n";

// Returns an empty string when the file cannot be opened, so a failed open shows up as a mismatch
// in the comparison.
std::string readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The folder is only named here, not created; the last test shows that store has to create it, and
// fails when it cannot.
class DeletedMailTest : public ::testing::Test {
protected:
    test::TempDataFolder data;
    DeletedMailFolder folder{data.file("deleted")};
    QDateTime when{QDate(2026, 12, 11), QTime(9, 30, 5)};
};

TEST_F(DeletedMailTest, StoresAWholeCopyAndListsWhatTheWindowShows) {
    QString path;
    // The size 1234 is passed with the complete flag set, yet list reports Message.size(): for a
    // whole copy the size comes from the stored bytes.
    ASSERT_TRUE(folder.store(when, "alice@pop.example", "UID-17", Message, true, 1234, &path).ok());
    EXPECT_EQ(QFileInfo(path).fileName(), "20261211-093005_alice@pop.example_UID-17.eml");
    EXPECT_EQ(data.read("deleted/20261211-093005_alice@pop.example_UID-17.eml"), Message);
    // Group and other must have no read bit on the stored copy.
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

    const std::vector<DeletedCopy> copies = folder.list();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].deleted, when);
    EXPECT_EQ(copies[0].mailbox, "alice@pop.example");
    EXPECT_EQ(copies[0].sender, "prize@spam.example");
    EXPECT_EQ(copies[0].subject, "You WIN");
    EXPECT_EQ(copies[0].size, static_cast<long long>(Message.size()));
    EXPECT_TRUE(copies[0].complete);
    // Hidden files are counted too, so a temporary file left behind by the write would raise the
    // count above one.
    EXPECT_TRUE(QDir(data.file("deleted")).entryList(QDir::Hidden | QDir::Files).size() == 1); // no leftovers
}

TEST_F(DeletedMailTest, HeaderOnlyCopyKeepsTheOriginalSize) {
    // The text is cut just after "\r\n\r\n", so only the header is stored; with the flag false,
    // list reports the given 5000000 and not the length of the stored text.
    ASSERT_TRUE(
        folder.store(when, "alice@pop.example", "u1", Message.substr(0, Message.find("\r\n\r\n") + 4), false, 5000000)
            .ok());
    const std::vector<DeletedCopy> copies = folder.list();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_FALSE(copies[0].complete);
    EXPECT_EQ(copies[0].size, 5000000);
    EXPECT_EQ(copies[0].subject, "You WIN");
}

TEST_F(DeletedMailTest, NamesAreSafeAndNeverOverwrite) {
    struct Case {
        const char* name;
        std::string mailbox;
        std::string uid;
        QString expected;
    };
    // The cases run in order against one folder, so "same again" collides with the first case and
    // gets "-2". In the mailbox '/', '_' and ':' become %2F, %5F and %3A. In the id '/', '\\' and
    // '_' become '-'. An empty id gives 16 hex digits.
    const Case cases[] = {
        {"hostile parts", "../../x_y", "a/b\\c_d", "20261211-093005_..%2F..%2Fx%5Fy_a-b-c-d.eml"},
        {"same again", "../../x_y", "a/b\\c_d", "20261211-093005_..%2F..%2Fx%5Fy_a-b-c-d-2.eml"},
        {"a server with its port", "joe@pop.example:1110", "u", "20261211-093005_joe@pop.example%3A1110_u.eml"},
        {"no unique id: a hash of the header", "bob@pop.example", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString path;
        ASSERT_TRUE(folder.store(when, c.mailbox, c.uid, Message, true, 10, &path).ok());
        // Even with "../" in the mailbox, every copy lands directly in the deleted folder.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(data.file("deleted")).absoluteFilePath());
        if (!c.expected.isEmpty())
            EXPECT_EQ(QFileInfo(path).fileName(), c.expected);
        else
            EXPECT_TRUE(QFileInfo(path).fileName().contains(QRegularExpression("_bob@pop.example_[0-9a-f]{16}\\.eml$")))
                << path.toStdString();
    }
    // The list shows each mailbox as it was given.
    std::vector<std::string> mailboxes;
    // list decodes the escaped mailbox back to the text that was stored, duplicates included.
    for (const DeletedCopy& copy : folder.list())
        mailboxes.push_back(copy.mailbox);
    std::sort(mailboxes.begin(), mailboxes.end());
    EXPECT_EQ(mailboxes,
              (std::vector<std::string>{"../../x_y", "../../x_y", "bob@pop.example", "joe@pop.example:1110"}));
}

TEST_F(DeletedMailTest, ExpiryRemovesOnlyOlderCopies) {
    // With a limit of 30 days, the copy 31 days old goes and the one 29 days old stays; expire
    // returns the number removed.
    ASSERT_TRUE(folder.store(when.addDays(-31), "a@p", "old", Message, true, 1).ok());
    ASSERT_TRUE(folder.store(when.addDays(-29), "a@p", "young", Message, true, 1).ok());
    EXPECT_EQ(folder.expire(when, 30), 1);
    const std::vector<DeletedCopy> left = folder.list();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].path.contains("young"));
    ASSERT_TRUE(folder.remove(left[0].path).ok());
    EXPECT_TRUE(folder.list().empty());
    // A second remove of the same path fails, because the file is already gone.
    EXPECT_FALSE(folder.remove(left[0].path).ok());
}

TEST_F(DeletedMailTest, APendingCopyIsListedOnlyOnceConfirmed) {
    QString pending, confirmed;
    // The last argument true stores the copy under a ".pending" name that list skips.
    ASSERT_TRUE(folder.store(when, "a@p", "u1", Message, true, 1, &pending, true).ok());
    EXPECT_TRUE(pending.endsWith("_u1.eml.pending")) << pending.toStdString();
    EXPECT_TRUE(folder.list().empty());
    // A copy of the same second and id, stored meanwhile, takes the next name.
    QString other;
    // The pending file already holds the plain name, so this copy takes the "-2" name.
    ASSERT_TRUE(folder.store(when, "a@p", "u1", Message, true, 1, &other).ok());
    EXPECT_EQ(QFileInfo(other).fileName().toStdString(), "20261211-093005_a@p_u1-2.eml");
    // confirm renames the pending file to its plain name and returns that name.
    ASSERT_TRUE(folder.confirm(pending, &confirmed).ok());
    EXPECT_EQ(QFileInfo(confirmed).fileName().toStdString(), "20261211-093005_a@p_u1.eml");
    EXPECT_EQ(folder.list().size(), 2u);
    EXPECT_FALSE(QFile::exists(pending));
}

TEST_F(DeletedMailTest, UnconfirmedCopiesStayUnlistedUntilTheyExpireAndHalfWrittenOnesGo) {
    ASSERT_TRUE(folder.store(when.addDays(-40), "a@p", "old", Message, true, 1, nullptr, true).ok());
    ASSERT_TRUE(folder.store(when.addDays(-2), "a@p", "young", Message, true, 1, nullptr, true).ok());
    data.write("deleted/.20261211-093005_a@p_u.eml.Ab12Cd", "half");
    data.write("deleted/.20261211-093005_a@p_v.eml.part", "half");
    data.write("deleted/.notes", "the user's");
    // Only the two hidden part-written copies count; ".notes" does not match and is left alone.
    EXPECT_EQ(folder.removeUnfinishedWrites(), 2);
    // The 40-day-old pending copy is removed here, but it is not counted, so the result is 0.
    EXPECT_EQ(folder.expire(when, 30), 0); // no listed copy went
    QStringList left = QDir(data.file("deleted")).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    // The young pending copy stays, dated two days before "when".
    EXPECT_EQ(left, (QStringList{".notes", "20261209-093005_a@p_young.eml.pending"}));
}

TEST_F(DeletedMailTest, LinksPlacedInTheFolderAreNeverWrittenThrough) {
    QDir().mkpath(data.file("deleted"));
    data.write("victim", "untouched");
    const QString name = "20261211-093005_a@p_u1.eml";
    // Links are planted both at the temporary name and at the final name the copy would take.
    for (const QString& planted : {"." + name + ".part", name})
        ASSERT_EQ(::symlink(QFile::encodeName(data.file("victim")).constData(),
                            QFile::encodeName(data.file("deleted/" + planted)).constData()),
                  0);
    QString path;
    ASSERT_TRUE(folder.store(when, "a@p", "u1", Message, true, 1, &path).ok());
    EXPECT_EQ(data.read("victim"), "untouched");
    // The copy is a real file holding the message, and the link target keeps its text.
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(readFile(path), Message);
}

// The start of the window expires copies after the keeping time the user chose.
TEST(DataFolderAtStart, ExpiresKeptCopiesAfterTheUsersTime) {
    // Copies aged 3, 10, 60 and 400 days are kept for 7 days, then for 365 days.
    const QDateTime now = QDateTime::currentDateTime();
    for (const int days : {7, 365}) {
        SCOPED_TRACE(days);
        test::TempDataFolder data;
        const DeletedMailFolder folder(DeletedMailFolder::defaultFolder());
        for (const int age : {3, 10, 60, 400})
            ASSERT_TRUE(folder.store(now.addDays(-age), "a@p", "age" + std::to_string(age), Message, true, 1).ok());
        GeneralSettings settings;
        settings.keepDeletedDays = days;
        tidyDataFolderAtStart(settings, now);
        std::vector<std::string> kept;
        for (const DeletedCopy& copy : folder.list())
            kept.push_back(QFileInfo(copy.path).completeBaseName().section('_', 2).toStdString());
        EXPECT_EQ(kept,
                  days == 7 ? std::vector<std::string>{"age3"} : (std::vector<std::string>{"age3", "age10", "age60"}));
    }
}

TEST(DataFolderAtStart, MakesTheDataFolderTheUsersAloneAndLeavesWhatLinksPointTo) {
    test::TempDataFolder home;
    // With umask 022, new folders would get 0755 and new files 0644; the checks show the code
    // makes them private anyway.
    const mode_t mask = ::umask(022);
    // A fresh one: every folder made on the way is private, the one above that existed is not touched.
    ::chmod(QFile::encodeName(home.path()).constData(), 0755);
    // The data folder is set three levels below home, and none of those levels exist yet.
    qputenv("VELTRANE_HOME", (home.path() + "/share/Quorvell/Veltrane").toUtf8());
    const QString fresh = dataFolder();
    auto mode = [](const QString& path) {
        // lstat reports on a link itself, not on its target.
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 0777;
    };
    EXPECT_EQ(mode(home.path()), 0755u);
    for (const QString& made : {home.path() + "/share", home.path() + "/share/Quorvell", fresh})
        EXPECT_EQ(mode(made), 0700u) << made.toStdString();

    // An existing one, as an earlier version left it.
    ::chmod(QFile::encodeName(fresh).constData(), 0755);
    // These files are made with the umask's default mode; tidying must bring each of them down to
    // 0600.
    for (const char* name : {"logfile.txt", "subj.lst", "pop3servers.txt", "deleted/x.eml"}) {
        QDir().mkpath(QFileInfo(fresh + "/" + name).absolutePath());
        QFile file(fresh + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ::chmod(QFile::encodeName(fresh + "/deleted").constData(), 0755);
    home.write("mine.txt", "the user's own");
    ::chmod(QFile::encodeName(home.file("mine.txt")).constData(), 0644);
    ASSERT_EQ(::symlink(QFile::encodeName(home.file("mine.txt")).constData(),
                        QFile::encodeName(fresh + "/linked.txt").constData()),
              0);
    tidyDataFolderAtStart(GeneralSettings{}, QDateTime::currentDateTime());
    for (const char* name : {"", "/deleted"})
        EXPECT_EQ(mode(fresh + name), 0700u) << name;
    for (const char* name : {"/logfile.txt", "/subj.lst", "/pop3servers.txt", "/deleted/x.eml"})
        EXPECT_EQ(mode(fresh + name), 0600u) << name;
    EXPECT_EQ(mode(home.file("mine.txt")), 0644u);
    ::umask(mask);
}

TEST_F(DeletedMailTest, AFolderThatCannotBeCreatedIsAnError) {
    // A plain file sits where the folder should be, so the folder cannot be created.
    data.write("blocked", "a file where the folder should be");
    DeletedMailFolder blocked(data.file("blocked"));
    const Status status = blocked.store(when, "a@p", "u", Message, true, 1);
    ASSERT_FALSE(status.ok());
    // The error text must name the path that failed.
    EXPECT_NE(status.error().find("blocked"), std::string::npos) << status.error();
}

} // namespace
} // namespace veltrane
