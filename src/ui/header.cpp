/*
 * Builds and runs the dialog that edits one header rule as a HeaderAnswer. The constructor lays
 * out five mutually exclusive kinds of rule in one button group, checks Message Header, and
 * connects every control that changes the rule to updateMatches. setAnswer fills the controls from
 * an answer and answer reads them back, so the two must keep the same control-to-field mapping;
 * ruleNow wraps the answer in a one-row rule book. OK checks only the fields of the checked kind
 * before accepting, and the country button rewrites the current answer through blockCountry and
 * setAnswer.
 */
#include "ui/header.h"

#include "rules/authresults.h"
#include "rules/mailboxes.h"
#include "rules/ruleedits.h"
#include "ui/help.h"
#include "ui/internt.h"
#include "ui/uitext.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>
#include <algorithm>

namespace veltrane {

TfrmHeaders::TfrmHeaders(const MailboxAccountsView& accounts, MessageBoxes& boxes, QWidget* parent)
    : RuleDialog(QStringLiteral("Header characteristics"), QStringLiteral("The E-mail header characteristics"), boxes,
                 parent) {
    setObjectName("frmHeaders");
    // The picker is a public member, so it can be replaced; by default it opens the TfrmInternet
    // picker over this dialog.
    chooseCountry = [this] { return TfrmInternet::choose(this); };
    auto* intro = wrappedLabel(QStringLiteral("If text in the e-mail header line follows any of these patterns it will "
                                              "be marked for deletion since it looks like a potential spam."),
                               500);
    body()->addWidget(intro);

    auto* grid = new QGridLayout;
    rbReplyTomatch = new QRadioButton(QStringLiteral("The Sender address does not match the 'Reply-to' address"));
    rbFromEqualsTo = new QRadioButton(QStringLiteral("The Sender address equals the 'To' address field"));
    rbTo = new QRadioButton(QStringLiteral("The 'To' address does not contain:"));
    rbHeader = new QRadioButton(QStringLiteral("Message Header"));
    rbReplyTomatch->setObjectName("rbReplyTomatch");
    rbFromEqualsTo->setObjectName("rbFromEqualsTo");
    rbTo->setObjectName("rbTo");
    rbHeader->setObjectName("rbHeader");
    // Mnemonics on the letters the captions leave free.
    rbReplyTomatch->setText(QStringLiteral("The Sender address does not match the '&Reply-to' address"));
    rbFromEqualsTo->setText(QStringLiteral("The Sender address &equals the 'To' address field"));
    rbTo->setText(QStringLiteral("The '&To' address does not contain:"));
    rbHeader->setText(QStringLiteral("Message &Header"));
    rbAuth = new QRadioButton(QStringLiteral("Your &provider's verdict:"));
    rbAuth->setObjectName("rbAuth");
    rbAuth->setToolTip(QStringLiteral("The result your provider's server wrote in its own Authentication-Results "
                                      "header (never one further down, which a sender could have forged)"));
    cbAuthMethod = new QComboBox;
    cbAuthMethod->setObjectName("cbAuthMethod");
    // Each item shows upper-cased text but keeps the original text as its data; setAnswer searches
    // the data and answer reads it, so the case shown never reaches the rule.
    for (std::string_view method : authMethods())
        cbAuthMethod->addItem(shownText(method).toUpper(), shownText(method));
    cbAuthResult = new QComboBox;
    cbAuthResult->setObjectName("cbAuthResult");
    for (std::string_view result : authResultNames())
        cbAuthResult->addItem(shownText(result), shownText(result));
    // The group makes the five kinds exclusive, and its buttonClicked signal later drives both the
    // visibility and the match update.
    auto* kinds = new QButtonGroup(this);
    for (QRadioButton* rb : {rbReplyTomatch, rbFromEqualsTo, rbTo, rbHeader, rbAuth})
        kinds->addButton(rb);
    rbHeader->setChecked(true);

    edTo = new QLineEdit;
    edTo->setObjectName("edTo");
    lblMailBox = new QLabel(QStringLiteral("For Mail&box:"));
    cbMailBox = new QComboBox;
    cbMailBox->setObjectName("cbMailBox");
    // Only mailboxes with a server are listed, so a list index is not a mailbox number: with only
    // mailboxes 2 and 5 set, index 0 is the "2) ..." entry, and setAnswer finds entries by the
    // number in their text.
    for (int n = 1; n <= MailboxAccountsView::Count; ++n) {
        if (accounts.server(n).empty())
            continue;
        cbMailBox->addItem(QStringLiteral("%1) %2 - server %3")
                               .arg(n)
                               .arg(shownText(accounts.userName(n)), shownText(accounts.server(n))));
    }
    // With no configured mailbox the list stays empty with no selection (-1), which OK refuses for
    // the To rule.
    cbMailBox->setCurrentIndex(cbMailBox->count() > 0 ? 0 : -1);
    lblMailBox->setBuddy(cbMailBox);

    cbWhat = new QComboBox;
    cbWhat->setObjectName("cbWhat");
    fillConditions(cbWhat, RuleListKind::Header);
    cbHeader = new QComboBox;
    cbHeader->setObjectName("cbHeader");
    cbHeader->setEditable(true);
    // Typed header text is not added as a new item; it is read back as the combo's current text.
    cbHeader->setInsertPolicy(QComboBox::NoInsert);
    for (std::string_view word : headerKeywords())
        cbHeader->addItem(shownText(word));
    cbHeader->setMinimumContentsLength(26);
    cbCase = new QCheckBox(QStringLiteral("&Check if case matters (upper/lower)"));
    cbCase->setObjectName("cbCase");
    lblCountry = new QLabel;
    lblCountry->setObjectName("lblCountry");
    lblCountry->setStyleSheet(QStringLiteral("color: #800000"));

    grid->addWidget(rbReplyTomatch, 0, 0, 1, 3);
    grid->addWidget(rbFromEqualsTo, 1, 0, 1, 3);
    grid->addWidget(rbTo, 2, 0);
    grid->addWidget(edTo, 2, 1, 1, 2);
    grid->addWidget(lblMailBox, 3, 0, Qt::AlignRight);
    grid->addWidget(cbMailBox, 3, 1, 1, 2);
    grid->addWidget(rbHeader, 4, 0);
    grid->addWidget(cbWhat, 4, 1);
    grid->addWidget(cbHeader, 4, 2);
    grid->addWidget(lblCountry, 5, 0);
    grid->addWidget(cbCase, 5, 1, 1, 2);
    grid->addWidget(rbAuth, 6, 0);
    auto* authRow = new QHBoxLayout;
    authRow->addWidget(cbAuthMethod);
    authRow->addWidget(new QLabel(QStringLiteral("is")));
    authRow->addWidget(cbAuthResult);
    authRow->addStretch(1);
    grid->addLayout(authRow, 6, 1, 1, 2);
    grid->setColumnStretch(2, 1);
    body()->addLayout(grid);

    marks = new MarkPanel(QStringLiteral("check &mark"));
    rbCheck = marks->rbCheck;
    rbQuestion = marks->rbQuestion;
    body()->addWidget(marks);
    btCountry = new QPushButton(QStringLiteral("&Block out a country"));
    btCountry->setObjectName("btCountry");
    // The picker hands the focus back to this button; Enter must still mean OK, not the picker again.
    btCountry->setAutoDefault(false);
    auto* countryRow = new QHBoxLayout;
    countryRow->addWidget(btCountry);
    countryRow->addStretch(1);
    body()->addLayout(countryRow);

    setTabChain({rbReplyTomatch, rbFromEqualsTo, rbTo, edTo, cbMailBox, rbHeader, cbWhat, cbHeader, cbCase, rbAuth,
                 cbAuthMethod, cbAuthResult, rbCheck, rbQuestion, btCountry, btOK, btCancel});
    installHelp(this, help::SpamSettings, boxes);
    setHelpContext(rbReplyTomatch, 3001);
    setHelpContext(rbTo, 3002);
    setHelpContext(edTo, 3002);
    setHelpContext(rbHeader, 3004);
    setHelpContext(cbWhat, 3005);
    setHelpContext(cbHeader, 3006);
    setHelpContext(rbFromEqualsTo, 3007);
    setHelpContext(rbAuth, 3008);
    setHelpContext(cbCase, 2002);
    setHelpContext(marks, 2003);
    // buttonClicked comes only from the user's clicks, not from setChecked, which is why setAnswer
    // refreshes the visibility itself.
    connect(kinds, &QButtonGroup::buttonClicked, this, [this] {
        rbClick();
        updateMatches();
    });
    for (QComboBox* box : {cbWhat, cbMailBox, cbAuthMethod, cbAuthResult})
        connect(box, &QComboBox::currentIndexChanged, this, &TfrmHeaders::updateMatches);
    connect(cbHeader, &QComboBox::currentTextChanged, this, &TfrmHeaders::updateMatches);
    connect(edTo, &QLineEdit::textChanged, this, &TfrmHeaders::updateMatches);
    connect(cbCase, &QCheckBox::toggled, this, &TfrmHeaders::updateMatches);
    connect(rbCheck, &QRadioButton::toggled, this, &TfrmHeaders::updateMatches);
    connect(btOK, &QPushButton::clicked, this, &TfrmHeaders::btOKClick);
    connect(btCountry, &QPushButton::clicked, this, &TfrmHeaders::btCountryClick);
    // Hides the controls of the kinds not checked at the start, which here is all but Message
    // Header's.
    rbClick();
}

// The To and Header controls are hidden when their kind is not checked, while the two verdict
// combos stay visible and are only disabled.
void TfrmHeaders::rbClick() {
    const bool to = rbTo->isChecked(), header = rbHeader->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{edTo, lblMailBox, cbMailBox})
        w->setVisible(to);
    for (QWidget* w : std::initializer_list<QWidget*>{cbWhat, cbHeader, cbCase, lblCountry})
        w->setVisible(header);
    cbAuthMethod->setEnabled(rbAuth->isChecked());
    cbAuthResult->setEnabled(rbAuth->isChecked());
}

void TfrmHeaders::setAnswer(const HeaderAnswer& answer) {
    using Kind = HeaderAnswer::Kind;
    // Indexed by the numeric value of the answer's kind, so this order must follow the order of
    // HeaderAnswer::Kind's values.
    QRadioButton* kinds[] = {rbHeader, rbReplyTomatch, rbTo, rbFromEqualsTo, rbAuth};
    kinds[static_cast<int>(answer.kind)]->setChecked(true);
    chooseCondition(cbWhat, answer.condition);
    // findData gives -1 for a method or result not in the list; std::max turns that into the first
    // item rather than no selection.
    cbAuthMethod->setCurrentIndex(std::max(0, cbAuthMethod->findData(shownText(answer.authMethod))));
    cbAuthResult->setCurrentIndex(std::max(0, cbAuthResult->findData(shownText(answer.authResult))));
    // The combo is editable, so this shows the text even when it is not one of the listed
    // keywords.
    cbHeader->setCurrentText(shownText(answer.header));
    cbCase->setChecked(answer.caseSensitive);
    (answer.deletes ? rbCheck : rbQuestion)->setChecked(true);
    // The To text and mailbox are filled only for the To rule; for other kinds they keep whatever
    // they held.
    if (answer.kind == Kind::ToDoesNotContain) {
        edTo->setText(shownText(answer.to));
        // The entry whose number is the row's mailbox.
        const std::string number = mailboxEntryNumber(answer.mailbox);
        // When no entry has the rule's number, for instance because that mailbox no longer has a
        // server, the current selection is kept.
        for (int i = 0; i < cbMailBox->count(); ++i) {
            if (mailboxEntryNumber(typedText(cbMailBox->itemText(i))) == number) {
                cbMailBox->setCurrentIndex(i);
                break;
            }
        }
    }
    // setChecked above did not emit buttonClicked, so the controls of the new kind are shown here.
    rbClick();
}

HeaderAnswer TfrmHeaders::answer() const {
    using Kind = HeaderAnswer::Kind;
    HeaderAnswer a;
    // The group allows only one checked button, so Header is the result whenever none of the other
    // four is checked.
    a.kind = rbReplyTomatch->isChecked()   ? Kind::ReplyToMismatch
             : rbTo->isChecked()           ? Kind::ToDoesNotContain
             : rbFromEqualsTo->isChecked() ? Kind::FromEqualsTo
             : rbAuth->isChecked()         ? Kind::AuthResult
                                           : Kind::Header;
    // Every field is read whatever the kind, so the answer also carries the values of hidden and
    // disabled controls.
    a.condition = chosenCondition(cbWhat);
    a.authMethod = typedText(cbAuthMethod->currentData().toString());
    a.authResult = typedText(cbAuthResult->currentData().toString());
    a.header = comboText(cbHeader);
    a.caseSensitive = cbCase->isChecked();
    a.deletes = rbCheck->isChecked();
    a.to = typedText(edTo->text());
    // The whole entry text, such as "2) name - server host", which setAnswer reduces back to its
    // number when matching.
    a.mailbox = comboText(cbMailBox);
    return a;
}

RuleBook TfrmHeaders::ruleNow() const {
    RuleBook book;
    // The rule as it stands, written as row 1 of the header list of an otherwise empty book.
    writeHeaderRow(book.header, 1, answer());
    return book;
}

void TfrmHeaders::btOKClick() {
    // The checks run in order and the first that fails refuses, naming its control, and returns
    // without accepting; the header checks apply only to Message Header, the later ones only to
    // the To rule.
    if (rbHeader->isChecked() && blankRuleText(typedText(cbHeader->currentText()))) {
        refuse("The header text cannot be blank", cbHeader);
        return;
    }
    // Only conditions that take a pattern are checked for one, with the case setting passed along
    // to patternRefusal.
    if (rbHeader->isChecked() && conditionTakesPattern(chosenCondition(cbWhat))) {
        const std::string refusal = patternRefusal(typedText(cbHeader->currentText()), cbCase->isChecked());
        if (!refusal.empty()) {
            refuse(refusal, cbHeader);
            return;
        }
    }
    if (rbTo->isChecked() && blankRuleText(typedText(edTo->text()))) {
        refuse("The TO field cannot be blank", edTo);
        return;
    }
    // Without a mailbox the rule would apply to none: nothing would ever be checked by it.
    if (rbTo->isChecked() && cbMailBox->currentIndex() < 0) {
        refuse("There is no mailbox to choose: set up a mailbox in the general settings first.", rbTo);
        return;
    }
    // Just before accepting, the To text becomes what withoutMailboxPart leaves of it, so answer()
    // afterwards returns the reduced address.
    if (rbTo->isChecked())
        edTo->setText(shownText(withoutMailboxPart(typedText(edTo->text()))));
    accept();
}

void TfrmHeaders::btCountryClick() {
    const auto country = chooseCountry();
    // A cancelled pick changes nothing.
    if (!country)
        return;
    // The country is applied to the answer as it stands, and setAnswer then shows the result,
    // checking whatever kind the answer now has.
    HeaderAnswer a = answer();
    blockCountry(a, country->suffix);
    setAnswer(a);
    // The label sits in the Message Header kind's controls, so it is visible only while that kind
    // is checked.
    lblCountry->setText(shownText(country->country));
}

} // namespace veltrane
