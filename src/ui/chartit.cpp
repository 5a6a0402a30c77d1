/*
 * Runs the modal statistics window: eight tabbed pages over the statistics object stats_, with a
 * mailbox picker and buttons below. The pages are day-of-week bars, slot and day-by-day lines, a
 * pie of deleted spam, two top-ten bar charts and two tables. The constructor only builds charts,
 * axes and table views. showStatistics and redraw put data in, both through fillCharts, which
 * replaces the series' values in place, and through the two models' reload; Redraw and Date Range
 * first change stats_'s selection or range. Print and Save as act on the current page: tables are
 * paged by hand or written as CSV, and charts are previewed for printing or saved as PNG or SVG,
 * with the dialogs reached through askPrinter and askSaveName.
 */
#include "ui/chartit.h"

#include "base/displaytext.h"
#include "message/datetext.h"
#include "ui/chartview.h"
#include "ui/daterange.h"
#include "ui/help.h"
#include "ui/statstable.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QPainter>
#include <QPieSeries>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>
#include <cmath>

namespace veltrane {

namespace {

const QColor Lime(0, 255, 0);
const QColor Green(0, 128, 0);
const QColor DarkRed(128, 64, 64);
const QColor SlateBlue(128, 128, 192);
const QColor Teal(0, 128, 128);
const QColor Olive(128, 128, 0);
// Milliseconds in a day, used to floor each day's moment into a whole day number on the day-by-day
// axis.
constexpr double DayMs = 86'400'000.0;
// The depth of the bar charts and the pie, whose pages have no depth control of their own.
constexpr int BarDepth = 15;

// A heading with the olive shadow of the statistics windows.
void extrude(QLabel* label) {
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.35);
    label->setFont(font);
    auto* shadow = new QGraphicsDropShadowEffect(label);
    shadow->setColor(Olive);
    shadow->setOffset(2, 2);
    // A zero blur leaves a hard olive copy of the text two pixels down and right.
    shadow->setBlurRadius(0);
    label->setGraphicsEffect(shadow);
}

// A new, unowned axis on each call, which the caller adds to its chart; integer labels from 0 up.
QValueAxis* frequencyAxis() {
    auto* axis = new QValueAxis;
    axis->setTitleText(QStringLiteral("Frequency"));
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->setMin(0);
    return axis;
}

QLineSeries* line(const QString& name, const QColor& colour, const QColor& pen) {
    auto* series = new QLineSeries;
    series->setName(name);
    series->setColor(colour);
    series->setPen(QPen(pen, 2));
    series->setPointsVisible(false);
    return series;
}

} // namespace

// Builds every page empty; nothing shows data until showStatistics or redraw runs fillCharts.
TfrmChart::TfrmChart(const Clock& clock, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), clock_(clock), boxes_(boxes), stats_(clock) {
    setWindowTitle(QStringLiteral("Chart of Activity"));
    installHelp(this, help::Contents, boxes);
    setModal(true);
    setSizeGripEnabled(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(647, 430);

    lblHeading = new QLabel;
    extrude(lblHeading);
    lblDamaged = new QLabel;
    lblDamaged->setStyleSheet(QStringLiteral("color: #a00000"));
    lblDamaged->hide();

    // Day of week: three bar series, one group per day.
    {
        auto* chart = new QChart;
        auto* series = new QBarSeries;
        const std::pair<const char*, QColor> sets[] = {
            {"Number Found", Lime}, {"Number Deleted", Qt::red}, {"E-mail Check", Qt::blue}};
        // The sets' order (found, deleted, checks) matches the order in which fillCharts fills
        // them.
        for (int i = 0; i < 3; ++i) {
            daySets_[i] = new QBarSet(QString::fromLatin1(sets[i].first));
            daySets_[i]->setColor(sets[i].second);
            daySets_[i]->setBorderColor(sets[i].second.darker(140));
            series->append(daySets_[i]);
        }
        chart->addSeries(series);
        auto* days = new QBarCategoryAxis;
        // Seven categories; the seven values of each day tally go to them in order.
        for (int d = 0; d < 7; ++d)
            days->append(stats_.dayName(d));
        chart->addAxis(days, Qt::AlignBottom);
        series->attachAxis(days);
        QValueAxis* y = frequencyAxis();
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(y);
        chart->legend()->setAlignment(Qt::AlignTop);
        chartDays = new StatsChartView(chart);
        chartDays->addDepth(series);
        chartDays->setDepth(BarDepth);
    }

    QCheckBox* hourBoxes[3];
    // lineChart hands back the three check boxes through this local array, and the pointers are
    // kept in the named members.
    chartHours = lineChart(QString(), hourLines_, sbTime, hourBoxes);
    cbFoundHour = hourBoxes[0];
    cbDelHour = hourBoxes[1];
    cbCheckHour = hourBoxes[2];
    {
        // The slots along the bottom, their start times written upright.
        auto* slotAxis = new QCategoryAxis;
        slotAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        // 48 slots, each label standing on its slot's point rather than between points.
        for (int s = 0; s < 48; ++s)
            slotAxis->append(stats_.slotLabel(s), s);
        // Just past slot 47, so the last point and its label lie inside the axis.
        slotAxis->setRange(0, 47.9583333333333);
        slotAxis->setLabelsAngle(-90);
        slotAxis->setTruncateLabels(false);
        QFont small = slotAxis->labelsFont();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        slotAxis->setLabelsFont(small);
        chartHours->chart()->addAxis(slotAxis, Qt::AlignBottom);
        for (QAbstractSeries* series : chartHours->chart()->series())
            series->attachAxis(slotAxis); // the lines and their ribbons
        chartHours->chart()->setAnimationOptions(QChart::GridAxisAnimations);
    }

    QCheckBox* dayBoxes[3];
    chartDayByDay = lineChart(QString(), dayLines_, sbDayDay, dayBoxes);
    cbFound = dayBoxes[0];
    cbDel = dayBoxes[1];
    cbCheck = dayBoxes[2];
    {
        dayAxis_ = new QCategoryAxis;
        dayAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        dayAxis_->setTruncateLabels(false);
        chartDayByDay->chart()->addAxis(dayAxis_, Qt::AlignBottom);
        for (QAbstractSeries* series : chartDayByDay->chart()->series())
            series->attachAxis(dayAxis_);
        // Labels are rebuilt each time the range moves, whether on zoom, on pan or on refill.
        connect(dayAxis_, &QValueAxis::rangeChanged, this, [this] { labelDays(); });
    }

    // The share of deleted spam.
    {
        auto* chart = new QChart;
        pie_ = new QPieSeries;
        pie_->setPieSize(0.65);
        chart->addSeries(pie_);
        chart->legend()->setAlignment(Qt::AlignRight);
        chart->setDropShadowEnabled(true);
        chartPie = new StatsChartView(chart, nullptr, false);
        chartPie->addDepth(pie_);
        chartPie->setDepth(BarDepth);
    }
    chartDomains = topTenChart(SlateBlue);
    chartSpammers = topTenChart(Teal);

    trafficModel = new StatsTableModel(stats_, StatsTableModel::Table::Traffic, this);
    deletedModel = new StatsTableModel(stats_, StatsTableModel::Table::Deleted, this);
    gridTraffic = grid(trafficModel, {77, 78, 211, 176, 58});
    gridDeleted = grid(deletedModel, {65, 59, 91, 73, 50, 138, 131});

    PageControl1 = new QTabWidget;
    PageControl1->setUsesScrollButtons(false); // every page's tab in view
    PageControl1->addTab(chartDays, QStringLiteral("Day of week"));
    PageControl1->addTab(chartHours, QStringLiteral("Hour of day"));
    PageControl1->addTab(chartDayByDay, QStringLiteral("Day by day"));
    PageControl1->addTab(chartPie, QStringLiteral("% Deleted"));
    PageControl1->addTab(chartDomains, QStringLiteral("Top 10 Spam Domains"));
    PageControl1->addTab(chartSpammers, QStringLiteral("Top 10 Spammers"));
    PageControl1->addTab(gridTraffic, QStringLiteral("Email traffic"));
    PageControl1->addTab(gridDeleted, QStringLiteral("Spam Deleted"));

    // The bottom panel.
    auto* select = new QLabel(QStringLiteral("&Select :"));
    cbMailbox = new QComboBox;
    cbMailbox->setMinimumWidth(140);
    cbMailbox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    select->setBuddy(cbMailbox);
    btPlot = new QPushButton(QStringLiteral("Redraw"));
    btPlot->setToolTip(QStringLiteral("Click here after changing the mailbox to view"));
    btDateRange = new QPushButton(QStringLiteral("Date Range"));
    btSaveAs = new QPushButton(QStringLiteral("Save as..."));
    btSaveAs->setToolTip(QStringLiteral("Save this page as a picture (PNG, SVG) or a table (CSV)"));
    btHint = new QPushButton(QStringLiteral("Hints"));
    btHint->setToolTip(QStringLiteral("Hints on graph scroll/zoom"));
    btPrint = new QPushButton(QStringLiteral("Print"));
    btPrint->setToolTip(QStringLiteral("Print this page"));
    btClose = new QPushButton(QStringLiteral("Close"));
    btClose->setToolTip(QStringLiteral("Return to Veltrane"));
    // With auto-default off, a focused button does not become the dialog's default, so Enter does
    // not press it.
    for (QPushButton* b : {btPlot, btDateRange, btSaveAs, btHint, btPrint, btClose})
        b->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(5, 4, 5, 4);
    bottom->setSpacing(5);
    // The type is spelt out because the braced list mixes widget types and could not be deduced as
    // one.
    for (QWidget* w : std::initializer_list<QWidget*>{select, cbMailbox, btPlot, btDateRange, btSaveAs})
        bottom->addWidget(w);
    bottom->addStretch();
    for (QWidget* w : {btHint, btPrint, btClose})
        bottom->addWidget(w);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(2);
    layout->addWidget(lblHeading);
    layout->addWidget(lblDamaged);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(bottom);

    // The hints panel, over the pages until its OK.
    pnlHints = new QFrame(this);
    pnlHints->setFrameStyle(QFrame::Box | QFrame::Raised);
    pnlHints->setAutoFillBackground(true);
    pnlHints->setBackgroundRole(QPalette::ToolTipBase);
    {
        auto* hints = new QVBoxLayout(pnlHints);
        auto* title = new QLabel(QStringLiteral("Graph Zoom/Navigation Hints"));
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        hints->addWidget(title, 0, Qt::AlignHCenter);
        for (const char* text : {"Left click and drag mouse from upper left to lower right to zoom",
                                 "Right click and drag mouse to move graph",
                                 "Left click and drag mouse from lower right to upper left to reset"})
            hints->addWidget(new QLabel(QString::fromLatin1(text)));
        auto* ok = new QPushButton(QStringLiteral("OK"));
        ok->setAutoDefault(false);
        connect(ok, &QPushButton::clicked, pnlHints, &QWidget::hide);
        hints->addWidget(ok, 0, Qt::AlignHCenter);
    }
    pnlHints->hide();

    // One date dialog, kept and reused by each Date Range click.
    dateRange = new TfrmSelectDateRange(clock_, this);

    connect(btPlot, &QPushButton::clicked, this, [this] { btPlotClick(); });
    connect(btDateRange, &QPushButton::clicked, this, [this] { btDateRangeClick(); });
    connect(btSaveAs, &QPushButton::clicked, this, [this] { btSaveAsClick(); });
    connect(btHint, &QPushButton::clicked, this, [this] { btHintClick(); });
    connect(btPrint, &QPushButton::clicked, this, [this] { btPrintClick(); });
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);

    // The print and save-name dialogs are reached only through these members, and the callers
    // check that each is set; a false answer or an empty name means cancel.
    askPrinter = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
    askSaveName = [this](const QString& filter) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save as"), QString(), filter);
    };

    // Resized again after the layout is filled, so the window is never smaller than its contents
    // need, then centred on the primary screen.
    resize(std::max(647, minimumSizeHint().width()), std::max(430, minimumSizeHint().height()));
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfrmChart::~TfrmChart() = default;

// Three lines on one frequency axis, with fixed names and colours; the string argument is unused,
// and the caller adds the x axis afterwards. Below the chart sit a depth scroll bar from 5 to 70
// in steps of 5 and one check box per line.
StatsChartView* TfrmChart::lineChart(const QString&, QLineSeries* (&lines)[3], QScrollBar*& depth,
                                     QCheckBox* (&boxes)[3]) {
    auto* chart = new QChart;
    lines[0] = line(QStringLiteral("Number Found"), Lime, Green);
    lines[1] = line(QStringLiteral("Number Deleted"), Qt::red, DarkRed);
    lines[2] = line(QStringLiteral("E-mail Check"), Qt::blue, Qt::blue);
    QValueAxis* y = frequencyAxis();
    chart->addAxis(y, Qt::AlignLeft);
    for (QLineSeries* l : lines) {
        chart->addSeries(l);
        l->attachAxis(y);
    }
    chart->legend()->setAlignment(Qt::AlignTop);
    auto* view = new StatsChartView(chart);
    for (QLineSeries* l : lines)
        view->addDepth(l);

    depth = new QScrollBar(Qt::Horizontal);
    depth->setRange(5, 70);
    depth->setPageStep(5);
    depth->setSingleStep(5);
    depth->setValue(5);
    depth->setMinimumWidth(110);
    depth->setToolTip(QStringLiteral("3D depth"));
    connect(depth, &QScrollBar::valueChanged, view, &StatsChartView::setDepth);
    const char* const captions[] = {"Found", "Deleted", "Checked"};
    for (int i = 0; i < 3; ++i) {
        boxes[i] = new QCheckBox(QString::fromLatin1(captions[i]));
        boxes[i]->setChecked(true);
    }
    for (QCheckBox* box : boxes)
        connect(box, &QCheckBox::clicked, this, [lines, boxes] {
            for (int i = 0; i < 3; ++i)
                lines[i]->setVisible(boxes[i]->isChecked());
        });
    view->setBottomRow({depth, boxes[0], boxes[1], boxes[2]});
    // Room under the axis for that row.
    QMargins margins = chart->margins();
    margins.setBottom(margins.bottom() + boxes[0]->sizeHint().height() + 6);
    chart->setMargins(margins);
    return view;
}

// One unnamed set of bars in the given colour, with value labels inside the bar ends, names on the
// left axis, counts along the bottom and no legend; fillTopTen relies on this being the chart's
// first series.
StatsChartView* TfrmChart::topTenChart(const QColor& colour) {
    auto* chart = new QChart;
    auto* series = new QHorizontalBarSeries;
    auto* set = new QBarSet(QString());
    set->setColor(colour);
    set->setBorderColor(colour.darker(140));
    series->append(set);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsInsideEnd);
    chart->addSeries(series);
    auto* names = new QBarCategoryAxis;
    chart->addAxis(names, Qt::AlignLeft);
    series->attachAxis(names);
    auto* counts = new QValueAxis;
    counts->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(counts, Qt::AlignBottom);
    series->attachAxis(counts);
    chart->legend()->hide();
    auto* view = new StatsChartView(chart);
    view->addDepth(series);
    view->setDepth(BarDepth);
    return view;
}

QTableView* TfrmChart::grid(StatsTableModel* model, const std::vector<int>& widths) {
    auto* view = new QTableView;
    view->setModel(model);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(19);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder); // file order until the user sorts
    view->horizontalHeader()->setSortIndicatorShown(true);
    view->setSortingEnabled(true);
    // The widths suit a smaller font than ours: they grow until a date of four-digit year fits.
    const double scale =
        std::max(1.0, (view->fontMetrics().horizontalAdvance(QStringLiteral("12/31/2026")) + 14) / 65.0);
    for (size_t c = 0; c < widths.size(); ++c)
        view->setColumnWidth(static_cast<int>(c), static_cast<int>(widths[c] * scale));
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

QString TfrmChart::headingText() const {
    return displayText(stats_.selectionText()) + QStringLiteral(" from ") + dateText(stats_.start().date()) +
           QStringLiteral(" thru ") + dateText(stats_.end().date());
}

// Fills the window from what stats_ holds now, without the recomputation redraw does; a negative
// selection shows the first mailbox.
void TfrmChart::showStatistics() {
    cbMailbox->clear();
    for (const std::string& name : stats_.mailboxList())
        cbMailbox->addItem(displayText(name));
    cbMailbox->setCurrentIndex(std::max(0, stats_.selection()));
    const std::int64_t damaged = stats_.damagedLines();
    // Reads "1 damaged line skipped" or "3 damaged lines skipped", and is hidden when there are
    // none.
    lblDamaged->setText(QStringLiteral("%1 damaged line%2 skipped: a check whose count is no whole number")
                            .arg(damaged)
                            .arg(damaged == 1 ? "" : "s"));
    lblDamaged->setVisible(damaged > 0);
    lblHeading->setText(headingText());
    fillCharts();
    trafficModel->reload();
    deletedModel->reload();
}

// stats_ recomputes tables, pie and readings before fillCharts reads them; the wait cursor covers
// the whole run.
void TfrmChart::redraw() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    lblHeading->setText(headingText());
    stats_.fillInGrids();
    stats_.RecomputePie();
    stats_.PlotReadings();
    fillCharts();
    trafficModel->reload();
    deletedModel->reload();
    // Clears the sort indicators, as grid() sets them at the start.
    for (QTableView* view : {gridTraffic, gridDeleted})
        view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    QApplication::restoreOverrideCursor();
}

void TfrmChart::btPlotClick() {
    // The mailbox chosen in the box takes effect only on Redraw.
    stats_.setSelection(cbMailbox->currentIndex());
    redraw();
}

void TfrmChart::btDateRangeClick() {
    dateRange->dtStart->setDate(stats_.start().date());
    dateRange->dtEnd->setDate(stats_.end().date());
    // Cancel leaves the range and the charts untouched.
    if (dateRange->exec() != QDialog::Accepted)
        return;
    stats_.setRange(dateRange->start(), dateRange->end());
    redraw();
}

// Replaces the data of every chart in place, keeping the series, axes and depth items.
void TfrmChart::fillCharts() {
    const LogStatistics::Tallies& days = stats_.days();
    const std::array<std::int64_t, 7>* dayValues[] = {&days.found, &days.deleted, &days.checks};
    double highest = 0;
    for (int i = 0; i < 3; ++i) {
        QList<qreal> values;
        for (std::int64_t v : *dayValues[i]) {
            values.append(static_cast<qreal>(v));
            highest = std::max(highest, static_cast<qreal>(v));
        }
        // Emptying the set before appending keeps each category to one value.
        daySets_[i]->remove(0, daySets_[i]->count());
        daySets_[i]->append(values);
    }
    for (QAbstractAxis* axis : chartDays->chart()->axes(Qt::Vertical))
        if (auto* y = qobject_cast<QValueAxis*>(axis)) {
            // At least 0 to 1, so an all-zero week still has a range; otherwise 8% of headroom
            // over the tallest bar before rounding to nice numbers.
            y->setRange(0, std::max(1.0, highest * 1.08));
            y->applyNiceNumbers();
        }

    const LogStatistics::HalfHours& hours = stats_.halfHours();
    const std::array<std::int64_t, 48>* hourValues[] = {&hours.found, &hours.deleted, &hours.checks};
    for (int i = 0; i < 3; ++i) {
        QList<QPointF> points;
        for (int s = 0; s < 48; ++s)
            points.append(QPointF(s, static_cast<qreal>((*hourValues[i])[static_cast<size_t>(s)])));
        hourLines_[i]->replace(points);
    }
    // Drops any zoom left over from the old data.
    chartHours->chart()->zoomReset();
    chartHours->refreshDepth();

    const std::vector<DayPoint>* byDay[] = {&stats_.foundByDay(), &stats_.deletedByDay(), &stats_.checksByDay()};
    double first = 0, last = 0;
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        QList<QPointF> points;
        for (const DayPoint& p : *byDay[i]) {
            const double day = std::floor(static_cast<double>(p.date) / DayMs);
            points.append(QPointF(day, static_cast<qreal>(p.count)));
            // The first point seeds first and last, and later points widen them.
            first = any ? std::min(first, day) : day;
            last = any ? std::max(last, day) : day;
            any = true;
        }
        dayLines_[i]->replace(points);
        // A line needs two days: a log of one day (a user's whole first day) shows its points.
        dayLines_[i]->setPointsVisible(points.size() == 1);
    }
    chartDayByDay->chart()->zoomReset();
    if (!any)
        first = last = std::floor(static_cast<double>(momentOf(clock_.now())) / DayMs);
    firstDay_ = first;
    if (first == last)
        dayAxis_->setRange(first - 3, first + 3); // the one day in the middle, under its date
    else
        dayAxis_->setRange(first - 1, std::max(last + 1, first + 7));
    labelDays();
    chartDayByDay->refreshDepth();

    pie_->clear();
    // Negative counts show as empty slices. Each label carries its rounded share, e.g. 300 normal
    // and 100 deleted give 75 % and 25 %, and both show 0 % when both counts are zero.
    const double normal = static_cast<double>(std::max<std::int64_t>(0, stats_.pieNormal()));
    const double deleted = static_cast<double>(std::max<std::int64_t>(0, stats_.pieDeleted()));
    const std::pair<QString, std::pair<double, QColor>> slices[] = {
        {QStringLiteral("Normal E-mail"), {normal, Lime}}, {QStringLiteral("Spam Deleted"), {deleted, Qt::red}}};
    for (const auto& [name, value] : slices) {
        QPieSlice* slice = pie_->append(name, value.first);
        slice->setColor(value.second);
        slice->setBorderColor(value.second.darker(150));
        const double share = normal + deleted > 0 ? value.first / (normal + deleted) * 100 : 0;
        slice->setLabel(QStringLiteral("%1 %2 %").arg(name).arg(std::lround(share)));
    }

    fillTopTen(chartDomains, stats_.topDomains());
    fillTopTen(chartSpammers, stats_.topSenders());
}

void TfrmChart::fillTopTen(StatsChartView* view, const std::vector<RankedText>& top) {
    // The first series of the view's chart, as topTenChart built it; anything else leaves the page
    // as it is.
    auto* series = qobject_cast<QHorizontalBarSeries*>(view->chart()->series().value(0));
    if (!series)
        return;
    QBarSet* set = series->barSets().value(0);
    set->remove(0, set->count());
    QStringList names;
    double highest = 0;
    // The first place at the top: the bars run upwards from the last.
    for (size_t i = top.size(); i-- > 0;) {
        const auto& place = top[i];
        names.append(displayText(place.text));
        set->append(static_cast<qreal>(place.count));
        highest = std::max(highest, static_cast<double>(place.count));
    }
    for (QAbstractAxis* axis : view->chart()->axes(Qt::Vertical))
        if (auto* categories = qobject_cast<QBarCategoryAxis*>(axis)) {
            categories->clear();
            categories->append(names);
        }
    for (QAbstractAxis* axis : view->chart()->axes(Qt::Horizontal))
        if (auto* counts = qobject_cast<QValueAxis*>(axis)) {
            // 10% of headroom, and at least 1 so an empty list still has a range.
            counts->setRange(0, std::max(1.0, highest * 1.1));
            counts->applyNiceNumbers();
        }
}

// A label every 7 days from the first day of the log (every 14, 21, ... when they would crowd), written
// dd/MMM/yy with the date separator of the regional settings.
void TfrmChart::labelDays() {
    // The flag stops a nested run while the labels are being rebuilt, should the axis signal its
    // range meanwhile.
    if (labelling_)
        return;
    labelling_ = true;
    const QLocale locale;
    QString separator = QStringLiteral("/");
    // The first non-letter of the short date format, e.g. '.' from "dd.MM.yy"; '/' if there is
    // none.
    for (QChar c : locale.dateFormat(QLocale::ShortFormat))
        if (!c.isLetter()) {
            separator = c;
            break;
        }
    // The separator is quoted so the date format takes it literally.
    const QString format = QStringLiteral("dd'%1'MMM'%1'yy").arg(separator);
    for (const QString& label : dayAxis_->categoriesLabels())
        dayAxis_->remove(label);
    const double low = std::ceil(dayAxis_->min()), high = std::floor(dayAxis_->max());
    // About one label per 100 px, and at least two: a 140-day range on an 800 px chart gives room
    // 8, and 140 / 7 / 8 = 2.5 rounds up to 3 weeks, a label every 21 days.
    const int room = std::max(2, chartDayByDay->width() / 100);
    const double weeks = std::max(1.0, std::ceil((high - low) / 7.0 / room));
    const double step = 7 * weeks;
    // Labels fall on firstDay_ plus whole steps: first day 100, low 99 and step 7 give ceil(−1 /
    // 7) = 0, so the first label is on day 100.
    for (double day = firstDay_ + std::ceil((low - firstDay_) / step) * step; day <= high; day += step)
        dayAxis_->append(locale.toString(QDate::fromJulianDay(static_cast<qint64>(day)), format), day);
    labelling_ = false;
}

void TfrmChart::btHintClick() {
    pnlHints->adjustSize();
    // Centred over the dialog and raised above the pages.
    pnlHints->move(rect().center() - pnlHints->rect().center());
    pnlHints->raise();
    pnlHints->show();
}

// Tables are printed page by page as text and chart pages go through the preview; any other page
// does nothing.
void TfrmChart::btPrintClick() {
    QWidget* page = PageControl1->currentWidget();
    if (page == gridTraffic)
        printGrid(gridTraffic, trafficModel, QStringLiteral("E-mail traffic"));
    else if (page == gridDeleted)
        printGrid(gridDeleted, deletedModel, QStringLiteral("Deleted Spam"));
    else if (auto* view = qobject_cast<StatsChartView*>(page))
        printChart(view);
}

// The grid as it stands (its order and column widths): the title at the top centre, the date at
// the top left, the time at the top right, "Page n" at the bottom right; no borders.
void TfrmChart::printGrid(QTableView* view, StatsTableModel* model, const QString& title) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(title);
    // No print dialog, or a cancelled one, prints nothing.
    if (!askPrinter || !askPrinter(printer))
        return;
    QPainter p;
    if (!p.begin(&printer)) {
        boxes_.error("The printer could not be started.");
        return;
    }
    const double unit = printer.resolution() / 96.0; // the layout's sizes are screen pixels
    const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRectF area(0, 0, page.width(), page.height());
    // Margins, header, footer and the gap between columns are 20 screen pixels each, converted
    // through unit.
    const double margin = 20 * unit, header = 20 * unit, footer = 20 * unit, spacing = 20 * unit;
    const double rowHeight = 19 * unit;
    std::vector<double> widths;
    double total = 0;
    for (int c = 0; c < model->columnCount(); ++c) {
        widths.push_back(view->columnWidth(c) * unit + spacing);
        total += widths.back();
    }
    // Columns shrink together to fit between the margins but never grow. Widths 77, 78, 211, 176
    // and 58 plus five 20 px gaps make 700; on a 600 px page with 40 px of margins, 560 / 700
    // gives 0.8.
    const double scale = std::min(1.0, (area.width() - 2 * margin) / total);
    for (double& w : widths)
        w *= scale;
    QFont font = view->font();
    font.setPointSizeF(9);
    QFont bold = font;
    bold.setBold(true);
    const QDateTime now = clock_.now();
    // The body runs from a row and a half below the header to a row above the footer.
    const double top = area.top() + header + rowHeight * 1.5, bottom = area.bottom() - footer - rowHeight;
    int pageNumber = 1;
    int row = 0;
    const int rows = model->rowCount();
    // One pass per page: the title line, the column headers, as many rows as fit and the page
    // number, then a new page only if rows remain, so no blank page trails.
    for (;;) {
        p.setFont(bold);
        const QRectF titleLine(area.left() + margin, area.top() + header - rowHeight, area.width() - 2 * margin,
                               rowHeight);
        p.drawText(titleLine, Qt::AlignHCenter | Qt::AlignVCenter, title);
        p.setFont(font);
        p.drawText(titleLine, Qt::AlignLeft | Qt::AlignVCenter, dateText(now.date()));
        p.drawText(titleLine, Qt::AlignRight | Qt::AlignVCenter, timeText(now.time()));
        double y = top;
        const auto drawRow = [&](const std::function<QString(int)>& text, const std::function<int(int)>& align) {
            double x = area.left() + margin;
            for (int c = 0; c < model->columnCount(); ++c) {
                // The cell leaves out its share of the gap, and text too long for it is cut with
                // an ellipsis.
                const QRectF cell(x, y, widths[static_cast<size_t>(c)] - spacing * scale, rowHeight);
                p.drawText(cell, align(c) | Qt::AlignVCenter,
                           p.fontMetrics().elidedText(text(c), Qt::ElideRight, static_cast<int>(cell.width())));
                x += widths[static_cast<size_t>(c)];
            }
            y += rowHeight;
        };
        // Each column's alignment is read from its first row, falling back to left when the model
        // gives none.
        const auto alignOf = [model](int c) {
            const QVariant a = model->data(model->index(0, c), Qt::TextAlignmentRole);
            return a.isValid() ? static_cast<int>(a.value<Qt::Alignment>() & Qt::AlignHorizontal_Mask)
                               : static_cast<int>(Qt::AlignLeft);
        };
        p.setFont(bold);
        drawRow([model](int c) { return model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(); }, alignOf);
        p.setFont(font);
        while (row < rows && y + rowHeight <= bottom) {
            drawRow([model, row](int c) { return model->cell(row, c); }, alignOf);
            ++row;
        }
        p.drawText(
            QRectF(area.left() + margin, area.bottom() - footer - rowHeight, area.width() - 2 * margin, rowHeight),
            Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Page %1").arg(pageNumber));
        if (row >= rows)
            break;
        printer.newPage();
        ++pageNumber;
    }
    p.end();
}

void TfrmChart::printChart(StatsChartView* view) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    // A landscape preview; paintRequested renders the chart each time the preview needs pages,
    // scaled to fit the printable area with its aspect kept and placed at the top left.
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(QStringLiteral("Veltrane"));
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [view](QPrinter* target) {
        QPainter p(target);
        const QRectF page = target->pageLayout().paintRectPixels(target->resolution());
        const QRectF area(0, 0, page.width(), page.height());
        QSizeF size = view->size();
        size.scale(area.size(), Qt::KeepAspectRatio);
        view->render(&p, QRectF(area.topLeft(), size), view->rect());
    });
    preview.exec();
}

void TfrmChart::btSaveAsClick() {
    QWidget* page = PageControl1->currentWidget();
    // Tables save as CSV and charts as pictures; any other page does nothing.
    StatsTableModel* model = page == gridTraffic ? trafficModel : page == gridDeleted ? deletedModel : nullptr;
    auto* view = qobject_cast<StatsChartView*>(page);
    if (!model && !view)
        return;
    QString name = askSaveName ? askSaveName(model ? QStringLiteral("CSV files (*.csv)")
                                                   : QStringLiteral("PNG pictures (*.png);;SVG pictures (*.svg)"))
                               : QString();
    if (name.isEmpty())
        return;
    // The suffix is taken before any is added. A table name without one gets .csv, and a chart
    // name without one gets .png. A chart name with a suffix other than svg is still written as
    // PNG under that name.
    const QString suffix = QFileInfo(name).suffix().toLower();
    bool saved = false;
    QString reason;
    if (model) {
        if (suffix.isEmpty())
            name += QStringLiteral(".csv");
        // QSaveFile writes aside and replaces the target only on commit, so a short write or a
        // failure leaves any existing file as it was.
        QSaveFile file(name);
        const std::string text = model->csv();
        saved = file.open(QIODevice::WriteOnly) &&
                file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
                file.commit();
        reason = file.errorString();
    } else if (suffix == QStringLiteral("svg")) {
        QSvgGenerator svg;
        svg.setFileName(name);
        // The SVG takes the view's size in pixels, and the page's tab text as its title.
        svg.setSize(view->size());
        svg.setViewBox(view->rect());
        svg.setTitle(PageControl1->tabText(PageControl1->currentIndex()));
        QPainter p;
        saved = p.begin(&svg);
        if (saved) {
            view->render(&p);
            // Success also requires the file to exist afterwards.
            saved = p.end() && QFileInfo::exists(name);
        }
        reason = QStringLiteral("the file cannot be written");
    } else {
        if (suffix.isEmpty())
            name += QStringLiteral(".png");
        // grab copies the view as it is shown on screen.
        saved = view->grab().save(name, "PNG");
        reason = QStringLiteral("the file cannot be written");
    }
    if (!saved)
        boxes_.error("Could not save " + name.toStdString() + ": " + reason.toStdString());
}

} // namespace veltrane
