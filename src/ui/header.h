#pragma once

#include "rules/ruleanswers.h"
#include "ui/ruledialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <functional>
#include <optional>

namespace veltrane {

class MailboxAccountsView;

// The header rule dialog: a condition on a header line, or one of the three sender and To rules.
class TfrmHeaders final : public RuleDialog {
    Q_OBJECT
public:
    // The mailbox list holds the configured mailboxes of `accounts`.
    TfrmHeaders(const MailboxAccountsView& accounts, MessageBoxes& boxes, QWidget* parent = nullptr);

    void setAnswer(const HeaderAnswer& answer);
    HeaderAnswer answer() const;
    RuleBook ruleNow() const override;

    // OK: "Message Header" needs a header text, the To rule an address and a mailbox.
    void btOKClick();
    void btCountryClick();
    std::function<std::optional<CountryPick>()> chooseCountry;

    QRadioButton* rbReplyTomatch;
    QRadioButton* rbFromEqualsTo;
    QRadioButton* rbTo;
    QRadioButton* rbHeader;
    QRadioButton* rbAuth; // the provider's verdict in its Authentication-Results header
    QComboBox* cbAuthMethod;
    QComboBox* cbAuthResult;
    QLineEdit* edTo;
    QLabel* lblMailBox;
    QComboBox* cbMailBox;
    QComboBox* cbWhat;
    QComboBox* cbHeader;
    QCheckBox* cbCase;
    QLabel* lblCountry;
    MarkPanel* marks;
    QRadioButton* rbCheck;
    QRadioButton* rbQuestion;
    QPushButton* btCountry;

private:
    // Shows the controls of the checked kind of rule and hides the others'.
    void rbClick();
};

} // namespace veltrane
