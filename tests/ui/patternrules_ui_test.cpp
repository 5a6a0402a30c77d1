/*
 * Tests the rule dialogs and the options window's authentication page. The subject, sender and
 * header dialogs refuse a broken regular expression on OK: they show the library's message in a
 * box and stay open. The subject and header dialogs also count, as the user edits, how many of a
 * few listed messages match. The header dialog's authentication-verdict mode is written to a
 * header rule row and read back. On the options page, edits go straight into the live `RuleBook`,
 * the rule grid refuses a broken pattern, and OK saves everything to the data folder.
 */
#include "rules/blacklist.h"
#include "rules/ruleanswers.h"
#include "settings/mailboxaccounts.h"
#include "settings/recordingmessageboxes.h"
#include "settings/tempconfighome.h"
#include "support/tempfolder.h"
#include "ui/authpage.h"
#include "ui/blocklistsbox.h"
#include "ui/header.h"
#include "ui/optfrom.h"
#include "ui/optsmain.h"
#include "ui/optsubj.h"

#include <QTest>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

using test::RecordingMessageBoxes;

// Three messages share one sender and a failed DMARC verdict and differ only in subject.
struct Listed {
    Listed() {
        for (const char* subject : {"WIN $500 now", "win a prize", "Minutes"}) {
            MessageInfo info;
            info.headerLines = {"From: a@spam.example", "Authentication-Results: mx.one.example; dmarc=fail",
                                std::string("Subject: ") + subject, "X-Last: end"};
            entries.push_back(FillEntry(info));
            infos.push_back(info);
        }
    }
    std::vector<MessageEntry> entries;
    std::vector<MessageInfo> infos;
    std::map<int, std::string> providers{{1, "mx.one.example"}};
    // Holds pointers to the members above, which are declared first and so are built before it.
    ListedMessages listed{&entries, &infos, [] { return 1; }, &providers};
};

TEST(PatternDialogs, SubjectPatternRefusedWithTheCompilersWordsAndCountedLive) {
    RecordingMessageBoxes boxes;
    Listed listed;
    TfrmOptionsSubject dialog(boxes);
    dialog.show();
    dialog.setAnswer({MatchesPatternIndex, "", false, true});
    dialog.setListedMessages(&listed.listed);
    EXPECT_EQ(dialog.cbWhat->currentText(), "Matches pattern");
    EXPECT_TRUE(dialog.edit1->isVisible());
    EXPECT_TRUE(dialog.cbCase->isVisible());
    QTest::keyClicks(dialog.edit1->lineEdit(), "^win \\$\\d+");
    // Only "WIN $500 now" has digits after a dollar sign, so this one match also shows the
    // comparison ignores case.
    EXPECT_EQ(dialog.lblMatches->text(), "Matches 1 of the 3 listed messages");
    dialog.cbWhat->setCurrentIndex(dialog.cbWhat->findText("Does not match pattern"));
    // Reversing the choice counts the other two, and the label updates without OK.
    EXPECT_EQ(dialog.lblMatches->text(), "Matches 2 of the 3 listed messages");

    dialog.edit1->setCurrentText("win (\\d");
    dialog.btOK->click();
    // The reported position is one past the pattern's last character: "win (\d" has 7 characters
    // and gives position 8.
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"error: The pattern is not a valid regular expression: missing "
                                                      "closing parenthesis at position 8."});
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // After a refusal the dialog stays open with focus back on the pattern field.
    EXPECT_EQ(dialog.focusWidget()->objectName().toStdString(), "edit1");

    dialog.edit1->setCurrentText("win (\\d)");
    dialog.btOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The accepted answer keeps the reversed choice from the combo and the corrected pattern.
    EXPECT_EQ(dialog.answer(), (SubjectAnswer{DoesNotMatchPatternIndex, "win (\\d)", false, true}));
}

TEST(PatternDialogs, SenderAndHeaderDialogsOfferAndCheckPatterns) {
    RecordingMessageBoxes boxes;
    TfrmOptionsFROM sender(boxes);
    sender.show();
    sender.setAnswer({1, DoesNotContainIndex, "example", true});
    EXPECT_EQ(sender.cbWhat->currentText(), "Does not contain");
    EXPECT_TRUE(sender.edit1->isVisible());
    sender.cbWhat->setCurrentIndex(sender.cbWhat->findText("Matches pattern"));
    sender.edit1->setCurrentText("[a-");
    sender.btOK->click();
    EXPECT_EQ(sender.result(), QDialog::Rejected);

    MailboxAccounts accounts;
    TfrmHeaders header(accounts, boxes);
    header.show();
    // The header dialog offers eight choices, the pattern ones among them.
    EXPECT_EQ(header.cbWhat->count(), 8);
    header.cbWhat->setCurrentIndex(header.cbWhat->findText("Does not match pattern"));
    header.cbHeader->setCurrentText("^List-Id: +(");
    header.btOK->click();
    EXPECT_EQ(header.result(), QDialog::Rejected);
    // The first box came from the sender dialog, so the header dialog's message is the second;
    // "^List-Id: +(" has 12 characters, giving position 13.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].text,
              "The pattern is not a valid regular expression: missing closing parenthesis at position 13.");
}

TEST(PatternDialogs, HeaderDialogWritesAProviderVerdictRule) {
    RecordingMessageBoxes boxes;
    Listed listed;
    MailboxAccounts accounts;
    TfrmHeaders dialog(accounts, boxes);
    dialog.show();
    dialog.setListedMessages(&listed.listed);
    // The method combo stays disabled until the verdict mode is chosen, and the header combo is
    // hidden in that mode.
    EXPECT_FALSE(dialog.cbAuthMethod->isEnabled());
    dialog.rbAuth->click();
    EXPECT_TRUE(dialog.cbAuthMethod->isEnabled());
    EXPECT_FALSE(dialog.cbHeader->isVisible());
    dialog.cbAuthMethod->setCurrentIndex(dialog.cbAuthMethod->findText("DMARC"));
    dialog.cbAuthResult->setCurrentIndex(dialog.cbAuthResult->findText("fail"));
    // All three listed messages carry dmarc=fail, so all three match.
    EXPECT_EQ(dialog.lblMatches->text(), "Matches 3 of the 3 listed messages");
    dialog.btOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    RuleList list(RuleListKind::Header);
    writeHeaderRow(list, 1, dialog.answer());
    // The verdict is stored as an ordinary header rule: the header name under What and
    // method=result under Matches.
    EXPECT_EQ(list.cell(SubjectColumn::What, 1), "Authentication-Results");
    EXPECT_EQ(list.cell(SubjectColumn::Matches, 1), "dmarc=fail");

    TfrmHeaders again(accounts, boxes);
    HeaderAnswer read;
    readHeaderRow(list, 1, read);
    again.setAnswer(read);
    // Reading the row back restores the verdict mode rather than a plain header match.
    EXPECT_TRUE(again.rbAuth->isChecked());
    EXPECT_EQ(again.cbAuthMethod->currentText(), "DMARC");
}

class AuthPageTest : public ::testing::Test {
protected:
    // Temporary config and data folders keep each test's settings apart from the user's.
    test::TempConfigHome config;
    test::TempDataFolder data;
    RuleBook rules;
    lbKnown blacklist;
    MailboxAccounts accounts;
    RecordingMessageBoxes boxes;
};

TEST_F(AuthPageTest, PageEditsTheOptionsBlocklistsIncludedAndTheGridRefusesABrokenPattern) {
    accounts.account(1) = {"pop.one.example", "ann", "x"};
    accounts.account(3) = {"pop.three.example", "bob", "y"};
    RuleBook book;
    book.options.providerIds[3] = "mx.three.example";
    book.subject.addRule({"", "Matches pattern", "^win", "No", "Yes", "0"});
    // The window below shows this saved book: account 3's provider id and the one subject rule
    // come from it.
    ASSERT_TRUE(Savesettings(book, data.path()).ok());

    TfrmOptionsMain window(TfrmOptionsMain::Parts{rules, blacklist, accounts, boxes});
    window.prepareToShow();
    AuthBlocklistsPage* page = window.pageAuth;
    EXPECT_EQ(window.pages->tabText(window.pages->indexOf(page)), "Authentication && blocklists");
    EXPECT_FALSE(page->cbDmarcFail->isChecked());
    ASSERT_EQ(page->gridProviders->rowCount(), 2);
    // Row 0 is account 1, with no provider id saved.
    EXPECT_EQ(page->gridProviders->item(0, 0)->text(), "1) ann - pop.one.example");
    EXPECT_EQ(page->gridProviders->item(0, 1)->text(), "");
    EXPECT_EQ(page->gridProviders->item(1, 1)->text(), "mx.three.example");

    EXPECT_EQ(page->blocklists->lbZones->count(), 0);
    page->blocklists->cbZone->setEditText(QStringLiteral("bl.example"));
    ASSERT_TRUE(page->blocklists->addZone());
    page->blocklists->rbCheck->click();
    // Blocklist edits land in `rules.options` at once, before OK.
    EXPECT_EQ(rules.options.blocklistZones, std::vector<std::string>{"bl.example"});
    EXPECT_TRUE(rules.options.blocklistDeletes);

    page->cbDmarcFail->click();
    // The id is trimmed of spaces, and emptying account 3's cell drops that account from the map.
    page->gridProviders->item(0, 1)->setText(" mx.one.example ");
    page->gridProviders->item(1, 1)->setText("");
    EXPECT_TRUE(rules.options.dmarcFailOn);
    EXPECT_EQ(rules.options.providerIds, (std::map<int, std::string>{{1, "mx.one.example"}}));

    RuleTableModel& model = *window.Subject.model;
    // Model row 0 is rule cell 1; the refused edit returns false, leaves the rule as it was and
    // shows the error ("^win(" has 5 characters, giving position 6).
    EXPECT_FALSE(model.setData(model.index(0, SubjectColumn::Matches), QStringLiteral("^win("), Qt::EditRole));
    EXPECT_EQ(rules.subject.cell(SubjectColumn::Matches, 1), "^win");
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"error: The pattern is not a valid regular expression: missing "
                                                      "closing parenthesis at position 6."});
    EXPECT_TRUE(model.setData(model.index(0, SubjectColumn::Matches), QStringLiteral("^win(s)?"), Qt::EditRole));

    // OK writes the edited book to the data folder, which is read back into a fresh book below.
    window.btOK->click();
    RuleBook saved;
    ASSERT_TRUE(readSettings(saved, data.path()).ok());
    EXPECT_TRUE(saved.options.dmarcFailOn);
    EXPECT_EQ(saved.options.blocklistZones, std::vector<std::string>{"bl.example"});
    EXPECT_TRUE(saved.options.blocklistDeletes);
    EXPECT_EQ(saved.options.providerIds, (std::map<int, std::string>{{1, "mx.one.example"}}));
    EXPECT_EQ(saved.subject.cell(SubjectColumn::Matches, 1), "^win(s)?");
}

} // namespace
} // namespace veltrane
