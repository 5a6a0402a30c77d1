/*
 * Fills a deleted-mail folder with two copies stored a minute apart, then checks the list window
 * built on that folder. Its file dialog and its opener are replaced by lambdas, and its questions
 * are answered through recording message boxes. saveName returns whatever saveTarget holds, so an
 * empty saveTarget plays the part of a cancelled dialog.
 */
#include "settings/recordingmessageboxes.h"
#include "support/tempfolder.h"
#include "ui/deletedMail.h"

#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

class DeletedMailWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The second copy is stored 60 seconds later, so row 0 shows 9:31:00, written in the US
        // English form that main() sets.
        const QDateTime when(QDate(2026, 12, 11), QTime(9, 30));
        ASSERT_TRUE(folder
                        .store(when, "alice@pop.example", "u1",
                               "From: a@spam.example\r\nSubject: older\r\n\r\nbody\r\n", true, 30)
                        .ok());
        // Stored with false and a size of 3000000, this copy is listed as 3,000,000 (header only).
        ASSERT_TRUE(folder
                        .store(when.addSecs(60), "bob@pop.example", "u2",
                               "From: b@spam.example\r\nSubject: newer\r\n\r\n", false, 3000000)
                        .ok());
        TfrmDeletedMail::Commands commands;
        commands.open = [this](const QString& path) {
            opened.push_back(path);
            return true;
        };
        // An empty name stands for a cancelled dialog.
        commands.saveName = [this](QWidget*, const QString&) { return saveTarget; };
        window = std::make_unique<TfrmDeletedMail>(folder, boxes, commands);
    }
    QString row(int i, int column) const { return window->lvCopies->topLevelItem(i)->text(column); }

    test::TempDataFolder data;
    DeletedMailFolder folder{data.file("deleted")};
    test::RecordingMessageBoxes boxes;
    std::vector<QString> opened;
    QString saveTarget;
    std::unique_ptr<TfrmDeletedMail> window;
};

TEST_F(DeletedMailWindow, ListsTheNewestFirstWithWhatTheUserNeedsToFindAMessage) {
    EXPECT_EQ(window->windowTitle(), "Deleted mail");
    ASSERT_EQ(window->lvCopies->topLevelItemCount(), 2);
    // Row 0 is the later copy; columns 1 to 4 hold the account, the sender, the subject and the
    // size.
    EXPECT_EQ(row(0, 1), "bob@pop.example");
    EXPECT_EQ(row(0, 2), "b@spam.example");
    EXPECT_EQ(row(0, 3), "newer");
    EXPECT_EQ(row(0, 4), "3,000,000 (header only)");
    EXPECT_EQ(row(1, 3), "older");
    // The moment as the message list writes its dates, and whole: the column is as wide as it.
    EXPECT_EQ(row(0, 0), "12/11/2026 9:31:00 AM");
    const QTreeWidget* list = window->lvCopies;
    EXPECT_GE(list->header()->sectionSize(0), list->fontMetrics().horizontalAdvance(row(0, 0)));
    EXPECT_TRUE(window->btOpen->isEnabled()); // the newest is selected
}

TEST_F(DeletedMailWindow, OpenSaveAsAndRemove) {
    window->lvCopies->setCurrentItem(window->lvCopies->topLevelItem(1));
    QTest::keyClick(window->lvCopies, Qt::Key_Return); // Enter opens, as the Open button does
    ASSERT_EQ(opened.size(), 1u);
    // copies()[1] is the older copy, in list order, the same row that was selected.
    EXPECT_EQ(opened[0], window->copies()[1].path);

    saveTarget = data.file("saved.eml");
    window->btSaveAs->click();
    EXPECT_EQ(data.read("saved.eml"), "From: a@spam.example\r\nSubject: older\r\n\r\nbody\r\n");
    saveTarget.clear(); // the file dialog cancelled
    window->btSaveAs->click();
    // A cancelled save writes nothing and shows no box.
    EXPECT_TRUE(boxes.shown.empty());

    boxes.setNextAnswer(false);
    window->btRemove->click();
    // Answering no to the question keeps both copies.
    EXPECT_EQ(folder.list().size(), 2u);
    boxes.setNextAnswer(true);
    window->btRemove->click();
    ASSERT_EQ(boxes.shown.back().text, "Remove the copy of \"older\"? It cannot be brought back.");
    ASSERT_EQ(window->lvCopies->topLevelItemCount(), 1);
    EXPECT_EQ(row(0, 3), "newer");
    EXPECT_EQ(folder.list().size(), 1u);
}

} // namespace
} // namespace veltrane
