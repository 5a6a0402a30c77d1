/*
 * Builds the subject rule dialog: a condition combo, an editable text combo offered the subject
 * keywords, a case box and a mark panel, with every change wired to updateMatches. cbWhatChange
 * shows the text and case controls only when the chosen condition takes a text. setAnswer loads a
 * rule into the controls; answer and ruleNow read them back. btOKClick refuses a blank text or a
 * refused pattern before it accepts, and leaves the trimmed text in the combo.
 */
#include "ui/optsubj.h"

#include "base/text.h"
#include "rules/ruleedits.h"
#include "rules/textmatch.h"
#include "ui/help.h"
#include "ui/uitext.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace veltrane {

TfrmOptionsSubject::TfrmOptionsSubject(MessageBoxes& boxes, QWidget* parent)
    : RuleDialog(QStringLiteral("Subject line options"), QStringLiteral("The Subject line characteristics"), boxes,
                 parent) {
    setObjectName("frmOptionsSubject");
    auto* intro = wrappedLabel(QStringLiteral("If text in the subject line follows any of these patterns it will be "
                                              "marked for deletion since it looks like a potential spam."),
                               480);
    body()->addWidget(intro);

    auto* grid = new QGridLayout;
    auto* lblSubject = new QLabel(QStringLiteral("The &subject line:"));
    cbWhat = new QComboBox;
    cbWhat->setObjectName("cbWhat");
    fillConditions(cbWhat, RuleListKind::Subject);
    lblSubject->setBuddy(cbWhat);
    edit1 = new QComboBox;
    edit1->setObjectName("edit1");
    edit1->setEditable(true);
    // NoInsert keeps a typed text out of the keyword list; the text itself is read back through
    // comboText.
    edit1->setInsertPolicy(QComboBox::NoInsert);
    for (std::string_view word : subjectKeywords())
        edit1->addItem(shownText(word));
    // Index -1 starts the text empty instead of on the first keyword.
    edit1->setCurrentIndex(-1);
    edit1->setMinimumContentsLength(24);
    auto* lblText = new QLabel(QStringLiteral("&Text:"));
    lblText->setBuddy(edit1);
    grid->addWidget(lblSubject, 0, 0);
    grid->addWidget(cbWhat, 0, 1);
    grid->addWidget(lblText, 1, 0);
    grid->addWidget(edit1, 1, 1);
    cbCase = new QCheckBox(QStringLiteral("&Check if case matters (upper/lower)"));
    cbCase->setObjectName("cbCase");
    grid->addWidget(cbCase, 2, 1);
    grid->setColumnStretch(1, 1);
    body()->addLayout(grid);

    marks = new MarkPanel(QStringLiteral("check &mark"));
    rbCheck = marks->rbCheck;
    rbQuestion = marks->rbQuestion;
    body()->addWidget(marks);

    setTabChain({cbWhat, edit1, cbCase, rbCheck, rbQuestion, btOK, btCancel});
    installHelp(this, help::SpamSettings, boxes);
    setHelpContext(edit1, 2000);
    setHelpContext(cbWhat, 2001);
    setHelpContext(cbCase, 2002);
    setHelpContext(marks, 2003);
    // A change of condition settles which controls show before updateMatches runs.
    connect(cbWhat, &QComboBox::currentIndexChanged, this, [this] {
        cbWhatChange();
        updateMatches();
    });
    connect(edit1, &QComboBox::currentTextChanged, this, &TfrmOptionsSubject::updateMatches);
    connect(cbCase, &QCheckBox::toggled, this, &TfrmOptionsSubject::updateMatches);
    connect(rbCheck, &QRadioButton::toggled, this, &TfrmOptionsSubject::updateMatches);
    connect(btOK, &QPushButton::clicked, this, &TfrmOptionsSubject::btOKClick);
    // Fits the controls' visibility to the condition fillConditions left chosen, since no index
    // change has fired yet.
    cbWhatChange();
}

void TfrmOptionsSubject::cbWhatChange() {
    const bool needsText = conditionTakesText(chosenCondition(cbWhat));
    edit1->setVisible(needsText);
    cbCase->setVisible(needsText);
}

void TfrmOptionsSubject::showEvent(QShowEvent* event) {
    cbWhatChange();
    RuleDialog::showEvent(event);
    // isVisibleTo asks about visibility within this dialog, so the focus goes to the text only
    // when the condition takes one.
    edit1->isVisibleTo(this) ? edit1->setFocus() : cbWhat->setFocus();
}

void TfrmOptionsSubject::setAnswer(const SubjectAnswer& answer) {
    chooseCondition(cbWhat, answer.condition);
    edit1->setCurrentText(shownText(answer.text));
    cbCase->setChecked(answer.caseSensitive);
    (answer.deletes ? rbCheck : rbQuestion)->setChecked(true);
    // chooseCondition fires no index change when the condition is already the chosen one, so the
    // visibility is set here in every case.
    cbWhatChange();
}

SubjectAnswer TfrmOptionsSubject::answer() const {
    return {chosenCondition(cbWhat), comboText(edit1), cbCase->isChecked(), rbCheck->isChecked()};
}

RuleBook TfrmOptionsSubject::ruleNow() const {
    RuleBook book;
    auto rule = answer();
    // Row 1 is the first rule row below the headings; the trimming makes the rule tried now the
    // one OK would keep.
    rule.text = trimText(rule.text); // as OK will keep it
    writeSubjectRow(book.subject, 1, rule);
    return book;
}

void TfrmOptionsSubject::btOKClick() {
    const std::string text = comboText(edit1);
    const int condition = chosenCondition(cbWhat);
    // blankRuleText judges the untrimmed text; a condition without a text skips both checks.
    if (conditionTakesText(condition) && blankRuleText(text)) {
        refuse("The subject text cannot be left blank.", edit1);
        return;
    }
    if (conditionTakesPattern(condition)) {
        // The pattern is checked trimmed and with the current case setting; a non-empty result is
        // the message shown.
        if (const std::string refusal = patternRefusal(trimText(text), cbCase->isChecked()); !refusal.empty()) {
            refuse(refusal, edit1);
            return;
        }
    }
    // Writing the trimmed text back makes answer() after accept return it trimmed.
    edit1->setCurrentText(shownText(trimText(text)));
    accept();
}

} // namespace veltrane
