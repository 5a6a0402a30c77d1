#pragma once

#include "activity/logstatistics.h"
#include "base/clock.h"
#include "base/messageboxes.h"

#include <QDialog>
#include <functional>

class QBarSet;
class QCategoryAxis;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineSeries;
class QPieSeries;
class QPrinter;
class QPushButton;
class QScrollBar;
class QTabWidget;
class QTableView;

namespace veltrane {

class StatsChartView;
class StatsTableModel;
class TfrmSelectDateRange;

// "Chart of Activity": the statistics of one activity log on eight pages (charts by day of week,
// half hour and day, the share of deleted spam, the top ten spam domains and spammers, the traffic
// and deleted-spam tables), for a mailbox and a date range the user chooses. It owns the
// statistics and the date range dialog; the launcher reads the log into it before it is shown.
class TfrmChart final : public QDialog {
    Q_OBJECT
public:
    TfrmChart(const Clock& clock, MessageBoxes& boxes, QWidget* parent = nullptr);
    ~TfrmChart() override;

    LogStatistics& stats() { return stats_; }
    // Puts the computed statistics on every page: the mailbox list, the heading, charts and tables.
    void showStatistics();

    void btPlotClick();
    void btDateRangeClick();
    void btHintClick();
    void btPrintClick();
    void btSaveAsClick();
    QString headingText() const;

    // The printer dialog and the file name dialog, which tests answer themselves.
    std::function<bool(QPrinter&)> askPrinter;
    std::function<QString(const QString& filter)> askSaveName;

    QLabel* lblHeading;
    QLabel* lblDamaged;
    QTabWidget* PageControl1;
    StatsChartView* chartDays;
    StatsChartView* chartHours;
    StatsChartView* chartDayByDay;
    StatsChartView* chartPie;
    StatsChartView* chartDomains;
    StatsChartView* chartSpammers;
    QTableView* gridTraffic;
    QTableView* gridDeleted;
    StatsTableModel* trafficModel;
    StatsTableModel* deletedModel;
    QScrollBar* sbTime;
    QScrollBar* sbDayDay;
    QCheckBox* cbFoundHour;
    QCheckBox* cbDelHour;
    QCheckBox* cbCheckHour;
    QCheckBox* cbFound;
    QCheckBox* cbDel;
    QCheckBox* cbCheck;
    QComboBox* cbMailbox;
    QPushButton* btPlot;
    QPushButton* btDateRange;
    QPushButton* btSaveAs;
    QPushButton* btHint;
    QPushButton* btPrint;
    QPushButton* btClose;
    QFrame* pnlHints;
    TfrmSelectDateRange* dateRange;

private:
    StatsChartView* lineChart(const QString& title, QLineSeries* (&lines)[3], QScrollBar*& depth,
                              QCheckBox* (&boxes)[3]);
    StatsChartView* topTenChart(const QColor& colour);
    QTableView* grid(StatsTableModel* model, const std::vector<int>& widths);
    void redraw();
    void fillCharts();
    void fillTopTen(StatsChartView* view, const std::vector<RankedText>& top);
    void labelDays();
    void printGrid(QTableView* grid, StatsTableModel* model, const QString& title);
    void printChart(StatsChartView* view);

    const Clock& clock_;
    MessageBoxes& boxes_;
    LogStatistics stats_;
    QBarSet* daySets_[3] = {};
    QLineSeries* hourLines_[3] = {};
    QLineSeries* dayLines_[3] = {};
    QPieSeries* pie_ = nullptr;
    QCategoryAxis* dayAxis_ = nullptr;
    double firstDay_ = 0; // the labels fall on this day and every 7th from it
    bool labelling_ = false;
};

} // namespace veltrane
