/*
 * Asks the user to pick one mailbox from a non-editable combo box filled with the given entries.
 * choose builds the dialog, runs it modally and returns the chosen row, or nothing when the dialog
 * is cancelled. The dialog stays above other windows and sizes itself to its controls.
 */
#include "ui/which.h"

#include "ui/help.h"
#include "ui/uitext.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrane {

TfrmWhichMailbox::TfrmWhichMailbox(const std::vector<std::string>& entries, int preselected, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("frmWhichMailbox");
    setWindowTitle(QStringLiteral("Which Mail Box?"));
    installHelp(this, help::Contents);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize); // no maximise: a window manager offers none for a fixed size
    layout->addWidget(new QLabel(QStringLiteral("Which mailbox do you wish to check?")));
    cbWhich = new QComboBox;
    cbWhich->setEditable(false);
    for (const std::string& entry : entries)
        cbWhich->addItem(shownText(entry));
    // A preselection out of range, such as 5 with 3 entries or -1, leaves nothing selected.
    cbWhich->setCurrentIndex(preselected >= 0 && preselected < cbWhich->count() ? preselected : -1);
    cbWhich->setMinimumContentsLength(40);
    layout->addWidget(cbWhich);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

std::optional<int> TfrmWhichMailbox::choose(const std::vector<std::string>& entries, int preselected, QWidget* parent) {
    TfrmWhichMailbox dialog(entries, preselected, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // If the dialog is accepted with nothing selected, this returns -1 rather than nullopt.
    return dialog.cbWhich->currentIndex();
}

} // namespace veltrane
