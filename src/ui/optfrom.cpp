/*
 * Builds the sender-rule dialog. `cbDomain` chooses whether the rule looks at the address or the
 * domain, `cbWhat` picks the condition, and `edit1` holds the text, shown only for conditions that
 * take one. `setAnswer` and `answer` move a `SenderAnswer` into and out of the controls, and
 * `ruleNow` trims the text as OK would and writes it as a `RuleBook` row for `updateMatches`.
 * `btOKClick` refuses blank text and patterns that `patternRefusal` rejects, then writes the
 * trimmed text back. `btCountryClick` gets a country from `chooseCountry` and folds its suffix
 * into the answer with `blockCountry`.
 */
#include "ui/optfrom.h"

#include "base/text.h"
#include "rules/ruleedits.h"
#include "rules/textmatch.h"
#include "ui/help.h"
#include "ui/internt.h"
#include "ui/uitext.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace veltrane {

TfrmOptionsFROM::TfrmOptionsFROM(MessageBoxes& boxes, QWidget* parent)
    : RuleDialog(QStringLiteral("Sender characteristics"), QStringLiteral("The Sender characteristics"), boxes,
                 parent) {
    setObjectName("frmOptionsFROM");
    // The picker is held as a replaceable member; by default it opens `TfrmInternet::choose` over
    // this dialog.
    chooseCountry = [this] { return TfrmInternet::choose(this); };
    auto* intro = wrappedLabel(
        QStringLiteral(
            "If the sender matches the distinguishing characteristics below it will be marked for deletion."),
        500);
    body()->addWidget(intro);

    auto* lblSender = new QLabel(QStringLiteral("The &sender's e-mail/domain address (as viewed on the main screen):"));
    body()->addWidget(lblSender);
    auto* grid = new QGridLayout;
    cbDomain = new QComboBox;
    cbDomain->setObjectName("cbDomain");
    cbDomain->addItems({QStringLiteral("E-mail address"), QStringLiteral("Domain name")});
    lblSender->setBuddy(cbDomain);
    cbWhat = new QComboBox;
    cbWhat->setObjectName("cbWhat");
    fillConditions(cbWhat, RuleListKind::Sender);
    // The whole condition list drops down without a scroll bar.
    cbWhat->setMaxVisibleItems(cbWhat->count());
    edit1 = new QComboBox;
    edit1->setObjectName("edit1");
    edit1->setEditable(true);
    // Typed text is not added to the keyword list as a new entry.
    edit1->setInsertPolicy(QComboBox::NoInsert);
    for (std::string_view word : senderKeywords())
        edit1->addItem(shownText(word));
    // No keyword is preselected, so the field starts empty.
    edit1->setCurrentIndex(-1);
    edit1->setMinimumContentsLength(20);
    auto* lblWhat = new QLabel(QStringLiteral("Con&dition:"));
    lblWhat->setBuddy(cbWhat);
    auto* lblText = new QLabel(QStringLiteral("&Text:"));
    lblText->setBuddy(edit1);
    grid->addWidget(cbDomain, 0, 0);
    grid->addWidget(lblWhat, 0, 1, Qt::AlignRight);
    grid->addWidget(cbWhat, 0, 2);
    grid->addWidget(lblText, 1, 1, Qt::AlignRight);
    grid->addWidget(edit1, 1, 2);
    lblCountry = new QLabel;
    lblCountry->setObjectName("lblCountry");
    lblCountry->setStyleSheet(QStringLiteral("color: #800000"));
    grid->addWidget(lblCountry, 1, 0);
    grid->setColumnStretch(2, 1);
    body()->addLayout(grid);

    auto* hints = new QGridLayout;
    auto* lblHint = new QLabel(QStringLiteral("Hint:"));
    QFont bold = lblHint->font();
    bold.setBold(true);
    lblHint->setFont(bold);
    hints->addWidget(lblHint, 0, 0);
    hints->addWidget(new QLabel(QStringLiteral("An e-mail address includes the domain.")), 0, 1, 1, 2);
    hints->addWidget(new QLabel(QStringLiteral("The domain is after the @ symbol.")), 1, 1, 1, 2);
    hints->addWidget(new QLabel(QStringLiteral("Note: a sender composed of all numbers may look like:")), 2, 0, 1, 2);
    hints->addWidget(new QLabel(QStringLiteral("20481377@offers.example")), 2, 2);
    hints->addWidget(new QLabel(QStringLiteral("One composed of 50% numbers may look like")), 3, 0, 1, 2);
    hints->addWidget(new QLabel(QStringLiteral("ab12cd34@offers.example")), 3, 2);
    hints->setColumnStretch(2, 1);
    body()->addLayout(hints);

    marks = new MarkPanel(QStringLiteral("&check mark"));
    rbCheck = marks->rbCheck;
    rbQuestion = marks->rbQuestion;
    // Check mark is the default; `answer` saves it as `deletes`.
    rbCheck->setChecked(true);
    body()->addWidget(marks);
    btCountry = new QPushButton(QStringLiteral("&Block out a country"));
    btCountry->setObjectName("btCountry");
    // The picker hands the focus back to this button; Enter must still mean OK, not the picker again.
    btCountry->setAutoDefault(false);
    auto* countryRow = new QHBoxLayout;
    countryRow->addWidget(btCountry);
    countryRow->addStretch(1);
    body()->addLayout(countryRow);

    setTabChain({cbDomain, cbWhat, edit1, rbCheck, rbQuestion, btCountry, btOK, btCancel});
    // F1 on the text field and the condition list; no help button in the title bar.
    installHelp(this, help::SpamSettings, boxes);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setHelpContext(edit1, 2000);
    setHelpContext(cbWhat, 2001);
    // Field visibility is updated before `updateMatches` runs, so both follow the new condition.
    connect(cbWhat, &QComboBox::currentIndexChanged, this, [this] {
        cbWhatChange();
        updateMatches();
    });
    connect(cbDomain, &QComboBox::currentIndexChanged, this, &TfrmOptionsFROM::updateMatches);
    // `currentTextChanged` fires both for typed text and for a keyword picked from the list.
    connect(edit1, &QComboBox::currentTextChanged, this, &TfrmOptionsFROM::updateMatches);
    connect(rbCheck, &QRadioButton::toggled, this, &TfrmOptionsFROM::updateMatches);
    connect(btOK, &QPushButton::clicked, this, &TfrmOptionsFROM::btOKClick);
    connect(btCountry, &QPushButton::clicked, this, &TfrmOptionsFROM::btCountryClick);
    cbWhatChange();
}

void TfrmOptionsFROM::cbWhatChange() {
    edit1->setVisible(conditionTakesText(chosenCondition(cbWhat)));
}

void TfrmOptionsFROM::showEvent(QShowEvent* event) {
    // Field visibility is settled before the window shows, and the focus is set after.
    cbWhatChange();
    RuleDialog::showEvent(event);
    cbWhat->setFocus();
}

void TfrmOptionsFROM::setAnswer(const SenderAnswer& answer) {
    cbDomain->setCurrentIndex(answer.part);
    chooseCondition(cbWhat, answer.condition);
    edit1->setCurrentText(shownText(answer.text));
    (answer.deletes ? rbCheck : rbQuestion)->setChecked(true);
    // Run directly, because setting the same condition index again sends no change signal.
    cbWhatChange();
}

SenderAnswer TfrmOptionsFROM::answer() const {
    // The text is returned as typed; `ruleNow` and OK trim it.
    return {cbDomain->currentIndex(), chosenCondition(cbWhat), comboText(edit1), rbCheck->isChecked()};
}

RuleBook TfrmOptionsFROM::ruleNow() const {
    RuleBook book;
    auto rule = answer();
    rule.text = trimText(rule.text); // as OK will keep it
    writeSenderRow(book.sender, 1, rule);
    return book;
}

void TfrmOptionsFROM::btOKClick() {
    // Blank text is refused only when the field is shown; a condition without text is accepted
    // whatever the hidden field holds.
    const bool textShown = conditionTakesText(chosenCondition(cbWhat));
    if (textShown && blankRuleText(comboText(edit1))) {
        refuse("The Sender field cannot be left blank.", edit1);
        return;
    }
    if (conditionTakesPattern(chosenCondition(cbWhat))) {
        // Sender rules ignore case.
        if (const std::string refusal = patternRefusal(trimText(comboText(edit1)), false); !refusal.empty()) {
            refuse(refusal, edit1);
            return;
        }
    }
    // Hidden text is cleared so the answer read after OK holds no text for a condition that takes
    // none.
    if (!textShown)
        edit1->setCurrentText(QString());
    // The trimmed text goes back into the field, so `answer()` after OK returns what the rule
    // keeps.
    edit1->setCurrentText(shownText(trimText(comboText(edit1))));
    accept();
}

void TfrmOptionsFROM::btCountryClick() {
    const auto country = chooseCountry();
    // An empty result means the picker was cancelled, and nothing changes.
    if (!country)
        return;
    SenderAnswer a = answer();
    // The country's suffix is folded into the current answer and loaded back into the controls;
    // the dialog stays open until OK.
    blockCountry(a, country->suffix);
    setAnswer(a);
    lblCountry->setText(shownText(country->country));
}

} // namespace veltrane
