/*
 * Tests the spam settings window over rule files in a temporary data folder and config home. The
 * fixture writes a RuleBook with Savesettings, and open() then builds the window over the
 * fixture's rules, blacklist, accounts and recording message boxes; writeRules must come first for
 * the window to find those rules. open() also replaces the window's runDialog hook, so each rule
 * or import dialog the window would run is handed to the test's answer function, which sets
 * controls and clicks OK. With no answer set, the dialog counts as cancelled. Each test drives
 * buttons, keys or the grid model's setData and checks the RuleBook lists, labels, recorded
 * message boxes and files written back.
 */
#include "message/markstate.h"
#include "rules/blacklist.h"
#include "rules/listfile.h"
#include "rules/ruleanswers.h"
#include "rules/ruleedits.h"
#include "settings/mailboxaccounts.h"
#include "settings/recordingmessageboxes.h"
#include "settings/settingsstore.h"
#include "settings/tempconfighome.h"
#include "support/tempfolder.h"
#include "ui/header.h"
#include "ui/import.h"
#include "ui/optalway.h"
#include "ui/optfrom.h"
#include "ui/optsmain.h"
#include "ui/optsubj.h"
#include "ui/recordinghelp.h"

#include <QDir>
#include <QHeaderView>
#include <QPrinter>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace veltrane {
namespace {

using test::RecordingMessageBoxes;

// The window over rule files in a temporary data folder, its dialogs answered by `answer`.
class SpamSettings : public ::testing::Test {
protected:
    // ASSERT inside a void helper ends only this helper, but the test is still marked failed when
    // the rule files cannot be saved.
    void writeRules(const RuleBook& book) { ASSERT_TRUE(Savesettings(book, data.path()).ok()); }

    void open() {
        // Each call builds a new window; assigning to the unique_ptr destroys any window from an
        // earlier call first.
        window = std::make_unique<TfrmOptionsMain>(TfrmOptionsMain::Parts{rules, blacklist, accounts, boxes});
        // Counts every dialog the window runs. With answer empty, the dialog is rejected without
        // being shown, as if the user pressed Cancel.
        window->runDialog = [this](QDialog& dialog) {
            ++dialogsShown;
            return answer ? answer(dialog) : static_cast<int>(QDialog::Rejected);
        };
        window->prepareToShow();
    }

    // Starts at row 1 because row 0 of a RuleList is not a rule; list row r is model row r - 1, as
    // the setData calls below use it.
    std::vector<std::string> column(const RuleList& list, int c) const {
        std::vector<std::string> out;
        for (int row = 1; row < list.rowCount(); ++row)
            out.push_back(list.cell(c, row));
        return out;
    }
    // Each recorded box becomes "kind: text", for example "error: Error: nothing selected to
    // edit", so whole sequences compare in one EXPECT.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& s : boxes.shown)
            out.push_back(s.kind + ": " + s.text);
        return out;
    }
    // A dialog's controls set as the user would, then OK.
    template <class Dialog>
    static int confirm(QDialog& dialog, const std::function<void(Dialog&)>& fill) {
        auto* d = dynamic_cast<Dialog*>(&dialog);
        if (!d)
            return QDialog::Rejected;
        fill(*d);
        d->btOK->click();
        return d->result();
    }

    test::TempConfigHome config;
    test::TempDataFolder data;
    RuleBook rules;
    lbKnown blacklist;
    MailboxAccounts accounts;
    RecordingMessageBoxes boxes;
    std::function<int(QDialog&)> answer;
    int dialogsShown = 0;
    std::unique_ptr<TfrmOptionsMain> window;
};

// Three Contains rules, alpha, beta and gamma, each with a hit count of 4; the tests below rely on
// these words and counts.
RuleBook threeSubjects() {
    RuleBook book;
    for (const char* w : {"alpha", "beta", "gamma"}) {
        const int row = book.subject.addRule({"", "Contains", w, "No", "Yes", "4"});
        CheckGridAdv(book.subject, row, true);
    }
    return book;
}

TEST_F(SpamSettings, CreatedOnceItLoadsTheRulesAndShowsSubjectFirst) {
    writeRules(threeSubjects());
    open();
    EXPECT_EQ(column(rules.subject, 2), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(window->pages->currentIndex(), 0);
    EXPECT_EQ(window->windowTitle(), "Spam Settings");
    std::vector<QString> tabs;
    for (int i = 0; i < window->pages->count(); ++i)
        tabs.push_back(window->pages->tabText(i));
    EXPECT_EQ(tabs, (std::vector<QString>{"Subject", "Headers", "Sender", "Size", "Exceptions", "BlackList",
                                          "Valid Domains", "Authentication && blocklists"}));
    EXPECT_EQ(window->Subject.lblCount->text(), "3");
    EXPECT_EQ(window->Headers.lblCount->text(), "0"); // its one empty row is no rule
    EXPECT_EQ(window->Subject.model->headerData(2, Qt::Horizontal, Qt::DisplayRole), "Matches");
    // The grid is the list: an edit of the list shows at once, and back.
    EXPECT_EQ(window->Subject.model->index(1, 2).data(), "beta");
    EXPECT_TRUE(window->Exceptions.grid->isColumnHidden(ExceptionColumn::IconIndex));
}

TEST_F(SpamSettings, InsertFillsTheEmptyRowThenGoesBeforeTheSelection) {
    open();
    // Checks the dialog's defaults for a new rule before typing the text.
    answer = [](QDialog& d) {
        return confirm<TfrmOptionsSubject>(d, [](TfrmOptionsSubject& s) {
            EXPECT_EQ(s.cbWhat->currentIndex(), 0);
            EXPECT_TRUE(s.rbCheck->isChecked());
            s.edit1->setCurrentText("first");
        });
    };
    window->Subject.btInsert->click();
    // The first insert fills the list's empty row instead of adding one, and the new rule starts
    // with 0 hits.
    EXPECT_EQ(column(rules.subject, 2), std::vector<std::string>{"first"});
    EXPECT_EQ(window->Subject.lblCount->text(), "1");
    EXPECT_EQ(rules.subject.cell(SubjectColumn::Hits, 1), "0");

    rules = threeSubjects();
    window->prepareToShow();
    // With gamma (list row 3) selected, the insert goes before it. The order becomes alpha, beta,
    // first, gamma, and the selection stays on row 3, the new rule.
    window->selectRow(window->Subject, 3);
    window->Subject.btInsert->click();
    EXPECT_EQ(column(rules.subject, 2), (std::vector<std::string>{"alpha", "beta", "first", "gamma"}));
    EXPECT_EQ(window->selectedRow(window->Subject), 3);
    EXPECT_EQ(window->Subject.lblCount->text(), "4");

    // Cancel in the dialog adds nothing.
    answer = {};
    window->Subject.btInsert->click();
    // The header row plus four rules: the cancelled insert added no row.
    EXPECT_EQ(rules.subject.rowCount(), 5);
}

TEST_F(SpamSettings, InsertStartsEachDialogWithItsDefaults) {
    open();
    answer = [](QDialog& d) {
        if (auto* s = dynamic_cast<TfrmOptionsFROM*>(&d)) {
            // Each dialog is checked against its own defaults. Only the exception dialog is
            // confirmed; the other two are rejected.
            EXPECT_EQ(s->answer(), (SenderAnswer{1, 2, "", true}));
            EXPECT_FALSE(s->btCountry->isHidden());
        } else if (auto* h = dynamic_cast<TfrmHeaders*>(&d)) {
            EXPECT_TRUE(h->rbHeader->isChecked());
            EXPECT_EQ(h->cbHeader->currentText(), "X-1");
            EXPECT_TRUE(h->rbCheck->isChecked());
            EXPECT_FALSE(h->btCountry->isHidden());
        } else if (auto* e = dynamic_cast<TfrmAlwaysAccept*>(&d)) {
            EXPECT_TRUE(e->rbEmail->isChecked());
            e->edEmail->setText("mum@home.example");
            // The icon chosen in the grid is what ends up as the stored icon index checked below.
            e->gridIcons->setCurrentCell(0, 4);
            e->btOK->click();
            return e->result();
        }
        return static_cast<int>(QDialog::Rejected);
    };
    window->Sender.btInsert->click();
    window->Headers.btInsert->click();
    window->Exceptions.btInsert->click();
    // All three dialogs ran, even though two of them were cancelled.
    EXPECT_EQ(dialogsShown, 3);
    EXPECT_EQ(column(rules.exceptions, 2), std::vector<std::string>{"mum@home.example"});
    EXPECT_EQ(rules.exceptions.cell(ExceptionColumn::IconIndex, 1), "7");
    EXPECT_EQ(rules.exceptions.icon(1), 7);
}

TEST_F(SpamSettings, EditKeepsHitsAndIsBlankEmptiesTheCells) {
    writeRules(threeSubjects());
    open();
    window->selectRow(window->Subject, 2);
    answer = [](QDialog& d) {
        return confirm<TfrmOptionsSubject>(d, [](TfrmOptionsSubject& s) {
            EXPECT_EQ(s.edit1->currentText(), "beta");
            // Index 5 of the kind list is the one stored as "Is blank". Choosing it empties the
            // Matches and Case cells but keeps the hit count of 4.
            s.cbWhat->setCurrentIndex(5);
        });
    };
    window->Subject.btEdit->click();
    EXPECT_EQ(rules.subject.cell(SubjectColumn::What, 2), "Is blank");
    EXPECT_EQ(rules.subject.cell(SubjectColumn::Matches, 2), "");
    EXPECT_EQ(rules.subject.cell(SubjectColumn::Case, 2), "");
    EXPECT_EQ(rules.subject.cell(SubjectColumn::Hits, 2), "4");
}

TEST_F(SpamSettings, EditOfNothingSaysSo) {
    open();
    window->Subject.btEdit->click();
    window->Sender.btEdit->click(); // a plain box on this page
    // The same text appears as an error box on the subject page and as an information box on the
    // sender page. No dialog is run for either.
    EXPECT_EQ(shown(), (std::vector<std::string>{"error: Error: nothing selected to edit",
                                                 "information: Error: nothing selected to edit"}));
    EXPECT_EQ(dialogsShown, 0);
}

TEST_F(SpamSettings, EditingAToRuleShowsTheAddressAndItsMailbox) {
    accounts.account(1) = {"pop.one.example", "ann", "x"};
    accounts.account(2) = {"pop.two.example", "bob", "y"};
    RuleBook book;
    // The Matches cell holds the address and the mailbox together. The dialog splits them into
    // edTo and the mailbox list, and choosing index 0 writes the cell back as "MailBox #1".
    book.header.addRule({"", "To does not contain", "me@home.example - MailBox #2", "No", "Yes", "1"});
    writeRules(book);
    open();
    answer = [](QDialog& d) {
        return confirm<TfrmHeaders>(d, [](TfrmHeaders& h) {
            EXPECT_TRUE(h.rbTo->isChecked());
            EXPECT_EQ(h.edTo->text(), "me@home.example");
            EXPECT_EQ(h.cbMailBox->currentText(), "2) bob - server pop.two.example");
            EXPECT_TRUE(h.btCountry->isHidden());
            h.cbMailBox->setCurrentIndex(0);
        });
    };
    window->Headers.btEdit->click();
    EXPECT_EQ(rules.header.cell(SubjectColumn::Matches, 1), "me@home.example - MailBox #1");
    EXPECT_EQ(rules.header.cell(SubjectColumn::Hits, 1), "1");
}

TEST_F(SpamSettings, DeleteMovesAndTheGridsDeleteKey) {
    writeRules(threeSubjects());
    open();
    window->selectRow(window->Subject, 1);
    // Down swaps alpha (row 1) with beta, and the selection follows the moved rule to row 2.
    window->Subject.btDown->click();
    EXPECT_EQ(column(rules.subject, 2), (std::vector<std::string>{"beta", "alpha", "gamma"}));
    EXPECT_EQ(window->selectedRow(window->Subject), 2);
    window->Subject.btUp->click();
    window->Subject.btUp->click(); // already the first
    EXPECT_EQ(column(rules.subject, 2), (std::vector<std::string>{"alpha", "beta", "gamma"}));

    window->selectRow(window->Subject, 2);
    // The Delete key in the grid removes the selected rule like the Delete button: beta goes, and
    // the count drops to 2.
    QTest::keyClick(window->Subject.grid, Qt::Key_Delete);
    EXPECT_EQ(column(rules.subject, 2), (std::vector<std::string>{"alpha", "gamma"}));
    EXPECT_EQ(window->Subject.lblCount->text(), "2");
    window->Subject.btDelete->click();
    window->Subject.btDelete->click();
    EXPECT_EQ(rules.subject.rowCount(), 2); // the last rule leaves its row, empty
    EXPECT_EQ(rules.subject.cell(SubjectColumn::Matches, 1), "");
    EXPECT_EQ(window->Subject.lblCount->text(), "0");
}

TEST_F(SpamSettings, CellEditsHitsRefusedUnlessANumberAndHeadingsSort) {
    writeRules(threeSubjects());
    open();
    RuleTableModel& model = *window->Subject.model;
    struct Case {
        int column;
        const char* typed;
        bool accepted;
    };
    // Hits (column 5) takes only non-negative whole numbers: "abc", "-3" and "" are refused.
    // Matches (column 2) takes free text. What (1) and column 4 refuse typed text. A refused edit
    // leaves the cell as it was.
    for (const Case& c : {Case{5, "abc", false}, Case{5, "-3", false}, Case{5, "", false}, Case{5, "12", true},
                          Case{2, "delta", true}, Case{1, "Equals", false}, Case{4, "No", false}}) {
        const std::string before = rules.subject.cell(c.column, 1);
        // Model row 0 is list row 1, the alpha rule.
        EXPECT_EQ(model.setData(model.index(0, c.column), QString(c.typed), Qt::EditRole), c.accepted) << c.typed;
        EXPECT_EQ(rules.subject.cell(c.column, 1), c.accepted ? std::string(c.typed) : before) << c.typed;
    }
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(window->Headers.model->flags(window->Headers.model->index(0, 2)) & Qt::ItemIsEditable);

    // Bold for a delete rule, blue for a question, "Hits" to the right.
    rules.subject.setCell(SubjectColumn::Delete, 2, "No");
    // List row 2 shows as model row 1. Row 1 keeps its delete choice and shows bold; row 2, now a
    // question, shows blue.
    EXPECT_TRUE(model.index(0, 2).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model.index(1, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::blue));
    EXPECT_TRUE(model.index(0, 5).data(Qt::TextAlignmentRole).value<int>() & Qt::AlignRight);

    // After the edit above, the hits are 12, 4, 4. Clicking the Hits heading sorts ascending,
    // which moves the alpha rule with 12 to the end.
    window->Subject.grid->horizontalHeader()->sectionClicked(5); // hits: 12, 4, 4
    EXPECT_EQ(column(rules.subject, 5), (std::vector<std::string>{"4", "4", "12"}));
    window->Subject.grid->horizontalHeader()->sectionClicked(1); // "What" does not sort
    EXPECT_EQ(column(rules.subject, 5), (std::vector<std::string>{"4", "4", "12"}));
}

// A blank text typed into a grid cell is refused as the rule's dialog refuses it; a rule that looks
// for no text keeps its empty cell.
TEST_F(SpamSettings, BlankTextTypedInTheGridIsRefusedWithTheDialogsError) {
    RuleBook book;
    // A new list has one empty row 1, which the write fills. Row 2 must be added first, because
    // the write helpers fill an existing row.
    writeSubjectRow(book.subject, 1, {3, "cheap", false, true}); // Starts with
    book.subject.addRule({"", "", "", "", "", ""});              // Is blank or empty
    // Kind 5 looks for no text, so an empty Matches cell is valid for this row.
    writeSubjectRow(book.subject, 2, {5, "", false, true});
    writeSenderRow(book.sender, 1, {0, 0, "spam@spam.example", true});
    ExceptionAnswer address;
    address.address = "friend@home.example";
    writeExceptionRow(book.exceptions, 1, address);
    ExceptionAnswer domain;
    domain.kind = ExceptionAnswer::Kind::Domain;
    domain.domain = "home.example";
    // The domain exception needs its row to exist before writeExceptionRow fills it, just as the
    // subject row 2 did above.
    book.exceptions.addRule(std::vector<std::string>(ExceptionColumn::Count));
    writeExceptionRow(book.exceptions, 2, domain);
    writeRules(book);
    open();

    const struct {
        const char* name;
        RulePage& page;
        int row;
        int column;
        const char* typed;
        const char* error; // empty: accepted
    } cases[] = {
        {"subject empty", window->Subject, 1, SubjectColumn::Matches, "", "The subject text cannot be left blank."},
        {"subject spaces", window->Subject, 1, SubjectColumn::Matches, " \t ",
         "The subject text cannot be left blank."},
        {"subject no text needed", window->Subject, 2, SubjectColumn::Matches, "", ""},
        {"sender", window->Sender, 1, SenderColumn::Matches, "  ", "The Sender field cannot be left blank."},
        {"exception address", window->Exceptions, 1, ExceptionColumn::Matches, "", "The email line cannot be blank"},
        {"exception domain", window->Exceptions, 2, ExceptionColumn::Matches, " ", "The domain line cannot be blank"},
        {"subject text", window->Subject, 1, SubjectColumn::Matches, " bargain ", ""},
    };
    for (const auto& c : cases) {
        boxes.shown.clear();
        RuleList& list = c.page.model->list();
        const std::string before = list.cell(c.column, c.row);
        // An empty error string marks a case that must be accepted, with no box shown.
        const bool accepted = *c.error == 0;
        EXPECT_EQ(c.page.model->setData(c.page.model->index(c.row - 1, c.column), QString(c.typed), Qt::EditRole),
                  accepted)
            << c.name;
        // An accepted value is stored exactly as typed, spaces included: " bargain " keeps its
        // spaces.
        EXPECT_EQ(list.cell(c.column, c.row), accepted ? std::string(c.typed) : before) << c.name;
        EXPECT_EQ(shown(),
                  accepted ? std::vector<std::string>{} : std::vector<std::string>{std::string("error: ") + c.error})
            << c.name;
    }
}

TEST_F(SpamSettings, OkDropsNeighbouringTwinsAndSaves) {
    RuleBook book = threeSubjects();
    // The list becomes alpha, beta, gamma, gamma, alpha. On OK, only the gamma next to its twin is
    // dropped. The two alphas are not neighbours, so both stay, in memory and in the saved file.
    book.subject.addRule({"", "Contains", "gamma", "No", "Yes", "4"});
    book.subject.addRule({"", "Contains", "alpha", "No", "Yes", "4"});
    writeRules(book);
    open();
    window->btOK->click();
    EXPECT_EQ(window->result(), QDialog::Accepted);
    EXPECT_EQ(column(rules.subject, 2), (std::vector<std::string>{"alpha", "beta", "gamma", "alpha"}));
    RuleList saved(RuleListKind::Subject);
    ASSERT_TRUE(readListFile(data.file(RuleFile::Subject), saved).ok());
    EXPECT_EQ(column(saved, 2), (std::vector<std::string>{"alpha", "beta", "gamma", "alpha"}));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(SpamSettings, CancelUndoesInsertsAndForgetsHits) {
    writeRules(threeSubjects());
    open();
    answer = [](QDialog& d) {
        return confirm<TfrmOptionsSubject>(d, [](TfrmOptionsSubject& s) { s.edit1->setCurrentText("new"); });
    };
    window->Subject.btInsert->click();
    // A hit counted after loading is lost on Cancel, along with the insert and the option change:
    // the hits go back to 4 and smallerOn goes back to false.
    BumpUpGrid(rules.subject, 1); // a hit counted since the last save
    rules.options.smallerOn = true;
    // Escape rejects the window as Cancel does.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(window->result(), QDialog::Rejected);
    EXPECT_EQ(column(rules.subject, 2), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_EQ(rules.subject.cell(SubjectColumn::Hits, 1), "4");
    EXPECT_FALSE(rules.options.smallerOn);
    EXPECT_EQ(window->Subject.model->rowCount(), 3);
}

TEST_F(SpamSettings, AFileThatCannotBeWrittenKeepsTheWindowOpenWithItsEdits) {
    open();
    answer = [](QDialog& d) {
        return confirm<TfrmOptionsSubject>(d, [](TfrmOptionsSubject& s) { s.edit1->setCurrentText("keep me"); });
    };
    window->Subject.btInsert->click();
    // A folder named like the subject file makes that one write fail. The error names the file,
    // and the window is not accepted, so the new rule stays in memory.
    ASSERT_TRUE(QDir(data.path()).mkdir(RuleFile::Subject)); // a folder where the file should go
    window->btOK->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, "error");
    EXPECT_NE(boxes.shown[0].text.find(data.file(RuleFile::Subject).toStdString()), std::string::npos)
        << boxes.shown[0].text;
    EXPECT_NE(window->result(), QDialog::Accepted);
    EXPECT_EQ(column(rules.subject, 2), std::vector<std::string>{"keep me"});
    // The other files were written all the same.
    EXPECT_TRUE(QFileInfo(data.file(RuleFile::Header)).isFile());
}

TEST_F(SpamSettings, ImportAddsTheKeptLinesAndSavesEvenOnCancel) {
    open();
    answer = [](QDialog& d) {
        auto* import = dynamic_cast<TfrmImportSpam*>(&d);
        if (!import)
            return static_cast<int>(QDialog::Rejected);
        EXPECT_EQ(import->lblHeading->text(), "Import spam keywords");
        import->memo->setPlainText("free\nfree\nFree\n\nfree");
        import->btOK->click();
        return import->result();
    };
    window->Subject.btImport->click();
    EXPECT_EQ(column(rules.subject, 2), (std::vector<std::string>{"free", "Free", "free"}));
    EXPECT_EQ(window->Subject.lblCount->text(), "3");
    RuleList saved(RuleListKind::Subject);
    ASSERT_TRUE(readListFile(data.file(RuleFile::Subject), saved).ok());
    EXPECT_EQ(saved.rowCount(), 4);

    answer = [](QDialog& d) {
        auto* import = dynamic_cast<TfrmImportSpam*>(&d);
        EXPECT_EQ(import->lblHeading->text(), "Import e-mail addresses");
        EXPECT_TRUE(import->lines().empty());
        import->memo->setPlainText("mum@home.example");
        import->btCancel->click();
        return import->result();
    };
    // Set outside any dialog, so the options file on disk can only show it if the import writes
    // the settings even when cancelled.
    rules.options.largerOn = true; // changed on the window meanwhile
    window->Exceptions.btImport->click();
    EXPECT_TRUE(holdsNoRule(rules.exceptions));
    EXPECT_TRUE(readRuleOptions(data.file(RuleFile::Options)).largerOn);
}

TEST_F(SpamSettings, PrintsToPdf) {
    writeRules(threeSubjects());
    open();
    const QString pdf = data.file("subject.pdf");
    // The printer hook stands in for the print dialog: returning true goes on to print, here into
    // a PDF file.
    window->choosePrinter = [&pdf](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    window->Subject.btPrint->click();
    const std::string bytes = data.read("subject.pdf");
    ASSERT_TRUE(bytes.starts_with("%PDF"));
    // The document carries the print title (as UTF-16 in its information dictionary).
    std::string title;
    // Each character is prefixed by a zero byte, which gives the big-endian UTF-16 form of the
    // ASCII title.
    for (QChar c : QString("Veltrane - Subject Line Settings"))
        title += {'\0', static_cast<char>(c.unicode())};
    EXPECT_NE(bytes.find(title), std::string::npos);
}

TEST_F(SpamSettings, SizePageEnablesWithItsBoxAndEditsTheOptions) {
    open();
    EXPECT_FALSE(window->nSmaller->isEnabled());
    // The size box enables its limit and its choice buttons.
    window->cbSmaller->click();
    EXPECT_TRUE(window->nSmaller->isEnabled());
    EXPECT_TRUE(window->rbSmallerQuestion->isEnabled());
    window->nSmaller->setValue(250);
    // Choosing the question button sets smallerDeletes to false, alongside the on flag and the
    // limit typed above.
    window->rbSmallerQuestion->click();
    EXPECT_TRUE(rules.options.smallerOn);
    EXPECT_EQ(rules.options.smallerLimit, 250);
    EXPECT_FALSE(rules.options.smallerDeletes);
    EXPECT_EQ(window->nLarger->singleStep(), 100);
    EXPECT_EQ(window->nLarger->maximum(), 99999999);
    EXPECT_EQ(window->nSmaller->maximum(), 100000);
}

TEST_F(SpamSettings, DomainsPageShowsItsPanelAndResetsTheCounter) {
    // The counter is set both in memory and in the file written for the window to read.
    rules.options.unknownDomains = "17";
    RuleBook book;
    book.options.unknownDomains = "17";
    writeRules(book);
    open();
    EXPECT_EQ(window->edUnknown->text(), "17");
    window->cbValid->click();
    EXPECT_FALSE(rules.options.domainCheckOn);
    EXPECT_TRUE(window->pnlValid->isHidden());
    // The recording boxes answer the next confirm with no: the counter stays 17 and is cleared
    // only after a yes.
    boxes.setNextAnswer(false);
    window->btClear->click();
    EXPECT_EQ(rules.options.unknownDomains, "17");
    boxes.setNextAnswer(true);
    window->btClear->click();
    EXPECT_EQ(rules.options.unknownDomains, "0");
    EXPECT_EQ(window->edUnknown->text(), "0");
    EXPECT_EQ(shown().front(), "confirm: Really clear out unknown count?");
}

TEST_F(SpamSettings, BlacklistEditedAndRebuilt) {
    data.write("known.lst", "a@x.example\r\nspam.example\r\n");
    open();
    EXPECT_TRUE(window->memoKnown->isReadOnly());
    EXPECT_EQ(window->lblSpammers->text(), "2"); // two entries: the empty last line is none
    EXPECT_FALSE(window->btKnownSave->isEnabled());
    window->btKnownEdit->click();
    EXPECT_FALSE(window->memoKnown->isReadOnly());
    // The four lines b, B, a, b come back as the entries a, b, b, and are written with CRLF
    // endings. Afterwards the memo is read-only again.
    window->memoKnown->setPlainText("b\nB\na\nb\n");
    window->btKnownSave->click();
    EXPECT_EQ(blacklist.entries(), (std::vector<std::string>{"a", "b", "b"}));
    EXPECT_EQ(data.read("known.lst"), "a\r\nb\r\nb\r\n");
    EXPECT_TRUE(window->memoKnown->isReadOnly());

    // Cancel of the editor drops its edits.
    window->btKnownEdit->click();
    window->memoKnown->setPlainText("zzz\n");
    window->btKnownCancel->click();
    // Cancel restores the memo to the last saved text, not the typed one.
    EXPECT_EQ(window->memoKnown->toPlainText(), "a\nb\nb\n");
}

TEST_F(SpamSettings, MissingBlacklistHidesTheEditorsButtons) {
    open();
    EXPECT_TRUE(window->btKnownEdit->isHidden());
    EXPECT_EQ(window->pnlNotice->text(), "Could not locate the known spammer blacklist!");
}

TEST_F(SpamSettings, ColumnWidthsKeptInTheSettingsStore) {
    open();
    // A width set in the grid goes straight into the rule list.
    window->Subject.grid->setColumnWidth(2, 300);
    EXPECT_EQ(rules.subject.columnWidth(2), 300);
    // Destroying the window writes the widths into the settings store under the page name and
    // "col" plus the column number.
    window.reset();
    EXPECT_EQ(SettingsStore().ReadInteger("Subject", "col2", -1), 300);
    EXPECT_EQ(SettingsStore().ReadInteger("Exceptions", "col6", -1), 20);

    // Read back where no list file gives widths of its own.
    rules = RuleBook();
    open();
    EXPECT_EQ(rules.subject.columnWidth(2), 300);
    EXPECT_EQ(window->Subject.grid->columnWidth(2), 300);
}

TEST_F(SpamSettings, HelpButtonOpensTopic100) {
    // The help recorder is created before the window, so the window's help call is captured.
    test::RecordingHelpOpener help;
    open();
    window->btHelp->click();
    EXPECT_EQ(help.anchors(), std::vector<QString>{"topic-100"});
}

} // namespace
} // namespace veltrane
