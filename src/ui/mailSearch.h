#pragma once

#include <QDialog>

class QListWidget;

namespace veltrane {

class MessageBoxes;

// Asks which mail program the user has and finds its program file: "Other" through an open-file
// dialog, the others by a file search of the program folders (SearchFolders) or the given folder.
class TfrmMailProgramSearch final : public QDialog {
    Q_OBJECT
public:
    TfrmMailProgramSearch(const QString& searchFolder, MessageBoxes& boxes, QWidget* parent = nullptr);

    QString ProgramPath;       // after OK: the path chosen, possibly empty
    QStringList SearchFolders; // where the search for a known program looks; empty: the given folder
    QListWidget* lbWhich;

    void btOKClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString searchFolder_;
    MessageBoxes& boxes_;
};

} // namespace veltrane
