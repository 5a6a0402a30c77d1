/*
 * Builds the date range dialog and keeps the range it holds up to date. Three radio buttons choose
 * how the range is given: two dates, a count of previous months, or a count of previous days,
 * counted back from the clock's date. modeChanged enables only the inputs of the chosen mode and
 * recomputes the range, and computeStartEnd passes the inputs to the free function of the same
 * name, storing the result in range_. OK recomputes before accepting, so the stored range matches
 * the screen, and each showing recomputes it against the current date.
 */
#include "ui/daterange.h"

#include "message/datetext.h"
#include "ui/help.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace veltrane {

TfrmSelectDateRange::TfrmSelectDateRange(const Clock& clock, QWidget* parent) : QDialog(parent), clock_(clock) {
    setWindowTitle(QStringLiteral("Select Date Range"));
    installHelp(this, help::Contents);
    setModal(true);
    auto* heading = new QLabel(QStringLiteral("Select a date range"));
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    heading->setFont(bold);

    rbBetween = new QRadioButton(QStringLiteral("&between"));
    dtStart = new QDateEdit;
    dtEnd = new QDateEdit;
    rbMonths = new QRadioButton(QStringLiteral("during the previous"));
    edMonths = new QSpinBox;
    // Months may run from 1 to 12, and days from 1 to 365 below.
    edMonths->setRange(1, 12);
    rbDays = new QRadioButton(QStringLiteral("during the previous"));
    edDays = new QSpinBox;
    edDays->setRange(1, 365);
    for (QDateEdit* d : {dtStart, dtEnd}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(shortDateFormat()); // with four-digit years
        // Both dates start on the clock's current date.
        d->setDate(clock.now().date());
    }
    rbBetween->setChecked(true);
    // The group keeps the three choices exclusive and gives one signal for clicks on any of them.
    auto* modes = new QButtonGroup(this);
    for (QRadioButton* rb : {rbBetween, rbMonths, rbDays})
        modes->addButton(rb);

    auto* grid = new QGridLayout;
    grid->addWidget(rbBetween, 0, 0);
    grid->addWidget(dtStart, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("and")), 0, 2, Qt::AlignCenter);
    grid->addWidget(dtEnd, 0, 3);
    grid->addWidget(rbMonths, 1, 0);
    grid->addWidget(edMonths, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("months")), 1, 2);
    grid->addWidget(rbDays, 2, 0);
    grid->addWidget(edDays, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("days")), 2, 2);

    btOK = new QPushButton(QStringLiteral("OK"));
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());

    // buttonClicked fires on user clicks only, so the setChecked call above does not trigger it;
    // the constructor calls modeChanged itself at its end.
    connect(modes, &QButtonGroup::buttonClicked, this, [this] { modeChanged(); });
    connect(dtStart, &QDateEdit::editingFinished, this, [this] { dtStartExit(); });
    connect(btOK, &QPushButton::clicked, this, [this] {
        computeStartEnd();
        accept();
    });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    modeChanged();
}

RangeMode TfrmSelectDateRange::mode() const {
    return rbMonths->isChecked() ? RangeMode::Months : rbDays->isChecked() ? RangeMode::Days : RangeMode::Between;
}

void TfrmSelectDateRange::computeStartEnd() {
    // The count comes from the months box in Months mode, and from the days box otherwise.
    const int n = mode() == RangeMode::Months ? edMonths->value() : edDays->value();
    // The qualified name reaches the free function, which this member of the same name would
    // otherwise hide.
    range_ = veltrane::computeStartEnd(mode(), dtStart->date(), dtEnd->date(), n, clock_.now().date());
}

void TfrmSelectDateRange::modeChanged() {
    computeStartEnd();
    dtStart->setEnabled(mode() == RangeMode::Between);
    dtEnd->setEnabled(mode() == RangeMode::Between);
    edMonths->setEnabled(mode() == RangeMode::Months);
    edDays->setEnabled(mode() == RangeMode::Days);
}

// Leaving the start: an end before it moves along, so the range stays in order.
void TfrmSelectDateRange::dtStartExit() {
    if (dtStart->date() > dtEnd->date())
        dtEnd->setDate(dtStart->date());
}

void TfrmSelectDateRange::showEvent(QShowEvent* event) {
    // A range counted back from today uses the date of each showing, not the date of construction.
    modeChanged();
    QDialog::showEvent(event);
}

} // namespace veltrane
