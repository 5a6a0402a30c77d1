/*
 * Builds the frame every rule dialog shares, plus small helpers those dialogs use. A subclass
 * passes its caption and heading to RuleDialog, puts its own controls into body(), and calls
 * updateMatches when they change. The count beside OK uses the subclass's ruleNow against the
 * messages given to setListedMessages, and stays hidden until a list is given. refuse reports a
 * rejected OK through the shared MessageBoxes. The free functions wrap labels, chain the tab order
 * and map condition combo items to and from condition indices.
 */
#include "ui/ruledialog.h"

#include "base/messageboxes.h"
#include "message/markstate.h"
#include "rules/ruleanswers.h"
#include "ui/pictures.h"
#include "ui/uitext.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace veltrane {

namespace {
// How many pixels the olive copies of the heading are shifted down and right; sizeHint reserves
// the same room so the copies are not clipped.
constexpr int ShadowDepth = 2;
}

HeadingLabel::HeadingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    QFont f = font();
    // The heading is 1.6 times the inherited point size and bold, e.g. 9 pt becomes 14.4 pt.
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    setFont(f);
}

QSize HeadingLabel::sizeHint() const {
    // The lowest copy is drawn ShadowDepth pixels down and right of the text, so the hint grows to
    // hold it; e.g. a 100x20 hint becomes 104x22.
    return QLabel::sizeHint() + QSize(ShadowDepth + 2, ShadowDepth);
}

void HeadingLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(font());
    // The text area is shrunk by ShadowDepth on the right and bottom so the shifted copies still
    // land inside contentsRect.
    const QRect area = contentsRect().adjusted(0, 0, -ShadowDepth, -ShadowDepth);
    const int flags = static_cast<int>(alignment()) | Qt::TextSingleLine;
    p.setPen(QColor(0x80, 0x80, 0x00)); // olive
    // Copies are drawn from the deepest offset (2,2) up to (1,1), then the navy text at offset 0;
    // each later draw covers the earlier ones, so the text ends up on top.
    for (int d = ShadowDepth; d >= 1; --d)
        p.drawText(area.translated(d, d), flags, text());
    p.setPen(QColor(0x00, 0x00, 0x80));
    p.drawText(area, flags, text());
}

MarkPanel::MarkPanel(const QString& checkCaption, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Mark message with :")));
    rbCheck = new QRadioButton(checkCaption);
    rbCheck->setObjectName("rbCheck");
    rbCheck->setIcon(MarkIcons()[Mark::Delete]);
    rbQuestion = new QRadioButton(QStringLiteral("&question mark"));
    rbQuestion->setObjectName("rbQuestion");
    rbQuestion->setIcon(MarkIcons()[Mark::Question]);
    layout->addWidget(rbCheck);
    layout->addWidget(rbQuestion);
    layout->addSpacing(12);
    // Stretch 1 gives the note the width left over after the two radio buttons.
    layout->addWidget(wrappedLabel(QStringLiteral("Note: Only messages with a check mark will be deleted."), 200), 1);
}

RuleDialog::RuleDialog(const QString& caption, const QString& heading, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), boxes_(boxes) {
    setWindowTitle(caption);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize); // a dialog frame: the size its controls need
    lblHeading = new HeadingLabel(heading);
    layout->addWidget(lblHeading);
    body_ = new QVBoxLayout;
    layout->addLayout(body_);

    auto* bottom = new QHBoxLayout;
    lblMatches = new QLabel;
    lblMatches->setObjectName("lblMatches");
    lblMatches->setStyleSheet(QStringLiteral("color: #000080"));
    // Hidden until setListedMessages gives a list; with no list there is nothing to count against.
    lblMatches->setVisible(false);
    bottom->addWidget(lblMatches, 1);
    btOK = new QPushButton(QStringLiteral("OK"));
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"));
    bottom->addWidget(btOK);
    bottom->addWidget(btCancel);
    layout->addLayout(bottom);
    // Only Cancel is connected in this constructor.
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void RuleDialog::setListedMessages(const ListedMessages* listed) {
    listed_ = listed;
    // A null list hides the count again, and updateMatches then returns without touching the
    // label.
    lblMatches->setVisible(listed_ != nullptr);
    updateMatches();
}

void RuleDialog::updateMatches() {
    if (!listed_)
        return;
    const int listed = listed_->count();
    // With no listed messages, the count is 0 and neither ruleNow nor countMarked is called; e.g.
    // 12 listed with 3 marked gives matchSentence(3, 12).
    lblMatches->setText(shownText(matchSentence(listed > 0 ? countMarked(ruleNow(), *listed_) : 0, listed)));
}

void RuleDialog::refuse(const std::string& error, QWidget* field) {
    // The error is shown first and the focus moves afterwards; a null field leaves the focus where
    // it was.
    boxes_.error(error);
    if (field)
        field->setFocus();
}

void RuleDialog::showEvent(QShowEvent* event) {
    // Counts again before showing, so the label matches the controls as they stand when the dialog
    // appears.
    updateMatches();
    QDialog::showEvent(event);
}

QLabel* wrappedLabel(const QString& text, int width) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setFixedWidth(width);
    // A dialog of fixed size asks its labels for their height before it knows their width.
    label->setMinimumHeight(label->heightForWidth(width));
    return label;
}

void setTabChain(std::initializer_list<QWidget*> widgets) {
    QWidget* before = nullptr;
    // Links each widget to the one after it; a list of fewer than two widgets sets no order.
    for (QWidget* w : widgets) {
        if (before)
            QWidget::setTabOrder(before, w);
        before = w;
    }
}

std::string comboText(const QComboBox* box) {
    return typedText(box->currentText());
}

void fillConditions(QComboBox* box, RuleListKind kind) {
    for (int index : offeredConditions(kind))
        box->addItem(shownText(ConditionCaptions[static_cast<size_t>(index)]), index);
}

int chosenCondition(const QComboBox* box) {
    // Returns the stored condition index, not the item position; returns -1 only when no item is
    // current.
    return box->currentIndex() < 0 ? -1 : box->currentData().toInt();
}

void chooseCondition(QComboBox* box, int index) {
    // findData gives -1 for an index the box does not offer, and setting -1 leaves no item chosen.
    box->setCurrentIndex(box->findData(index));
}

} // namespace veltrane
