/*
 * Tests each rule dialog on its own, without the main window; a RecordingMessageBoxes stands in
 * for real boxes, so refusals can be read as "kind: text" strings. Each test fills a dialog with
 * setAnswer, drives its controls, clicks OK and reads result() and answer(). A refused OK shows
 * exactly one error, leaves the result Rejected and keeps the dialog open. Listed supplies three
 * sample messages for the live match counts. Nested pickers and exec() calls are modal, so they
 * are answered from zero-delay timers queued before the call that blocks.
 */
#include "message/markstate.h"
#include "settings/mailboxaccounts.h"
#include "settings/recordingmessageboxes.h"
#include "ui/header.h"
#include "ui/import.h"
#include "ui/internt.h"
#include "ui/optalway.h"
#include "ui/optfrom.h"
#include "ui/optsubj.h"
#include "ui/qDelete.h"
#include "ui/recordinghelp.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace veltrane {
namespace {

using test::RecordingMessageBoxes;

// Three listed messages for the live counts.
struct Listed {
    // The subjects are chosen so that "free" matches two messages without case and one with case.
    Listed() {
        add("a@spam.example", "FREE offer");
        add("b@home.example", "free lunch");
        add("c@home.example", "Minutes");
    }
    void add(const std::string& sender, const std::string& subject) {
        MessageInfo info;
        info.size = 100;
        info.headerLines = {"From: " + sender, "To: me@home.example", "Subject: " + subject, "X-Last: end"};
        entries.push_back(FillEntry(info));
        infos.push_back(info);
    }
    std::vector<MessageEntry> entries;
    std::vector<MessageInfo> infos;
    // These views hold pointers to this object's own vectors, so a Listed must stay where it was
    // built and not be copied or moved.
    ListedMessages listed{&entries, &infos, [] { return 1; }};
};

TEST(SubjectDialog, BlankTextRefusedUnlessTheConditionNeedsNone) {
    RecordingMessageBoxes boxes;
    TfrmOptionsSubject dialog(boxes);
    dialog.show();
    dialog.setAnswer({0, "", false, true});
    // Text made only of spaces counts as blank.
    dialog.edit1->setCurrentText("   ");
    dialog.btOK->click();
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"error: The subject text cannot be left blank."});
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_TRUE(dialog.focusWidget());
    // After a refusal, focus goes back to the text field.
    EXPECT_EQ(dialog.focusWidget()->objectName().toStdString(), "edit1");

    boxes.shown.clear();
    dialog.cbWhat->setCurrentIndex(5); // "Is blank or empty": no text needed, and none shown
    EXPECT_FALSE(dialog.edit1->isVisible());
    EXPECT_FALSE(dialog.cbCase->isVisible());
    dialog.btOK->click();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The answer keeps the text empty when the condition needs none.
    EXPECT_EQ(dialog.answer(), (SubjectAnswer{5, "", false, true}));
}

TEST(SubjectDialog, TextTrimmedAndLiveCount) {
    RecordingMessageBoxes boxes;
    Listed listed;
    TfrmOptionsSubject dialog(boxes);
    dialog.setAnswer({0, "", false, true});
    dialog.setListedMessages(&listed.listed);
    // keyClicks types one character at a time, and each keystroke updates the count. The trimmed
    // "free" matches "FREE offer" and "free lunch" when case is ignored, giving 2.
    QTest::keyClicks(dialog.edit1->lineEdit(), "  free ");
    EXPECT_EQ(dialog.lblMatches->text(), "Matches 2 of the 3 listed messages");
    dialog.cbCase->setChecked(true);
    // With case on, only "free lunch" matches, giving 1.
    EXPECT_EQ(dialog.lblMatches->text(), "Matches 1 of the 3 listed messages");
    dialog.btOK->click();
    // The answer stores the trimmed text.
    EXPECT_EQ(dialog.answer().text, "free");
}

TEST(SenderDialog, HiddenTextGivesNoneBlankTextRefused) {
    RecordingMessageBoxes boxes;
    TfrmOptionsFROM dialog(boxes);
    dialog.show();
    dialog.setAnswer({0, 0, "", true});
    dialog.btOK->click();
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"error: The Sender field cannot be left blank."});
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // The typed text is then hidden by condition 7, so the answer carries "" instead of "typed".
    dialog.edit1->setCurrentText("typed");
    dialog.cbWhat->setCurrentIndex(7); // "Is ALL numeric"
    EXPECT_FALSE(dialog.edit1->isVisible());
    dialog.btOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.answer(), (SenderAnswer{0, 7, "", true}));
    // Thirteen visible items lets the whole condition list open without scrolling.
    EXPECT_EQ(dialog.cbWhat->maxVisibleItems(), 13); // every condition, the pattern ones included
}

TEST(SenderDialog, BlockingTheUnitedKingdomThroughThePicker) {
    RecordingMessageBoxes boxes;
    TfrmOptionsFROM dialog(boxes);
    dialog.setAnswer({0, 0, "cash", false});
    // Queued before the click, because btCountry runs the picker modally.
    QTimer::singleShot(0, [] {
        auto* picker = qobject_cast<TfrmInternet*>(QApplication::activeModalWidget());
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->lbCountries->topLevelItemCount(), 243);
        // OK with nothing selected is ignored rather than closing the picker.
        picker->btOK->click(); // nothing picked yet: the picker stays open
        EXPECT_TRUE(picker->isVisible());
        const auto found = picker->lbCountries->findItems("UK", Qt::MatchExactly, 0);
        ASSERT_EQ(found.size(), 1);
        picker->lbCountries->setCurrentItem(found.front());
        picker->btOK->click();
    });
    dialog.btCountry->click();
    // Picking a country replaces the earlier text "cash" with the country code after a dot, and
    // changes the first two fields.
    EXPECT_EQ(dialog.answer(), (SenderAnswer{1, 4, ".UK", false}));
    // The label shows the country's full name rather than its code.
    EXPECT_EQ(dialog.lblCountry->text(), "United Kingdom");

    // Cancel in the picker changes nothing.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    dialog.btCountry->click();
    EXPECT_EQ(dialog.answer(), (SenderAnswer{1, 4, ".UK", false}));
}

class HeaderDialog : public ::testing::Test {
protected:
    // Mailboxes 1 and 3 are configured and 2 is left empty, so the list must skip the gap while
    // keeping the numbers.
    HeaderDialog() {
        accounts.account(1) = {"pop.one.example", "ann", "x"};
        accounts.account(3) = {"pop.three.example", "bob", "y"};
    }
    MailboxAccounts accounts;
    RecordingMessageBoxes boxes;
};

TEST_F(HeaderDialog, MailboxListHoldsTheConfiguredMailboxes) {
    TfrmHeaders dialog(accounts, boxes);
    ASSERT_EQ(dialog.cbMailBox->count(), 2);
    EXPECT_EQ(dialog.cbMailBox->itemText(0), "1) ann - server pop.one.example");
    EXPECT_EQ(dialog.cbMailBox->itemText(1), "3) bob - server pop.three.example");
    EXPECT_EQ(dialog.cbMailBox->currentIndex(), 0);

    // A row for mailbox 3 selects its entry and shows the address alone.
    HeaderAnswer a;
    a.kind = HeaderAnswer::Kind::ToDoesNotContain;
    a.to = "me@home.example";
    // The mailbox is given as a number string; "3" selects list index 1, not index 3.
    a.mailbox = "3";
    dialog.setAnswer(a);
    EXPECT_EQ(dialog.cbMailBox->currentIndex(), 1);
    EXPECT_EQ(dialog.edTo->text(), "me@home.example");
}

TEST_F(HeaderDialog, EachKindShowsItsControlsAndChecksItsField) {
    TfrmHeaders dialog(accounts, boxes);
    dialog.show();
    dialog.cbHeader->setCurrentText("");
    // A blank header text is refused first, which is why its error comes first in the list below.
    dialog.btOK->click();
    dialog.rbTo->click();
    EXPECT_TRUE(dialog.edTo->isVisible());
    EXPECT_FALSE(dialog.cbHeader->isVisible());
    dialog.btOK->click();
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"error: The header text cannot be blank",
                                                       "error: The TO field cannot be blank"}));
    // After a refusal, focus moves to the field of the kind that is chosen.
    EXPECT_EQ(dialog.focusWidget(), dialog.edTo);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    // From-equals-To needs no field, so every input is hidden and OK passes.
    dialog.rbFromEqualsTo->click();
    for (QWidget* hidden : std::initializer_list<QWidget*>{dialog.cbWhat, dialog.cbHeader, dialog.cbCase, dialog.edTo})
        EXPECT_FALSE(hidden->isVisible());
    dialog.btOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.answer().kind, HeaderAnswer::Kind::FromEqualsTo);
}

TEST_F(HeaderDialog, ToRuleWithoutAnyMailboxIsRefused) {
    MailboxAccounts none;
    TfrmHeaders dialog(none, boxes);
    // A To rule with an address is still refused when no mailbox is configured to tie it to.
    dialog.rbTo->click();
    dialog.edTo->setText("me@home.example");
    dialog.btOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    ASSERT_EQ(boxes.shown.size(), 1u);
}

TEST(ExceptionDialog, FourthPictureIsIconSixAndEmptyFieldsAreRefused) {
    RecordingMessageBoxes boxes;
    TfrmAlwaysAccept dialog(boxes);
    dialog.show();
    // The default icon index is 3 before any picture is chosen.
    EXPECT_EQ(dialog.iconIndex(), 3);
    dialog.gridIcons->setCurrentCell(0, 3);
    EXPECT_EQ(dialog.iconIndex(), 6);

    // The default kind is e-mail address, so this first OK is refused for the empty address.
    dialog.btOK->click();
    dialog.rbDomain->click();
    EXPECT_TRUE(dialog.edDomain->isVisible());
    EXPECT_FALSE(dialog.edEmail->isVisible());
    dialog.btOK->click();
    dialog.rbSubject->click();
    EXPECT_TRUE(dialog.cbLine->isVisible());
    dialog.btOK->click();
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"error: The email line cannot be blank",
                                                       "error: The domain line cannot be blank",
                                                       "error: The subject line cannot be blank"}));
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    dialog.edSubject->setText("  minutes "); // not trimmed, and spaces pass
    // Index 4 of the line list gives "Any Header".
    dialog.cbLine->setCurrentIndex(4);
    dialog.btOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const ExceptionAnswer a = dialog.answer();
    EXPECT_EQ(a.kind, ExceptionAnswer::Kind::Line);
    EXPECT_EQ(a.line, "Any Header");
    EXPECT_EQ(a.text, "  minutes ");
    EXPECT_EQ(a.icon, 6);
}

// A text of spaces would be found in nearly every message: each dialog refuses it as it refuses
// an empty one.
TEST(RuleDialogs, TextOfOnlyBlanksRefusedWithEachDialogsOwnError) {
    MailboxAccounts accounts;
    accounts.account(1) = {"pop.one.example", "ann", "x"};
    const QString blanks = QStringLiteral("  \t ");
    // Each case builds a fresh dialog on the heap with only its text field blank, along with the
    // error expected for it.
    const struct {
        const char* name;
        std::function<RuleDialog*(MessageBoxes&)> fill; // the dialog, its text field blank
        const char* error;
    } cases[] = {
        {"subject",
         [&](MessageBoxes& b) -> RuleDialog* {
             auto* d = new TfrmOptionsSubject(b);
             d->edit1->setCurrentText(blanks);
             return d;
         },
         "The subject text cannot be left blank."},
        {"sender",
         [&](MessageBoxes& b) -> RuleDialog* {
             auto* d = new TfrmOptionsFROM(b);
             d->setAnswer({0, 0, "", true});
             d->edit1->setCurrentText(blanks);
             return d;
         },
         "The Sender field cannot be left blank."},
        {"header line",
         [&](MessageBoxes& b) -> RuleDialog* {
             auto* d = new TfrmHeaders(accounts, b);
             d->cbHeader->setCurrentText(blanks);
             return d;
         },
         "The header text cannot be blank"},
        {"header To",
         [&](MessageBoxes& b) -> RuleDialog* {
             auto* d = new TfrmHeaders(accounts, b);
             d->rbTo->click();
             d->edTo->setText(blanks);
             return d;
         },
         "The TO field cannot be blank"},
        {"exception address",
         [&](MessageBoxes& b) -> RuleDialog* {
             auto* d = new TfrmAlwaysAccept(b);
             d->edEmail->setText(blanks);
             return d;
         },
         "The email line cannot be blank"},
        {"exception domain",
         [&](MessageBoxes& b) -> RuleDialog* {
             auto* d = new TfrmAlwaysAccept(b);
             d->rbDomain->click();
             d->edDomain->setText(blanks);
             return d;
         },
         "The domain line cannot be blank"},
        {"exception line",
         [&](MessageBoxes& b) -> RuleDialog* {
             auto* d = new TfrmAlwaysAccept(b);
             d->rbSubject->click();
             d->edSubject->setText(blanks);
             return d;
         },
         "The subject line cannot be blank"},
    };
    for (const auto& c : cases) {
        RecordingMessageBoxes boxes;
        // The dialog is owned by this pointer, and each case gets fresh boxes, so exactly one
        // error is expected.
        std::unique_ptr<RuleDialog> dialog(c.fill(boxes));
        dialog->show();
        dialog->btOK->click();
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{std::string("error: ") + c.error}) << c.name;
        EXPECT_EQ(dialog->result(), QDialog::Rejected) << c.name;
    }
}

TEST(RuleDialogs, KeyboardEscapeCancelsEnterConfirms) {
    RecordingMessageBoxes boxes;
    TfrmOptionsSubject dialog(boxes);
    dialog.setAnswer({0, "free", false, true});
    // Escape is queued to arrive inside exec(). The same dialog is then run again, and Enter is
    // accepted because "free" is not blank.
    QTimer::singleShot(0, [&dialog] { QTest::keyClick(dialog.edit1->lineEdit(), Qt::Key_Escape); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    QTimer::singleShot(0, [&dialog] { QTest::keyClick(dialog.edit1->lineEdit(), Qt::Key_Return); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
}

// The picker closed with Esc leaves the focus on its button; Enter then means OK, not another picker.
TEST(RuleDialogs, EnterAfterThePickerWasCancelledPressesOK) {
    RecordingMessageBoxes boxes;
    MailboxAccounts accounts;
    TfrmOptionsFROM sender(boxes);
    sender.setAnswer({0, 0, "cash", false});
    TfrmHeaders header(accounts, boxes);
    header.setAnswer({HeaderAnswer::Kind::Header, 0, "Subject", false, true, "", ""});
    const std::vector<std::pair<RuleDialog*, QPushButton*>> dialogs = {{&sender, sender.btCountry},
                                                                       {&header, header.btCountry}};
    int pickers = 0;
    // The stub counts calls and returns nullopt, as a cancelled picker would, so no picker window
    // ever opens.
    sender.chooseCountry = header.chooseCountry = [&pickers]() -> std::optional<CountryPick> {
        ++pickers;
        return std::nullopt;
    };
    for (auto [dialog, btCountry] : dialogs) {
        pickers = 0;
        QTimer::singleShot(0, [btCountry] {
            btCountry->setFocus();
            // Space presses the focused button once and opens one picker. Return must then accept
            // the dialog, not press btCountry again, which is why the count stays 1.
            QTest::keyClick(btCountry, Qt::Key_Space);
            QTest::keyClick(btCountry, Qt::Key_Return);
        });
        EXPECT_EQ(dialog->exec(), QDialog::Accepted) << dialog->objectName().toStdString();
        EXPECT_EQ(pickers, 1) << dialog->objectName().toStdString();
    }
}

TEST(RuleDialogs, F1OpensTheTopicOfTheFieldWithTheFocus) {
    // The opener registers itself for its lifetime and records every address asked for.
    test::RecordingHelpOpener help;
    RecordingMessageBoxes boxes;
    TfrmOptionsSubject dialog(boxes);
    dialog.show();
    QTest::keyClick(dialog.cbWhat, Qt::Key_F1);
    QTest::keyClick(dialog.cbCase, Qt::Key_F1);
    // Each focused control opens its own topic anchor.
    EXPECT_EQ(help.anchors(), (std::vector<QString>{"topic-2001", "topic-2002"}));
}

TEST(ImportDialog, EnterStartsANewLineOkDropsRepeatedLines) {
    TfrmImportSpam dialog;
    dialog.prepare(TfrmImportSpam::AddressesHeading);
    EXPECT_EQ(dialog.lblHeading->text(), "Import e-mail addresses");
    // OK is not the default button, so Return in the memo starts a new line instead of closing the
    // dialog.
    EXPECT_FALSE(dialog.btOK->isDefault());
    dialog.show();
    QTest::keyClicks(dialog.memo, "free");
    QTest::keyClick(dialog.memo, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClicks(dialog.memo, "free");
    QTest::keyClick(dialog.memo, Qt::Key_Return);
    QTest::keyClicks(dialog.memo, "Free");
    dialog.btOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The repeated "free" is dropped but "Free" is kept, so repeats are compared with case.
    EXPECT_EQ(dialog.lines(), (std::vector<std::string>{"free", "Free"}));
    // prepare empties the lines and sets the new heading.
    dialog.prepare(TfrmImportSpam::KeywordsHeading);
    EXPECT_TRUE(dialog.lines().empty());
    EXPECT_EQ(dialog.lblHeading->text(), "Import spam keywords");
}

TEST(MarkForDeletionDialog, FirstRowsOnlyAndTheBoxesDecide) {
    RuleBook rules;
    Listed listed;
    TfrmMarkForDeletion dialog(rules);
    std::vector<std::pair<std::string, std::string>> many(300, {"s", "x@a.example"});
    dialog.setMessages(many);
    // The 300 messages are cut to the grid's fixed row count; row 248 is still filled, so that
    // count is above 248.
    EXPECT_EQ(dialog.grid->rowCount(), TfrmMarkForDeletion::Rows);
    EXPECT_EQ(dialog.grid->item(248, 0)->text(), "s");

    dialog.setMessages({{"free lunch", "b@home.example"}, {"", "c@home.example"}});
    dialog.setListedMessages(&listed.listed);
    EXPECT_EQ(dialog.lblMatches->text(), "These rules would mark 1 of the 3 listed messages");
    // With the sender box unchecked, addRules adds subject rules only.
    dialog.cbFrom->setChecked(false);
    dialog.addRules();
    EXPECT_EQ(rules.subject.cell(SubjectColumn::Matches, 1), "free lunch");
    EXPECT_EQ(rules.subject.rowCount(), 2); // the message without a subject adds nothing
    EXPECT_TRUE(rules.sender.cell(SenderColumn::Matches, 1).empty());
}

} // namespace
} // namespace veltrane
