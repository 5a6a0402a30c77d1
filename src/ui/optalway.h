#pragma once

#include "rules/ruleanswers.h"
#include "ui/ruledialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

namespace veltrane {

// The exception dialog: always accept mail from an address or a domain, or with a text on a header
// line, and the picture such mail is marked with.
class TfrmAlwaysAccept final : public RuleDialog {
    Q_OBJECT
public:
    explicit TfrmAlwaysAccept(MessageBoxes& boxes, QWidget* parent = nullptr);

    void setAnswer(const ExceptionAnswer& answer);
    ExceptionAnswer answer() const;
    RuleBook ruleNow() const override;

    // OK: the field of the checked kind must not be empty.
    void btOKClick();
    // The picture cell chosen: icon 3 for the leftmost, up to 14.
    int iconIndex() const;
    void setIconIndex(int icon);

    QRadioButton* rbEmail;
    QRadioButton* rbDomain;
    QRadioButton* rbSubject;
    QLineEdit* edEmail;
    QLineEdit* edDomain;
    QLineEdit* edSubject;
    QComboBox* cbLine;
    QComboBox* cbWhat;
    QCheckBox* cbCase;
    QTableWidget* gridIcons;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Shows the controls of the checked kind only and puts the focus into its field.
    void rbClick();
};

} // namespace veltrane
