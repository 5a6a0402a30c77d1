/*
 * Builds the group box for DNS blocklists: a list of zones, an editable combo offering two common
 * zones, Add and Remove buttons, and two radio buttons choosing the mark a listed sender gets.
 * load and store copy the zones and the mark between the controls and RuleOptions. Adding,
 * removing and switching the mark emit changed, and the owner decides what to do with it.
 * updateButtons runs after every change of the typed zone or the list selection. It keeps Add
 * enabled only for a usable zone not listed yet, and Remove only while a row is selected.
 */
#include "ui/blocklistsbox.h"

#include "message/markstate.h"
#include "ui/pictures.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace veltrane {

BlocklistsBox::BlocklistsBox(QWidget* parent) : QGroupBox(QStringLiteral("DNS blocklists"), parent) {
    setObjectName("gbBlocklists");
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Look up the host that handed each message to your provider in these "
                                            "blocklists. A list that cannot be asked marks nothing."));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    lbZones = new QListWidget;
    lbZones->setObjectName("lbZones");
    lbZones->setSelectionMode(QAbstractItemView::SingleSelection);
    // A few zones are usual: room for six keeps the page compact.
    lbZones->setMaximumHeight(lbZones->fontMetrics().height() * 6 + 2 * lbZones->frameWidth() + 4);
    layout->addWidget(lbZones);

    auto* row = new QHBoxLayout;
    cbZone = new QComboBox;
    cbZone->setObjectName("cbZone");
    cbZone->setEditable(true);
    // Typed zones are not added to the combo's own list; Add puts them in lbZones instead.
    cbZone->setInsertPolicy(QComboBox::NoInsert);
    cbZone->addItems(offeredZones());
    // No offered zone is preselected, so the box starts empty and shows the placeholder.
    cbZone->setCurrentIndex(-1);
    cbZone->lineEdit()->setPlaceholderText(QStringLiteral("Zone"));
    btAdd = new QPushButton(QStringLiteral("&Add"));
    btAdd->setObjectName("btAdd");
    btRemove = new QPushButton(QStringLiteral("&Remove"));
    btRemove->setObjectName("btRemove");
    row->addWidget(cbZone, 1);
    row->addWidget(btAdd);
    row->addWidget(btRemove);
    layout->addLayout(row);

    auto* marks = new QGridLayout;
    marks->addWidget(new QLabel(QStringLiteral("Mark a listed sender with a")), 0, 0);
    rbCheck = new QRadioButton(QStringLiteral("check mark"));
    // The check option uses the Delete mark's icon and the question option the Question mark's;
    // which one is ticked becomes blocklistDeletes in store.
    rbCheck->setIcon(MarkIcons()[static_cast<size_t>(Mark::Delete)]);
    rbCheck->setObjectName("rbBlocklistCheck");
    rbQuestion = new QRadioButton(QStringLiteral("question mark"));
    rbQuestion->setIcon(MarkIcons()[static_cast<size_t>(Mark::Question)]);
    rbQuestion->setObjectName("rbBlocklistQuestion");
    // The question mark is the choice until load sets one.
    rbQuestion->setChecked(true);
    marks->addWidget(rbCheck, 0, 1);
    marks->addWidget(rbQuestion, 1, 1);
    marks->setColumnStretch(2, 1);
    layout->addLayout(marks);

    connect(btAdd, &QPushButton::clicked, this, [this] { addZone(); });
    // Enter in the combo's text adds the zone just like the Add button.
    connect(cbZone->lineEdit(), &QLineEdit::returnPressed, this, [this] { addZone(); });
    connect(btRemove, &QPushButton::clicked, this, &BlocklistsBox::removeZone);
    connect(cbZone, &QComboBox::currentTextChanged, this, &BlocklistsBox::updateButtons);
    connect(lbZones, &QListWidget::currentRowChanged, this, &BlocklistsBox::updateButtons);
    // The two radio buttons share a parent and so exclude each other, which makes rbCheck toggle
    // on every switch either way; this one connection gives one changed per switch.
    connect(rbCheck, &QRadioButton::toggled, this, &BlocklistsBox::changed);
    updateButtons();
}

QStringList BlocklistsBox::offeredZones() {
    return {QStringLiteral("zen.spamhaus.org"), QStringLiteral("bl.spamcop.net")};
}

void BlocklistsBox::load(const RuleOptions& options) {
    lbZones->clear();
    for (const std::string& zone : options.blocklistZones)
        lbZones->addItem(QString::fromStdString(zone));
    (options.blocklistDeletes ? rbCheck : rbQuestion)->setChecked(true);
    updateButtons();
}

void BlocklistsBox::store(RuleOptions& options) const {
    // The options' list is replaced by the list's rows, top to bottom.
    options.blocklistZones.clear();
    for (int i = 0; i < lbZones->count(); ++i)
        options.blocklistZones.push_back(lbZones->item(i)->text().toStdString());
    options.blocklistDeletes = rbCheck->isChecked();
}

bool BlocklistsBox::addZone() {
    // The typed text goes through blocklistZone; an empty result means it is not taken as a zone.
    const QString zone = QString::fromStdString(blocklistZone(cbZone->currentText().toStdString()));
    // MatchFixedString compares whole texts without regard to case, so a zone that differs from a
    // listed one only in case counts as a duplicate; both refusals return false and leave the
    // typed text in place.
    if (zone.isEmpty() || !lbZones->findItems(zone, Qt::MatchFixedString).isEmpty())
        return false;
    lbZones->addItem(zone);
    // The new zone is selected and the combo emptied, so Add turns off until another zone is
    // typed.
    lbZones->setCurrentRow(lbZones->count() - 1);
    cbZone->setCurrentIndex(-1);
    cbZone->clearEditText();
    updateButtons();
    emit changed();
    return true;
}

void BlocklistsBox::removeZone() {
    const int row = lbZones->currentRow();
    if (row < 0)
        return;
    // takeItem only detaches the row; delete frees it.
    delete lbZones->takeItem(row);
    updateButtons();
    emit changed();
}

void BlocklistsBox::updateButtons() {
    // Uses the same test as addZone, so Add is enabled exactly when pressing it would add a zone.
    const QString zone = QString::fromStdString(blocklistZone(cbZone->currentText().toStdString()));
    btAdd->setEnabled(!zone.isEmpty() && lbZones->findItems(zone, Qt::MatchFixedString).isEmpty());
    btRemove->setEnabled(lbZones->currentRow() >= 0);
}

} // namespace veltrane
