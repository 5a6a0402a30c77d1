/*
 * Asks which mail program the user has and gets the path of its program file. The list shows
 * KnownMailPrograms, with the first entry handled as the free choice, and is sized so that every
 * entry shows without scrolling. OK or a double click runs btOKClick(). Row 0 opens a file dialog
 * in searchFolder_. Any other row runs TfrmFileSearch for that program's file name over
 * SearchFolders, starting from searchFolder_. The result goes into ProgramPath before the dialog
 * accepts. boxes_ is a reference passed on to the file search, so it must outlive this dialog.
 */
#include "ui/mailSearch.h"

#include "settings/mailprogram.h"
#include "ui/fileSearch.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace veltrane {

TfrmMailProgramSearch::TfrmMailProgramSearch(const QString& searchFolder, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), searchFolder_(searchFolder), boxes_(boxes) {
    setObjectName("frmMailProgramSearch");
    setWindowTitle(QStringLiteral("Search for mail program"));
    auto* title = new QLabel(QStringLiteral("Search for mail program"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    titleFont.setItalic(true);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: #000080;"));

    lbWhich = new QListWidget(this);
    for (const KnownMailProgram& program : KnownMailPrograms)
        lbWhich->addItem(QString::fromLatin1(program.entry));
    // Height is one row's height times the number of programs plus 6 pixels: rows of 18 pixels and
    // 5 programs give 96.
    lbWhich->setFixedHeight(lbWhich->sizeHintForRow(0) * static_cast<int>(KnownMailPrograms.size()) + 6);
    connect(lbWhich, &QListWidget::itemDoubleClicked, this, [this] { btOKClick(); });

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Cancel never becomes the default when it has the focus, so Enter still means OK.
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &TfrmMailProgramSearch::btOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("Select your mail program"), this));
    layout->addWidget(lbWhich);
    layout->addLayout(buttons);
    // At least 320 pixels wide; both sizes are then fixed, so the user cannot resize the dialog.
    setFixedSize(std::max(320, sizeHint().width()), sizeHint().height());
}

void TfrmMailProgramSearch::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only a show requested by the program resets the choice; a spontaneous one from the window
    // system (such as a restore) keeps the row the user picked.
    if (!event->spontaneous())
        lbWhich->setCurrentRow(0); // "Other"
}

void TfrmMailProgramSearch::btOKClick() {
    // With no current row, the first entry is used.
    const int row = std::max(lbWhich->currentRow(), 0);
    const KnownMailProgram& program = KnownMailPrograms[static_cast<size_t>(row)];
    if (row == 0) {
        const QString file =
            QFileDialog::getOpenFileName(this, QString(), searchFolder_, QStringLiteral("Programs (*);;All files (*)"));
        // A cancelled file dialog leaves any earlier ProgramPath in place, unlike the search
        // branch, which clears it first.
        if (!file.isEmpty())
            ProgramPath = file;
    } else {
        TfrmFileSearch search(boxes_, this);
        search.SourceFolder = searchFolder_;
        search.SourceFolders = SearchFolders;
        search.setTargetName(QString::fromLatin1(program.file));
        // Cleared first, so cancelling the search leaves an empty path.
        ProgramPath.clear();
        if (search.exec() == QDialog::Accepted)
            ProgramPath = search.SelectedFile;
    }
    // Accepts whether or not a path was found; callers must check ProgramPath for emptiness.
    accept();
}

} // namespace veltrane
