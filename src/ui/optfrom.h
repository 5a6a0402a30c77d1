#pragma once

#include "rules/ruleanswers.h"
#include "ui/ruledialog.h"

#include <QComboBox>
#include <functional>
#include <optional>

namespace veltrane {

// The sender rule dialog: which part of the sender's address, a condition, its text and the mark.
class TfrmOptionsFROM final : public RuleDialog {
    Q_OBJECT
public:
    explicit TfrmOptionsFROM(MessageBoxes& boxes, QWidget* parent = nullptr);

    void setAnswer(const SenderAnswer& answer);
    SenderAnswer answer() const;
    RuleBook ruleNow() const override;

    // OK: a visible text field refuses a blank text; a hidden one gives none; the text is trimmed.
    void btOKClick();
    // "Block out a country": the picked country's suffix on the domain.
    void btCountryClick();
    // How the country is picked (the picker window unless a test puts in another).
    std::function<std::optional<CountryPick>()> chooseCountry;

    QComboBox* cbDomain;
    QComboBox* cbWhat;
    QComboBox* edit1;
    QLabel* lblCountry;
    MarkPanel* marks;
    QRadioButton* rbCheck;
    QRadioButton* rbQuestion;
    QPushButton* btCountry;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void cbWhatChange();
};

} // namespace veltrane
