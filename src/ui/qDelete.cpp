/*
 * Builds the modal dialog that turns selected messages into delete rules, plus the two menu
 * commands that use it or add sender exceptions directly. setMessages fills a fixed-size grid and
 * keeps each raw subject and sender as byte data behind the shown text. setListedMessages and the
 * two check boxes call updateMatches. updateMatches builds a throwaway RuleBook from the grid rows
 * and counts how many listed messages it would mark. Only after the dialog is accepted does
 * addRules write the same rows into the caller's RuleBook, which saveRuleFiles then writes to the
 * data folder.
 */
#include "ui/qDelete.h"

#include "base/datafolder.h"
#include "base/messageboxes.h"
#include "rules/ruleedits.h"
#include "ui/uitext.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace veltrane {

// The dialog keeps a reference to the caller's RuleBook and only writes to it in addRules, so the
// book must outlive the dialog.
TfrmMarkForDeletion::TfrmMarkForDeletion(RuleBook& rules, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), rules_(rules) {
    setObjectName("frmMarkForDeletion");
    setWindowTitle(QStringLiteral("Mark e-mail for deletion"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    // SetFixedSize makes the dialog take its layout's size hint, so the fixed grid and the boxes
    // decide the window size and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    lblHeading = new HeadingLabel(QStringLiteral("Mark these messages to delete"));
    layout->addWidget(lblHeading);

    grid = new QTableWidget(Rows, 2);
    grid->setObjectName("grid");
    grid->setHorizontalHeaderLabels({QStringLiteral("Subject"), QStringLiteral("From")});
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setMinimumSectionSize(19);
    grid->verticalHeader()->setDefaultSectionSize(19);
    grid->setColumnWidth(0, 248);
    grid->setColumnWidth(1, 302);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setTabKeyNavigation(false);
    grid->setWordWrap(false);
    // The width is both columns, the frame on each side and 18 pixels more: with a 1 pixel frame
    // that is 248 + 302 + 2 + 18 = 570.
    grid->setFixedSize(248 + 302 + 2 * grid->frameWidth() + 18, 240);
    layout->addWidget(grid);

    cbSubject = new QCheckBox(QStringLiteral("Always &delete mail with these particular subject headings"));
    cbFrom = new QCheckBox(QStringLiteral("&Always delete mail from these particular senders"));
    cbSubject->setObjectName("cbSubject");
    cbFrom->setObjectName("cbFrom");
    // Both boxes start checked, so by default each row gives a subject rule and a sender rule.
    // Toggling either box reruns updateMatches, so the count follows the boxes.
    for (QCheckBox* box : {cbSubject, cbFrom}) {
        box->setChecked(true);
        layout->addWidget(box);
        connect(box, &QCheckBox::toggled, this, &TfrmMarkForDeletion::updateMatches);
    }

    auto* bottom = new QHBoxLayout;
    lblMatches = new QLabel;
    lblMatches->setObjectName("lblMatches");
    lblMatches->setStyleSheet(QStringLiteral("color: #000080"));
    // Stays hidden until setListedMessages gets a non-null set, since without one there is nothing
    // to count against.
    lblMatches->setVisible(false);
    bottom->addWidget(lblMatches, 1);
    btOK = new QPushButton(QStringLiteral("OK"));
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"));
    bottom->addWidget(btOK);
    bottom->addWidget(btCancel);
    layout->addLayout(bottom);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmMarkForDeletion::setMessages(const std::vector<std::pair<std::string, std::string>>& messages) {
    grid->clearContents();
    // Messages past the first Rows are dropped without notice: with 300 messages only rows 0 to
    // 248 are filled.
    for (int row = 0; row < std::min(Rows, static_cast<int>(messages.size())); ++row) {
        const auto& [subject, sender] = messages[static_cast<size_t>(row)];
        grid->setItem(row, 0, new QTableWidgetItem(shownText(subject)));
        grid->setItem(row, 1, new QTableWidgetItem(shownText(sender)));
        // The raw bytes go into UserRole so the rules use the exact subject and sender, not the
        // shownText form the cell displays.
        grid->item(row, 0)->setData(Qt::UserRole, QByteArray::fromStdString(subject));
        grid->item(row, 1)->setData(Qt::UserRole, QByteArray::fromStdString(sender));
    }
    updateMatches();
}

void TfrmMarkForDeletion::setListedMessages(const ListedMessages* listed) {
    listed_ = listed;
    // A null pointer hides the label, and updateMatches then returns at once.
    lblMatches->setVisible(listed_ != nullptr);
    updateMatches();
}

void TfrmMarkForDeletion::addToList(const std::string& subject, const std::string& sender) {
    // The check boxes' state at this moment is passed through, so it decides which of
    // rules_.subject and rules_.sender the free addToList works on.
    veltrane::addToList(rules_.subject, rules_.sender, subject, sender, cbSubject->isChecked(), cbFrom->isChecked());
}

void TfrmMarkForDeletion::addRules() {
    // Cleared rows and rows whose subject cell shows empty text are skipped. A message with a
    // sender but an empty shown subject therefore adds no rule at all.
    for (int row = 0; row < Rows; ++row) {
        const QTableWidgetItem* subject = grid->item(row, 0);
        if (!subject || subject->text().isEmpty())
            continue;
        const QTableWidgetItem* sender = grid->item(row, 1);
        // A missing sender cell is passed on as an empty string.
        addToList(subject->data(Qt::UserRole).toByteArray().toStdString(),
                  sender ? sender->data(Qt::UserRole).toByteArray().toStdString() : std::string());
    }
}

void TfrmMarkForDeletion::updateMatches() {
    // Without a listed set there is no label to fill, so no preview is built.
    if (!listed_)
        return;
    // The new rules alone, tried on the listed messages.
    RuleBook preview;
    // This is the same row walk as addRules, but into the local preview book, so rules_ stays
    // untouched until OK.
    for (int row = 0; row < Rows; ++row) {
        const QTableWidgetItem* subject = grid->item(row, 0);
        if (!subject || subject->text().isEmpty())
            continue;
        const QTableWidgetItem* sender = grid->item(row, 1);
        veltrane::addToList(preview.subject, preview.sender, subject->data(Qt::UserRole).toByteArray().toStdString(),
                            sender ? sender->data(Qt::UserRole).toByteArray().toStdString() : std::string(),
                            cbSubject->isChecked(), cbFrom->isChecked());
    }
    const int listed = listed_->count();
    // countMarked runs only when something is listed. For example, with 3 of 12 caught the label
    // reads "would mark 3 of the 12 listed messages"; with one listed message the plural s is left
    // off, and with none listed the text is cleared.
    const int caught = listed > 0 ? countMarked(preview, *listed_) : 0;
    lblMatches->setText(listed > 0 ? QStringLiteral("These rules would mark %1 of the %2 listed message%3")
                                         .arg(caught)
                                         .arg(listed)
                                         .arg(listed == 1 ? "" : "s")
                                   : QString());
}

bool saveRuleFiles(const RuleBook& rules, MessageBoxes& boxes) {
    const Status saved = Savesettings(rules, dataFolder());
    // One error box with the save error appended; the result repeats saved.ok(), so callers may
    // ignore it.
    if (!saved.ok())
        boxes.error("The rules could not be saved. " + saved.error());
    return saved.ok();
}

void AddtoSPAMlist1Click(RuleBook& rules, MessageBoxes& boxes, const std::vector<MessageEntry>& entries,
                         const std::vector<int>& rows, const ListedMessages& listed, QWidget* parent,
                         const std::function<int(QDialog&)>& run) {
    std::vector<std::pair<std::string, std::string>> messages;
    // Row numbers outside entries are skipped without a report, so a stale selection cannot index
    // past the vector.
    for (int row : rows) {
        if (row >= 0 && static_cast<size_t>(row) < entries.size())
            messages.emplace_back(entries[static_cast<size_t>(row)].subject, entries[static_cast<size_t>(row)].sender);
    }
    TfrmMarkForDeletion dialog(rules, parent);
    dialog.setMessages(messages);
    // The pointer is to the caller's object, which lives for this whole call and so outlives the
    // dialog.
    dialog.setListedMessages(&listed);
    // run returns the exec result; any answer but Accepted leaves the rules as they were and saves
    // nothing.
    if (run(dialog) != QDialog::Accepted)
        return;
    // Rules are added only after acceptance and written to disk at once.
    dialog.addRules();
    (void)saveRuleFiles(rules, boxes);
}

void AddtoExceptions1Click(RuleBook& rules, MessageBoxes& boxes, const std::vector<MessageEntry>& entries,
                           const std::vector<int>& rows) {
    // Each valid row's sender goes to the exceptions list, one call per row even when rows share a
    // sender; the file is saved once at the end.
    for (int row : rows) {
        if (row >= 0 && static_cast<size_t>(row) < entries.size())
            addSenderException(rules.exceptions, entries[static_cast<size_t>(row)].sender);
    }
    (void)saveRuleFiles(rules, boxes);
}

} // namespace veltrane
