#pragma once

#include "mail/deletedmail.h"

#include <QDialog>
#include <functional>
#include <vector>

class QPushButton;
class QTreeWidget;

namespace veltrane {

class MessageBoxes;

// "Deleted mail": the copies the deletions kept, newest first, with Open (the desktop's handler
// for .eml, normally the mail program), Save as... and Remove.
class TfrmDeletedMail : public QDialog {
    Q_OBJECT
public:
    // How a copy is opened and where "Save as..." saves; tests put in their own.
    struct Commands {
        std::function<bool(const QString& path)> open;
        std::function<QString(QWidget* parent, const QString& suggested)> saveName;
    };
    TfrmDeletedMail(DeletedMailFolder folder, MessageBoxes& boxes, Commands commands = {}, QWidget* parent = nullptr);

    // Reads the folder again.
    void reload();
    const std::vector<DeletedCopy>& copies() const { return copies_; }

    QTreeWidget* lvCopies = nullptr;
    QPushButton* btOpen = nullptr;
    QPushButton* btSaveAs = nullptr;
    QPushButton* btRemove = nullptr;
    QPushButton* btClose = nullptr;

    void btOpenClick();
    void btSaveAsClick();
    void btRemoveClick();

private:
    std::vector<int> selectedCopies() const;
    void updateButtons();

    DeletedMailFolder folder_;
    MessageBoxes& boxes_;
    Commands commands_;
    std::vector<DeletedCopy> copies_;
};

} // namespace veltrane
