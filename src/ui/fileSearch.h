#pragma once

#include "settings/fileiterator.h"

#include <QDialog>
#include <QLabel>
#include <QMutex>
#include <QTimer>
#include <memory>

class QListWidget;
class QPushButton;
class QStatusBar;
class QThread;

namespace veltrane {

class MessageBoxes;

// A file name that shows a hand over it and can be clicked.
class ClickableLabel final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// Searches a folder tree for a file by its name (any case, no wildcards) on a worker thread, and
// lets the user pick one of the files found. The search begins as soon as the window shows.
class TfrmFileSearch final : public QDialog {
    Q_OBJECT
public:
    TfrmFileSearch(MessageBoxes& boxes, QWidget* parent = nullptr);
    ~TfrmFileSearch() override;

    QString SourceFolder;
    // Several folders searched in turn in place of SourceFolder; choosing a source replaces them.
    QStringList SourceFolders;
    QString SelectedFile; // after OK: the file picked, or empty
    int FoundCount = 0;
    void setTargetName(const QString& name);
    QString targetName() const;

    void btStartClick();
    void btCancelClick();
    void btCloseClick();
    void ListBoxDblClick();
    void btSourceClick();
    void lblFileNameClick();
    // The search is walking the tree.
    bool searching() const { return iterator_.state() != TFileIterator::State::Idle || walking_; }

    QLabel* lblTitle;
    ClickableLabel* lblFileName;
    QLabel* Animate1;
    QPushButton* btSource;
    QPushButton* btStart;
    QPushButton* btCancel;
    QPushButton* btClose;
    QListWidget* ListBox;
    QStatusBar* statusBar;

public slots:
    void reject() override; // Esc: stops a running search, else works as Close

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void UpdateButtons();
    void IteratorActivate();
    void IteratorAddFile(const QString& fileName);
    void IteratorTerminate();
    void stopAndWait();

    MessageBoxes& boxes_;
    TFileIterator iterator_;
    std::unique_ptr<QThread> thread_;
    mutable QMutex targetLock_; // the name may change while the worker compares against it
    QString TargetName;
    QString lastFolder_; // the worker's last folder, so the status bar is told once per folder
    bool walking_ = false;
    bool closing_ = false;
    int animationFrame_ = 0;
    QTimer* animation_;
};

} // namespace veltrane
