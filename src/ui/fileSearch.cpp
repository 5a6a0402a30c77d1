/*
 * Searches a folder tree for files whose name matches a given name in any case, and lets the user
 * pick one. A TFileIterator walks the tree on a worker thread. Its callbacks run on that thread,
 * and each posts a call to the window's thread: IteratorActivate, IteratorAddFile or
 * IteratorTerminate, which update the list, the counter, the animation and the buttons. The target
 * name is shared with the worker under a mutex. Showing the window starts a search. Every way of
 * finishing goes through stopAndWait(), which joins the worker and delivers its queued calls
 * before done() runs. ClickableLabel turns the file name into a clickable label that highlights on
 * hover.
 */
#include "ui/fileSearch.h"

#include "base/messageboxes.h"
#include "ui/pictures.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QVBoxLayout>

namespace veltrane {

// The label's own handling runs first; clicked is then emitted for a press of any mouse button.
void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    emit clicked();
}

// Red and underlined while the pointer is over the label, like a link.
void ClickableLabel::enterEvent(QEnterEvent* event) {
    setStyleSheet(QStringLiteral("color: #c00000; text-decoration: underline;"));
    QLabel::enterEvent(event);
}

// An empty style sheet removes the hover look; the font set directly on the label stays.
void ClickableLabel::leaveEvent(QEvent* event) {
    setStyleSheet(QString());
    QLabel::leaveEvent(event);
}

TfrmFileSearch::TfrmFileSearch(MessageBoxes& boxes, QWidget* parent) : QDialog(parent), boxes_(boxes) {
    setObjectName("frmFileSearch");
    setWindowTitle(QStringLiteral("File Search"));
    resize(480, 360);

    // While a search runs, the timer switches this label between two pictures every 400 ms, and
    // animationFrame_ alternates between 0 and 1.
    Animate1 = new QLabel(this);
    Animate1->setFixedSize(36, 36);
    Animate1->setPixmap(picture(QStringLiteral("anim1")).pixmap(32, 32));
    animation_ = new QTimer(this);
    animation_->setInterval(400);
    connect(animation_, &QTimer::timeout, this, [this] {
        animationFrame_ = 1 - animationFrame_;
        Animate1->setPixmap(
            picture(animationFrame_ ? QStringLiteral("anim2") : QStringLiteral("anim1")).pixmap(32, 32));
    });
    lblTitle = new QLabel(QStringLiteral("File Search:"), this);
    QFont titleFont = lblTitle->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    lblTitle->setStyleSheet(QStringLiteral("color: #000080;"));
    lblFileName = new ClickableLabel(this);
    lblFileName->setFont(titleFont);
    lblFileName->setCursor(Qt::PointingHandCursor);
    lblFileName->setToolTip(QStringLiteral("Click to search for another file name"));
    connect(lblFileName, &ClickableLabel::clicked, this, &TfrmFileSearch::lblFileNameClick);

    btSource = new QPushButton(this);
    btStart = new QPushButton(QStringLiteral("&Start search"), this);
    btStart->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btClose = new QPushButton(QStringLiteral("&Close"), this);
    // Only Start search takes Enter; the other buttons do not become the default when they get
    // focus.
    for (QPushButton* b : {btSource, btCancel, btClose})
        b->setAutoDefault(false);
    connect(btSource, &QPushButton::clicked, this, &TfrmFileSearch::btSourceClick);
    connect(btStart, &QPushButton::clicked, this, &TfrmFileSearch::btStartClick);
    connect(btCancel, &QPushButton::clicked, this, &TfrmFileSearch::btCancelClick);
    connect(btClose, &QPushButton::clicked, this, &TfrmFileSearch::btCloseClick);

    ListBox = new QListWidget(this);
    connect(ListBox, &QListWidget::itemDoubleClicked, this, [this] { ListBoxDblClick(); });
    statusBar = new QStatusBar(this);
    statusBar->setSizeGripEnabled(true);

    auto* top = new QHBoxLayout;
    top->addWidget(Animate1);
    top->addWidget(lblTitle);
    top->addWidget(lblFileName, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btSource, 1);
    buttons->addWidget(btStart);
    buttons->addWidget(btCancel);
    buttons->addWidget(btClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->addWidget(ListBox, 1);
    layout->addWidget(statusBar);

    // The worker's notifications become calls on this window's thread; those still queued when
    // the window goes are dropped with it.
    iterator_.OnActivate = [this] { QMetaObject::invokeMethod(this, [this] { IteratorActivate(); }); };
    // Runs on the worker for each file. lastFolder_ is used only by the worker during a walk, and
    // btStartClick clears it before the walk begins. The status bar gets a message only when the
    // folder changes, not once per file.
    iterator_.OnAddFileQuery = [this](const QString& fileName, const TFileIterator::TFileInfo&, bool& canAdd) {
        const QFileInfo file(fileName);
        const QString folder = file.path();
        if (folder != lastFolder_) {
            lastFolder_ = folder;
            QMetaObject::invokeMethod(this, [this, folder] { statusBar->showMessage(folder); });
        }
        // Both names are upper-cased before they are compared: "/a/b/Foo.TXT" against the name
        // "foo.txt" gives "FOO.TXT" on both sides, so the file is added.
        canAdd = file.fileName().toUpper() == targetName().toUpper();
    };
    // The name is captured by value, because the call runs later on the window's thread.
    iterator_.OnAddFile = [this](const QString& fileName, const TFileIterator::TFileInfo&) {
        QMetaObject::invokeMethod(this, [this, fileName] { IteratorAddFile(fileName); });
    };
    iterator_.OnTerminate = [this] { QMetaObject::invokeMethod(this, [this] { IteratorTerminate(); }); };

    // The walk starts at the file system root until the user or the caller picks another folder.
    SourceFolder = QStringLiteral("/");
    btSource->setText(QStringLiteral("Source: ") + SourceFolder);
    UpdateButtons();
}

// Asks the walk to stop, then waits for the thread, so no callback runs on the iterator or the
// window after they are gone.
TfrmFileSearch::~TfrmFileSearch() {
    iterator_.Stop();
    if (thread_)
        thread_->wait();
}

// The worker reads the name through targetName() during a walk, so both sides take targetLock_.
void TfrmFileSearch::setTargetName(const QString& name) {
    QMutexLocker lock(&targetLock_);
    TargetName = name;
}

QString TfrmFileSearch::targetName() const {
    QMutexLocker lock(&targetLock_);
    return TargetName;
}

// Start, Close and Source work only while idle, and Cancel only during a search. Once a file is
// listed, Close is captioned Select and keeps that caption.
void TfrmFileSearch::UpdateButtons() {
    const bool idle = !searching();
    btStart->setEnabled(idle);
    btCancel->setEnabled(!idle);
    btClose->setEnabled(idle);
    btSource->setEnabled(idle);
    if (ListBox->count() > 0)
        btClose->setText(QStringLiteral("Select"));
}

// Only a show that the program asks for fills in the name and starts a search. A spontaneous show,
// such as restoring the window from the taskbar, leaves the running or finished search alone.
void TfrmFileSearch::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    lblFileName->setText(targetName());
    btStartClick();
}

// Ignored during a search. A search needs SourceFolder or SourceFolders, and SourceFolders wins
// when both are set.
void TfrmFileSearch::btStartClick() {
    if (searching())
        return;
    closing_ = false;
    if (SourceFolder.isEmpty() && SourceFolders.isEmpty()) {
        boxes_.error("Invalid Source");
        return;
    }
    // A worker that has already reported its end may still be finishing; it is joined and freed
    // before a new one starts.
    if (thread_) {
        thread_->wait();
        thread_.reset();
    }
    if (SourceFolders.isEmpty())
        iterator_.setRootFolder(SourceFolder);
    else
        iterator_.setRootFolders(SourceFolders);
    btSource->setText(QStringLiteral("Source: ") +
                      (SourceFolders.isEmpty() ? SourceFolder : SourceFolders.join(QStringLiteral(", "))));
    // Forgetting the last folder makes the first folder of the new walk show in the status bar.
    lastFolder_.clear();
    // walking_ makes searching() true from this point until IteratorTerminate arrives. This covers
    // the time before the iterator changes its state and the time after it returns to Idle while
    // its last calls are still queued.
    walking_ = true;
    thread_.reset(startFileIteratorThread(iterator_));
    UpdateButtons();
}

// Cancel only asks the walk to stop. The list, status bar and buttons settle when
// IteratorTerminate arrives.
void TfrmFileSearch::btCancelClick() {
    iterator_.Stop();
    UpdateButtons();
}

// Choosing a folder drops any list of folders, so the next search walks only the chosen one.
void TfrmFileSearch::btSourceClick() {
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Select starting drive/folder"), SourceFolder);
    if (folder.isEmpty())
        return;
    SourceFolder = folder;
    SourceFolders.clear();
    btSource->setText(QStringLiteral("Source: ") + SourceFolder);
}

// A cancelled or empty input leaves the name unchanged. Because the worker reads the name for each
// file, a new name set during a walk applies from the next file on.
void TfrmFileSearch::lblFileNameClick() {
    bool ok = false;
    const QString name =
        QInputDialog::getText(this, QStringLiteral("Filename search"),
                              QStringLiteral("Filename to search (no wildcards allowed):"), QLineEdit::Normal, {}, &ok);
    if (ok && !name.isEmpty()) {
        setTargetName(name);
        lblFileName->setText(name);
    }
}

// Double-clicking accepts only when the current row is also selected; SelectedFile is emptied
// first, so it never keeps an earlier pick.
void TfrmFileSearch::ListBoxDblClick() {
    SelectedFile.clear();
    if (QListWidgetItem* item = ListBox->currentItem(); item && item->isSelected()) {
        SelectedFile = item->text();
        stopAndWait();
        QDialog::done(QDialog::Accepted);
    }
}

// Close (or Select) accepts even with nothing picked; SelectedFile is then empty.
void TfrmFileSearch::btCloseClick() {
    SelectedFile.clear();
    if (QListWidgetItem* item = ListBox->currentItem(); item && item->isSelected())
        SelectedFile = item->text();
    stopAndWait();
    QDialog::done(QDialog::Accepted);
}

// Esc during a search cancels the search and keeps the window open; when idle, it works like the
// Close button.
void TfrmFileSearch::reject() {
    if (searching())
        btCancelClick();
    else
        btCloseClick();
}

void TfrmFileSearch::closeEvent(QCloseEvent* event) {
    // The close box of the title bar: Cancel, once the walk has stopped.
    stopAndWait();
    // Closing by the title bar never returns a file, even if a row is selected.
    SelectedFile.clear();
    QDialog::done(QDialog::Rejected);
    event->accept();
}

// Used by every path that ends the dialog, so done() never runs while the worker still calls back
// into the window.
void TfrmFileSearch::stopAndWait() {
    // Set before the stop, so the IteratorTerminate delivered below finds it and shows no box.
    closing_ = true; // a search cut short by closing needs no "not found" box
    iterator_.Stop();
    // Each round handles events for up to 50 ms, which lets the worker's queued calls reach the
    // window, and then waits up to 200 ms for the thread. This repeats until the iterator reports
    // Idle.
    while (iterator_.state() != TFileIterator::State::Idle) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (thread_)
            thread_->wait(200);
    }
    if (thread_) {
        thread_->wait();
        thread_.reset();
    }
    // What the worker said last still waits in the queue: let it arrive before the window goes.
    QCoreApplication::sendPostedEvents(this);
}

void TfrmFileSearch::IteratorActivate() {
    ListBox->clear();
    // Repainting stops for the whole walk, so adding many files does not redraw the list each
    // time; IteratorTerminate turns it back on.
    ListBox->setUpdatesEnabled(false);
    FoundCount = 0;
    UpdateButtons();
    animation_->start();
}

// FoundCount counts the files of the current walk; IteratorActivate resets it to zero.
void TfrmFileSearch::IteratorAddFile(const QString& fileName) {
    ListBox->addItem(fileName);
    ++FoundCount;
    UpdateButtons();
}

void TfrmFileSearch::IteratorTerminate() {
    // walking_ is cleared first so that UpdateButtons() sees the search as over.
    walking_ = false;
    ListBox->setUpdatesEnabled(true);
    animation_->stop();
    Animate1->setPixmap(picture(QStringLiteral("anim1")).pixmap(32, 32));
    UpdateButtons();
    // The buttons are set again directly, because UpdateButtons() can still see the iterator's
    // state as not Idle at this point.
    btStart->setEnabled(true);
    btSource->setEnabled(true);
    btClose->setEnabled(true);
    btCancel->setEnabled(false);
    statusBar->showMessage(QStringLiteral("Files found: %1").arg(FoundCount));
    // The first file found becomes current, so Select can return it without a click.
    if (ListBox->count() > 0) {
        ListBox->setCurrentRow(0);
    } else if (isVisible() && !closing_) {
        // The "not found" box appears only for a search that ended on its own in a visible window.
        // Its text includes the button caption, for example "... were found on Source: /".
        boxes_.error(("No files with the name of " + lblFileName->text() + " were found on " + btSource->text())
                         .toUtf8()
                         .toStdString());
    }
}

} // namespace veltrane
