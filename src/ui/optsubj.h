#pragma once

#include "rules/ruleanswers.h"
#include "ui/ruledialog.h"

#include <QCheckBox>
#include <QComboBox>

namespace veltrane {

// The subject rule dialog: a condition on the subject line, its text, case and mark.
class TfrmOptionsSubject final : public RuleDialog {
    Q_OBJECT
public:
    explicit TfrmOptionsSubject(MessageBoxes& boxes, QWidget* parent = nullptr);

    // The starting values; the mark buttons stay clear until the caller sets one.
    void setAnswer(const SubjectAnswer& answer);
    SubjectAnswer answer() const;
    RuleBook ruleNow() const override;

    // OK: a condition with a text refuses a blank one; the text is trimmed.
    void btOKClick();

    QComboBox* cbWhat;
    QComboBox* edit1;
    QCheckBox* cbCase;
    MarkPanel* marks;
    QRadioButton* rbCheck;
    QRadioButton* rbQuestion;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void cbWhatChange();
};

} // namespace veltrane
