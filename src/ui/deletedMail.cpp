/*
 * Shows the copies kept of messages deleted from the mailboxes and lets the user open, save or
 * remove them. reload() takes the folder's list into copies_ and rebuilds one row per copy. Each
 * row keeps its index into copies_, and selectedCopies() turns the selection back into those
 * indices; every command goes through it. Opening a copy and asking for a save name go through the
 * Commands functions, which the constructor fills with the desktop's handler and a file dialog
 * when they are left empty. Removing asks first, removes each chosen file, then reloads.
 */
#include "ui/deletedMail.h"

#include "base/messageboxes.h"
#include "message/datetext.h"
#include "ui/help.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace veltrane {

namespace {

// Passes the length along, so a zero byte inside a field does not cut the text short.
QString text(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Uses the locale's digit grouping. A copy that is not complete kept only its header, so in an
// English locale 12345 becomes "12,345 (header only)".
QString sizeText(long long size, bool complete) {
    const QString number = QLocale().toString(size);
    return complete ? number : number + " (header only)";
}

} // namespace

// The commands are filled and the widgets built before the final reload(), because reload() and
// updateButtons() work on lvCopies and the buttons.
TfrmDeletedMail::TfrmDeletedMail(DeletedMailFolder folder, MessageBoxes& boxes, Commands commands, QWidget* parent)
    : QDialog(parent), folder_(std::move(folder)), boxes_(boxes), commands_(std::move(commands)) {
    setWindowTitle(QStringLiteral("Deleted mail"));
    installHelp(this, help::Contents, boxes);
    // With no open command, the file goes to the desktop's handler for its type; a false result
    // means no handler was found.
    if (!commands_.open)
        commands_.open = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    // The save name is empty when the user cancels, and btSaveAsClick then does nothing.
    if (!commands_.saveName)
        commands_.saveName = [](QWidget* owner, const QString& suggested) {
            return QFileDialog::getSaveFileName(owner, QStringLiteral("Save as"), suggested,
                                                QStringLiteral("E-mail messages (*.eml);;All files (*)"));
        };

    auto* heading = new QLabel(QStringLiteral("Copies of the messages deleted from your mailboxes:"), this);
    lvCopies = new QTreeWidget(this);
    lvCopies->setRootIsDecorated(false);
    lvCopies->setUniformRowHeights(true);
    lvCopies->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvCopies->setHeaderLabels({QStringLiteral("Deleted"), QStringLiteral("Mailbox"), QStringLiteral("Sender"),
                               QStringLiteral("Subject"), QStringLiteral("Size")});
    lvCopies->header()->setStretchLastSection(false);
    // Only the Subject column (3) stretches; the other columns keep the widths set below.
    lvCopies->header()->setSectionResizeMode(3, QHeaderView::Stretch);
    lvCopies->setColumnWidth(0, 130);
    lvCopies->setColumnWidth(1, 190);
    lvCopies->setColumnWidth(2, 180);
    lvCopies->setColumnWidth(4, 160);
    heading->setBuddy(lvCopies);

    btOpen = new QPushButton(QStringLiteral("&Open"), this);
    btSaveAs = new QPushButton(QStringLiteral("&Save as..."), this);
    btRemove = new QPushButton(QStringLiteral("&Remove"), this);
    btClose = new QPushButton(QStringLiteral("&Close"), this);
    // Enter opens the current copy.
    btOpen->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btOpen);
    buttons->addWidget(btSaveAs);
    buttons->addWidget(btRemove);
    buttons->addStretch();
    buttons->addWidget(btClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(lvCopies);
    layout->addLayout(buttons);
    resize(940, 420);

    connect(btOpen, &QPushButton::clicked, this, &TfrmDeletedMail::btOpenClick);
    connect(btSaveAs, &QPushButton::clicked, this, &TfrmDeletedMail::btSaveAsClick);
    connect(btRemove, &QPushButton::clicked, this, &TfrmDeletedMail::btRemoveClick);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);
    // Activating a row (double-click or Enter) opens it. btOpenClick checks the selection count
    // itself, so activating with several rows selected does nothing.
    connect(lvCopies, &QTreeWidget::itemActivated, this, [this] { btOpenClick(); });
    connect(lvCopies, &QTreeWidget::itemSelectionChanged, this, &TfrmDeletedMail::updateButtons);
    setTabOrder(lvCopies, btOpen);
    setTabOrder(btOpen, btSaveAs);
    setTabOrder(btSaveAs, btRemove);
    setTabOrder(btRemove, btClose);
    reload();
}

// copies_ is replaced before the rows are rebuilt, so the index stored in each row points into the
// new list. Indices from before a reload are not valid after it.
void TfrmDeletedMail::reload() {
    copies_ = folder_.list();
    lvCopies->clear();
    for (size_t i = 0; i < copies_.size(); ++i) {
        const DeletedCopy& c = copies_[i];
        auto* item = new QTreeWidgetItem(lvCopies, {dateTimeText(c.deleted), text(c.mailbox), text(c.sender),
                                                    text(c.subject), sizeText(c.size, c.complete)});
        // The row keeps the index of its copy, and selectedCopies() reads it back. Row order and
        // copies_ order therefore do not need to match.
        item->setData(0, Qt::UserRole, static_cast<int>(i));
        item->setTextAlignment(4, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(3, text(c.subject));
    }
    // The moment is read whole: the column is as wide as its longest date, whatever the locale writes.
    lvCopies->resizeColumnToContents(0);
    // The first row becomes current after each reload; with no copies, nothing is current and
    // updateButtons() turns all three commands off.
    if (lvCopies->topLevelItemCount() > 0)
        lvCopies->setCurrentItem(lvCopies->topLevelItem(0));
    updateButtons();
}

// Walks the rows top to bottom and returns the copies_ indices of the selected ones; it is empty
// when nothing is selected.
std::vector<int> TfrmDeletedMail::selectedCopies() const {
    std::vector<int> rows;
    for (int i = 0; i < lvCopies->topLevelItemCount(); ++i)
        if (lvCopies->topLevelItem(i)->isSelected())
            rows.push_back(lvCopies->topLevelItem(i)->data(0, Qt::UserRole).toInt());
    return rows;
}

// Open and Save as need exactly one copy; Remove takes any number above zero.
void TfrmDeletedMail::updateButtons() {
    const size_t selected = selectedCopies().size();
    btOpen->setEnabled(selected == 1);
    btSaveAs->setEnabled(selected == 1);
    btRemove->setEnabled(selected > 0);
}

void TfrmDeletedMail::btOpenClick() {
    const std::vector<int> rows = selectedCopies();
    if (rows.size() != 1)
        return;
    // The reference into copies_ stays valid because nothing reloads during this call.
    const QString& path = copies_[static_cast<size_t>(rows.front())].path;
    if (!commands_.open(path))
        boxes_.error("No program to open " + path.toStdString() + " was found.");
}

void TfrmDeletedMail::btSaveAsClick() {
    const std::vector<int> rows = selectedCopies();
    if (rows.size() != 1)
        return;
    const DeletedCopy& copy = copies_[static_cast<size_t>(rows.front())];
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Suggests the user's documents folder with the copy's own file name, for example
    // Documents/abc.eml.
    const QString target = commands_.saveName(this, documents + "/" + QFileInfo(copy.path).fileName());
    if (target.isEmpty())
        return;
    // Saving a copy onto itself would remove the file below before copying it, so that case stops
    // here.
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(copy.path).absoluteFilePath())
        return;
    // The file dialog asked before replacing a file of that name.
    if (QFile::exists(target) && !QFile::remove(target)) {
        // The old file could not be removed, so the copy is not attempted.
        boxes_.error("Cannot replace " + target.toStdString() + ".");
        return;
    }
    // QFile::copy does not overwrite an existing file; this is why any file at the target was
    // removed first.
    if (!QFile::copy(copy.path, target))
        boxes_.error("Cannot save the message as " + target.toStdString() + ".");
}

void TfrmDeletedMail::btRemoveClick() {
    const std::vector<int> rows = selectedCopies();
    if (rows.empty())
        return;
    // One copy is named by its subject bytes. Several are counted instead, for example "Remove
    // these 3 copies? They cannot be brought back."
    const std::string question =
        rows.size() == 1 ? "Remove the copy of \"" + copies_[static_cast<size_t>(rows.front())].subject +
                               "\"? It cannot be brought back."
                         : "Remove these " + std::to_string(rows.size()) + " copies? They cannot be brought back.";
    if (!boxes_.confirm(question))
        return;
    for (int row : rows)
        if (Status removed = folder_.remove(copies_[static_cast<size_t>(row)].path); !removed.ok())
            boxes_.error(removed.error());
    // A failed removal is reported and the loop goes on with the rest. The reload then shows what
    // is really left in the folder.
    reload();
}

} // namespace veltrane
