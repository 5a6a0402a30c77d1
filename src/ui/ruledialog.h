#pragma once

#include "rules/rulebook.h"
#include "rules/rulepreview.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <initializer_list>

class QComboBox;
class QVBoxLayout;

namespace veltrane {

class MessageBoxes;

// A heading drawn over an olive copy of itself, shifted down and right, as if pressed out of the
// window.
class HeadingLabel final : public QLabel {
    Q_OBJECT
public:
    explicit HeadingLabel(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// How a matching message is marked: a check mark (deleted) or a question mark (flagged only).
class MarkPanel final : public QWidget {
    Q_OBJECT
public:
    MarkPanel(const QString& checkCaption, QWidget* parent = nullptr);
    QRadioButton* rbCheck;
    QRadioButton* rbQuestion;
};

// The frame the rule dialogs share: the heading, the dialog's own controls, and at the bottom the
// live count of the listed messages the rule would mark beside OK (default) and Cancel.
class RuleDialog : public QDialog {
    Q_OBJECT
public:
    // The messages the rule is tried on while it is written; none shows no count.
    void setListedMessages(const ListedMessages* listed);
    // The rule as the dialog's controls stand now, in a book of its own.
    virtual RuleBook ruleNow() const = 0;

    HeadingLabel* lblHeading;
    QLabel* lblMatches;
    QPushButton* btOK;
    QPushButton* btCancel;

protected:
    RuleDialog(const QString& caption, const QString& heading, MessageBoxes& boxes, QWidget* parent);
    // Where the dialog puts its own controls, between the heading and the buttons.
    QVBoxLayout* body() const { return body_; }
    // Called when the dialog's controls changed: counts again.
    void updateMatches();
    // Refuses OK: shows the error and puts the focus on the field at fault.
    void refuse(const std::string& error, QWidget* field);
    void showEvent(QShowEvent* event) override;

    MessageBoxes& boxes_;

private:
    QVBoxLayout* body_;
    const ListedMessages* listed_ = nullptr;
};

// A label that wraps its text at a fixed width and is as tall as the wrapped text.
QLabel* wrappedLabel(const QString& text, int width);

// Tab goes from each widget to the next, in the order given.
void setTabChain(std::initializer_list<QWidget*> widgets);

// A combo box's text as the core keeps it.
std::string comboText(const QComboBox* box);

// A condition pick list: the conditions the list's dialog offers, each item carrying its index.
void fillConditions(QComboBox* box, RuleListKind kind);
// The index of the chosen condition (-1 for none), and choosing one by its index.
int chosenCondition(const QComboBox* box);
void chooseCondition(QComboBox* box, int index);

} // namespace veltrane
