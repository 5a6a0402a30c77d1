#pragma once

#include "rules/blacklist.h"
#include "rules/rulebook.h"
#include "rules/rulepreview.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <functional>

class QPrinter;

namespace veltrane {

class MailboxAccountsView;
class MessageBoxes;
class TfrmImportSpam;
class AuthBlocklistsPage;

// A grid's table: the live rule list itself, row 0 its headings, the rules below. Edits in place
// go straight into the list; a hit count that is no number of 0 or more is refused, and so is a
// blank text where the rule looks for one, with the error of the rule's dialog.
class RuleTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    RuleTableModel(RuleList& list, MessageBoxes* boxes = nullptr, QObject* parent = nullptr);
    RuleList& list() const { return list_; }

    // The list changed behind the model's back (a command, a reload): show it afresh.
    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    int iconColumn() const;
    RuleList& list_;
    MessageBoxes* boxes_;
};

// What a rule grid page is made of.
struct RulePage {
    RuleListKind kind;
    QTableView* grid = nullptr;
    RuleTableModel* model = nullptr;
    QLabel* lblCount = nullptr;
    QPushButton* btInsert = nullptr;
    QPushButton* btEdit = nullptr;
    QPushButton* btDelete = nullptr;
    QPushButton* btPrint = nullptr;
    QPushButton* btImport = nullptr; // subject and exceptions only
    QPushButton* btUp = nullptr;
    QPushButton* btDown = nullptr;
};

// Prints a rule list: the title centred at the top, the date top left, the time top right, "Page"
// and the number bottom right, the headings and the rules in their columns.
void printRuleList(const RuleList& list, const QString& title, QPrinter& printer);

// The spam settings window: the four rule lists in grids, the size limits, the blacklist and the
// domain check. Made once at start-up, it loads the rules and lives for the run; its grids are the
// very lists the classification reads.
class TfrmOptionsMain final : public QDialog {
    Q_OBJECT
public:
    struct Parts {
        RuleBook& rules;
        lbKnown& blacklist;
        const MailboxAccountsView& accounts;
        MessageBoxes& boxes;
    };
    // Loads the rules (readSettings) and the grids' stored column widths; a reading error is shown.
    TfrmOptionsMain(const Parts& parts, QWidget* parent = nullptr);
    // Keeps the grids' column widths in the settings store.
    ~TfrmOptionsMain() override;

    // The messages the rule dialogs try a rule on while it is written.
    void setListedMessages(ListedMessages listed) {
        listed_ = std::move(listed);
        listed_.providerIds = &parts_.rules.options.providerIds;
    }

    // How a dialog is shown modally, and how a printer is chosen (tests put in their own).
    std::function<int(QDialog&)> runDialog;
    std::function<bool(QPrinter&)> choosePrinter;

    // Show: the blacklist file, the enabling of the size page, the counts and the headings.
    void prepareToShow();
    void updateCounts();
    // OK: duplicates out, rules saved (a failure keeps the window open), blacklist saved when edited.
    void btOKClick();
    // Cancel: the rules and options as last saved; the blacklist's edits dropped.
    void btCancelClick();
    void btHelpClick();

    // The commands of a list page.
    void btInsertClick(RulePage& page);
    void btEditClick(RulePage& page);
    void btDeleteClick(RulePage& page);
    void btPrintClick(RulePage& page);
    void btImportClick(RulePage& page);
    void btUpClick(RulePage& page);
    void btDownClick(RulePage& page);
    // The selected rule's row in its list (1 for none).
    int selectedRow(const RulePage& page) const;
    void selectRow(RulePage& page, int row);

    // The blacklist editor's buttons.
    void btKnownEditClick();
    void btKnownSaveClick();
    void btKnownCancelClick();
    void btClearClick();

    QTabWidget* pages;
    RulePage Subject{RuleListKind::Subject};
    RulePage Headers{RuleListKind::Header};
    RulePage Sender{RuleListKind::Sender};
    RulePage Exceptions{RuleListKind::Exception};
    QPushButton* btOK;
    QPushButton* btCancel;
    QPushButton* btHelp;

    // Page "Size".
    QCheckBox* cbSmaller;
    QSpinBox* nSmaller;
    QRadioButton* rbSmallerCheck;
    QRadioButton* rbSmallerQuestion;
    QCheckBox* cbLarger;
    QSpinBox* nLarger;
    QRadioButton* rbLargerCheck;
    QRadioButton* rbLargerQuestion;

    // Page "BlackList".
    QCheckBox* cbKnownSpammers;
    QPlainTextEdit* memoKnown;
    QPushButton* btKnownEdit;
    QPushButton* btKnownSave;
    QPushButton* btKnownCancel;
    QLabel* lblSpammers;
    QLabel* pnlNotice;

    // Page "Valid Domains".
    QCheckBox* cbValid;
    QWidget* pnlValid;
    QRadioButton* rbCheck;
    QRadioButton* rbQuestion;
    QPushButton* btClear;
    QLineEdit* edUnknown;

    TfrmImportSpam* import;
    // Page "Authentication & blocklists".
    AuthBlocklistsPage* pageAuth;

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    // The grids' own delete-row key.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildListPage(RulePage& page, const QString& intro, const QString& countCaption, bool withImport);
    QWidget* buildSizePage();
    QWidget* buildBlacklistPage();
    QWidget* buildDomainsPage();
    RulePage* pageOf(RuleListKind kind);
    void refreshGrids();
    // The options into the controls, and the enabling that follows them.
    void showOptions();
    void applySizeEnabling();
    // The blacklist editor's state into its controls.
    void showKnownEditor();
    void readRules();
    void applyColumnWidths(RulePage& page);

    Parts parts_;
    KnownListEditor knownEditor_;
    ListedMessages listed_;
    bool showingOptions_ = false;
};

} // namespace veltrane
