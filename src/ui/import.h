#pragma once

#include "ui/ruledialog.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <string>
#include <vector>

namespace veltrane {

// The import dialog: keywords or addresses typed or pasted one a line.
class TfrmImportSpam final : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* KeywordsHeading = "Import spam keywords";
    static constexpr const char* AddressesHeading = "Import e-mail addresses";

    explicit TfrmImportSpam(QWidget* parent = nullptr);

    // Empties the text box and shows the heading for what is imported next.
    void prepare(const QString& heading);
    // The lines of the text box.
    std::vector<std::string> lines() const;
    // OK: a line equal to the line before it goes, then the dialog closes.
    void btOKClick();

    HeadingLabel* lblHeading;
    QPlainTextEdit* memo;
    QLabel* lblNote;
    QPushButton* btOK;
    QPushButton* btCancel;
};

} // namespace veltrane
