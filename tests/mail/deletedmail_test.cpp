#include "mail/deletedmail.h"
#include "support/tempfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

const std::string Message = "From: Prize <prize@spam.example>\r\nSubject: You WIN\r\n"
                            "Date: Tue, 9 Mar 1999 10:20:30 +0100\r\n\r\nbody\r\n.line\r\n";

class DeletedMailTest : public ::testing::Test {
protected:
    test::TempDataFolder data;
    DeletedMailFolder folder{data.file("deleted")};
    QDateTime when{QDate(2026, 12, 11), QTime(9, 30, 5)};
};

TEST_F(DeletedMailTest, StoresAWholeCopyAndListsWhatTheWindowShows) {
    QString path;
    ASSERT_TRUE(folder.store(when, "alice@pop.example", "UID-17", Message, true, 1234, &path).ok());
    EXPECT_EQ(QFileInfo(path).fileName(), "20261211-093005_alice@pop.example_UID-17.eml");
    EXPECT_EQ(data.read("deleted/20261211-093005_alice@pop.example_UID-17.eml"), Message);
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

    const std::vector<DeletedCopy> copies = folder.list();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].deleted, when);
    EXPECT_EQ(copies[0].mailbox, "alice@pop.example");
    EXPECT_EQ(copies[0].sender, "prize@spam.example");
    EXPECT_EQ(copies[0].subject, "You WIN");
    EXPECT_EQ(copies[0].size, static_cast<long long>(Message.size()));
    EXPECT_TRUE(copies[0].complete);
    EXPECT_TRUE(QDir(data.file("deleted")).entryList(QDir::Hidden | QDir::Files).size() == 1); // no leftovers
}

TEST_F(DeletedMailTest, HeaderOnlyCopyKeepsTheOriginalSize) {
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
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(data.file("deleted")).absoluteFilePath());
        if (!c.expected.isEmpty())
            EXPECT_EQ(QFileInfo(path).fileName(), c.expected);
        else
            EXPECT_TRUE(QFileInfo(path).fileName().contains(QRegularExpression("_bob@pop.example_[0-9a-f]{16}\\.eml$")))
                << path.toStdString();
    }
    // The list shows each mailbox as it was given.
    std::vector<std::string> mailboxes;
    for (const DeletedCopy& copy : folder.list())
        mailboxes.push_back(copy.mailbox);
    std::sort(mailboxes.begin(), mailboxes.end());
    EXPECT_EQ(mailboxes,
              (std::vector<std::string>{"../../x_y", "../../x_y", "bob@pop.example", "joe@pop.example:1110"}));
}

TEST_F(DeletedMailTest, ExpiryRemovesOnlyOlderCopies) {
    ASSERT_TRUE(folder.store(when.addDays(-31), "a@p", "old", Message, true, 1).ok());
    ASSERT_TRUE(folder.store(when.addDays(-29), "a@p", "young", Message, true, 1).ok());
    EXPECT_EQ(folder.expire(when, 30), 1);
    const std::vector<DeletedCopy> left = folder.list();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].path.contains("young"));
    ASSERT_TRUE(folder.remove(left[0].path).ok());
    EXPECT_TRUE(folder.list().empty());
    EXPECT_FALSE(folder.remove(left[0].path).ok());
}

TEST_F(DeletedMailTest, AFolderThatCannotBeCreatedIsAnError) {
    data.write("blocked", "a file where the folder should be");
    DeletedMailFolder blocked(data.file("blocked"));
    const Status status = blocked.store(when, "a@p", "u", Message, true, 1);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().find("blocked"), std::string::npos) << status.error();
}

} // namespace
} // namespace veltrane
