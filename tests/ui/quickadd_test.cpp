/*
 * Drives the main window's quick-add commands end to end on a listing of three messages: selected
 * rows become spam or exception rules, the rules are saved to the rule files, and the listing is
 * marked afresh. SetUp saves the rules, opens the window, attaches a spam settings window to it
 * and lists the messages. It then clears the recorded message boxes, so each test sees only the
 * boxes its own actions raise. The dialogs are modal, so each test queues its answer on a
 * zero-delay timer before the click that opens the dialog, and the queued code runs inside that
 * dialog's event loop.
 */
#include "rules/listfile.h"
#include "rules/ruleedits.h"
#include "ui/optsmain.h"
#include "ui/qDelete.h"
#include "uifixture.h"

#include <QItemSelectionModel>
#include <QTimer>

namespace veltrane::test {
namespace {

// The main window after a check of three messages: a friend's, a prize offer (deleted by a subject
// rule) and a newsletter (questioned), with the spam settings window made after it.
class QuickAdd : public MainWindowFixture {
protected:
    void SetUp() override {
        startMailbox();
        ASSERT_TRUE(Savesettings(rules, data.path()).ok());
        open();
        spamSettings = std::make_unique<TfrmOptionsMain>(
            TfrmOptionsMain::Parts{rules, window->blacklist(), accounts, boxes}, window.get());
        window->setSpamSettingsWindow(spamSettings.get());
        window->btList->click();
        // The tests address rows 0 to 2 directly, so the listing must hold exactly these three
        // entries.
        ASSERT_EQ(window->model().entries().size(), 3u);
        boxes.shown.clear();
    }
    void TearDown() override {
        // The settings window has the main window as its Qt parent, so it is destroyed first; this
        // avoids deleting it once as a child and again through the unique_ptr.
        spamSettings.reset();
        MainWindowFixture::TearDown();
    }
    void select(std::initializer_list<int> rows) {
        auto* selection = window->ListView1->selectionModel();
        // Clearing first keeps rows from an earlier call from staying selected; an empty list
        // leaves nothing selected.
        selection->clearSelection();
        for (int row : rows)
            selection->select(window->ListView1->model()->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Answers the mark-for-deletion dialog when it shows.
    void answerMarkDialog(std::function<void(TfrmMarkForDeletion&)> act) {
        // A zero-delay timer fires only once an event loop runs, which here is the mark dialog's
        // own loop, so the active modal widget is that dialog.
        QTimer::singleShot(0, [act] {
            auto* dialog = qobject_cast<TfrmMarkForDeletion*>(QApplication::activeModalWidget());
            // A failed ASSERT here returns from this lambda only, not from the test.
            ASSERT_TRUE(dialog);
            act(*dialog);
        });
    }
    MarkState mark(int row) const { return window->model().entries()[static_cast<size_t>(row)].mark; }
    std::vector<std::string> column(const RuleList& list, int c) const {
        std::vector<std::string> out;
        // Row 0 is skipped; rule rows start at 1, as the other cell(…, 1) reads in these tests
        // also assume.
        for (int row = 1; row < list.rowCount(); ++row)
            out.push_back(list.cell(c, row));
        return out;
    }

    std::unique_ptr<TfrmOptionsMain> spamSettings;
};

TEST_F(QuickAdd, SelectedMessagesBecomeFirstRulesInReverseOrderSavedAndMarkedAfresh) {
    select({0, 2});
    answerMarkDialog([](TfrmMarkForDeletion& dialog) {
        EXPECT_EQ(dialog.grid->item(0, 0)->text(), "Lunch on Friday?");
        EXPECT_EQ(dialog.grid->item(1, 1)->text(), "news@list.example");
        // The grid has one row per selected message, so row 2 is empty.
        EXPECT_FALSE(dialog.grid->item(2, 0));
        EXPECT_EQ(dialog.lblMatches->text(), "These rules would mark 2 of the 3 listed messages");
        dialog.btOK->click();
    });
    window->AddtoSPAMlist1Click();
    // The new rules go in front of the existing "free" and "notes" rows, with the last selected
    // message first.
    EXPECT_EQ(column(rules.subject, SubjectColumn::Matches),
              (std::vector<std::string>{"Weekly notes", "Lunch on Friday?", "free", "notes"}));
    EXPECT_EQ(column(rules.sender, SenderColumn::Matches),
              (std::vector<std::string>{"news@list.example", "friend@home.example"}));
    // Saved before the list is marked afresh, which counts their next hit.
    RuleList saved(RuleListKind::Sender);
    ASSERT_TRUE(readListFile(data.file(RuleFile::Sender), saved).ok());
    EXPECT_EQ(column(saved, SenderColumn::Hits), (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(rules.subject.cell(SubjectColumn::Hits, 1), "2");
    // Marked afresh: the friend's message is now deleted too.
    EXPECT_EQ(mark(0), Mark::Delete);
    EXPECT_EQ(mark(2), Mark::Delete);
}

TEST_F(QuickAdd, NoCheckReplacesTheRowsWhileItsDialogIsOpen) {
    select({1});
    // With no minutes left, the timer tick inside the dialog below counts as the countdown running
    // out.
    window->model().MinutesLeft = 0;
    answerMarkDialog([this](TfrmMarkForDeletion& dialog) {
        window->model().tmCheckForMailTimer(); // the countdown runs out meanwhile
        // The listing refuses to start while the dialog is open, so the three rows the rule was
        // built from stay in place.
        EXPECT_FALSE(window->model().btListClick());
        EXPECT_EQ(window->model().entries().size(), 3u);
        dialog.btOK->click();
    });
    window->AddtoSPAMlist1Click();
    EXPECT_EQ(column(rules.subject, SubjectColumn::Matches)[0], window->model().entries()[1].subject);
    EXPECT_EQ(mark(1), Mark::Delete);
    // The model must not be left busy after the dialog closes.
    EXPECT_FALSE(window->model().busy());
}

TEST_F(QuickAdd, CancelAddsNothingButStillMarksAfresh) {
    // Resetting first means row 1's deletion mark below can only come from the fresh marking after
    // the cancel.
    window->ResetButtonClick();
    select({0});
    answerMarkDialog([](TfrmMarkForDeletion& dialog) { dialog.btCancel->click(); });
    window->AddtoSPAMlist1Click();
    // The sender list keeps its two rows and holds no rule, so the cancel added nothing.
    EXPECT_EQ(rules.sender.rowCount(), 2);
    EXPECT_TRUE(holdsNoRule(rules.sender));
    EXPECT_EQ(mark(1), Mark::Delete);
}

TEST_F(QuickAdd, SendersToExceptionsAppendedAsTheyAre) {
    select({1, 2});
    window->AddtoExceptions1Click();
    // Exceptions are appended in selection order, unlike spam rules, which are put first in
    // reverse.
    EXPECT_EQ(column(rules.exceptions, ExceptionColumn::Matches),
              (std::vector<std::string>{"prize@spam.example", "news@list.example"}));
    EXPECT_EQ(mark(1), Mark::FirstException);
    EXPECT_EQ(mark(2), Mark::FirstException);
    // Accepted messages are no spam: the marking afresh says none matched.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "None of the messages matched any of the spam criteria.");
    RuleList saved(RuleListKind::Exception);
    ASSERT_TRUE(readListFile(data.file(RuleFile::Exceptions), saved).ok());
    // The saved file holds three rows: row 0 and the two new exceptions.
    EXPECT_EQ(saved.rowCount(), 3);
}

TEST_F(QuickAdd, NothingSelectedSaysHowToSelect) {
    select({});
    window->AddtoExceptions1Click();
    window->AddtoSPAMlist1Click();
    // Each of the two commands shows its own hint and adds nothing.
    ASSERT_EQ(boxes.shown.size(), 2u);
    // Only the first 26 characters are compared: the fixed opening sentence of the hint.
    EXPECT_EQ(boxes.shown[0].text.substr(0, 26), "No messages were selected.");
    EXPECT_TRUE(holdsNoRule(rules.exceptions));
}

TEST_F(QuickAdd, RuleFileThatCannotBeWrittenIsNamed) {
    ASSERT_TRUE(QFile::remove(data.file(RuleFile::Exceptions)));
    // A folder with the rule file's name in its place makes the save fail.
    ASSERT_TRUE(QDir(data.path()).mkdir(RuleFile::Exceptions));
    select({1});
    window->AddtoExceptions1Click();
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown[0].kind, "error");
    EXPECT_NE(boxes.shown[0].text.find("except.lst"), std::string::npos);
    // The rule stays in memory even though the save failed.
    EXPECT_EQ(column(rules.exceptions, ExceptionColumn::Matches), std::vector<std::string>{"prize@spam.example"});
}

TEST_F(QuickAdd, SpamSettingsPauseTheAutomaticCheckWhileOpen) {
    window->setCheckTriggerEnabled(true);
    bool pausedWhileOpen = false;
    int listed = -1;
    // Queued to run inside the settings window's modal loop, while the automatic check should be
    // paused.
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<TfrmOptionsMain*>(QApplication::activeModalWidget());
        ASSERT_TRUE(shown);
        pausedWhileOpen = !window->checkTriggerEnabled();
        // The rule dialogs try their rule on the listed messages.
        shown->runDialog = [&listed](QDialog& dialog) {
            auto* subject = dynamic_cast<RuleDialog*>(&dialog);
            listed = subject && subject->lblMatches->isVisibleTo(subject) ? 1 : 0;
            return static_cast<int>(QDialog::Rejected);
        };
        shown->Subject.btInsert->click();
        shown->btCancel->click();
    });
    window->btSpamSetup->click();
    EXPECT_TRUE(pausedWhileOpen);
    EXPECT_EQ(listed, 1);
    // The automatic check is enabled again once the settings window closes.
    EXPECT_TRUE(window->checkTriggerEnabled());
}

} // namespace
} // namespace veltrane::test
