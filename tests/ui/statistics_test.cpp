/*
 * Tests the statistics window, its date range dialog and its launcher by driving Qt widgets from
 * Google Test. The fixture writes a log into a temporary data folder and builds the window with a
 * fixed clock and recording message boxes. It then reads, fills, plots and shows the window in a
 * set order. Tests inspect the chart series, the table models, the exported files and the recorded
 * boxes. Modal dialogs are driven by zero-delay single-shot timers, which fire inside the dialog's
 * own event loop while the opening call is still blocked.
 */
#include "samplelog.h"
#include "settings/recordingmessageboxes.h"
#include "settings/settingsstore.h"
#include "settings/tempconfighome.h"
#include "support/tempfolder.h"
#include "ui/chartit.h"
#include "ui/chartmain.h"
#include "ui/chartview.h"
#include "ui/daterange.h"
#include "ui/statstable.h"
#include "uifixture.h"

#include <QAction>
#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QPieSeries>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

// Builds one log line ending in CRLF, so several lines can simply be concatenated into a log. The
// count is a string so that a test can pass a non-number such as "x" and get a damaged line. The
// stamp is copied as given, so each test picks its own date format. For example, ("3","anna","Mon
// 12/7/2026 8:10 AM") gives: MAIL CHECK 3 msg(s) for "anna" on server pop.example at Mon 12/7/2026
// 8:10 AM.
std::string checkLine(const std::string& count, const std::string& mailbox, const std::string& stamp) {
    return "MAIL CHECK " + count + " msg(s) for \"" + mailbox + "\" on server pop.example at " + stamp + "\r\n";
}

// Keeps only line series, skipping bars and pies, in the order the chart holds them; the tests
// compare the result against an ordered list.
QStringList seriesNames(QChart* chart) {
    QStringList names;
    for (QAbstractSeries* s : chart->series())
        if (qobject_cast<QLineSeries*>(s))
            names << s->name();
    return names;
}

// Returns the first line series with that exact name, or nullptr when none matches.
QLineSeries* lineNamed(QChart* chart, const QString& name) {
    for (QAbstractSeries* s : chart->series())
        if (auto* l = qobject_cast<QLineSeries*>(s); l && l->name() == name)
            return l;
    return nullptr;
}

class StatisticsWindowTest : public ::testing::Test {
protected:
    // The statistics window over a log, as the launcher fills it.
    std::unique_ptr<TfrmChart> open(const std::string& log) {
        // Each call overwrites logfile.txt, so a test that opens twice reads a fresh log each
        // time.
        data.write("logfile.txt", log);
        auto chart = std::make_unique<TfrmChart>(clock, boxes);
        // EXPECT rather than ASSERT, so a failed read is reported but the window is still returned
        // for the later checks.
        const Status read = chart->stats().readInLogFile(data.file("logfile.txt"));
        EXPECT_TRUE(read.ok()) << read.error();
        // The fixed clock never moves by itself; it is moved on one second here, so reading and
        // filling see different times.
        clock.set(clock.now().addSecs(1));
        // Grids, then plots, then the pie, and only then is the window shown.
        chart->stats().fillInGrids();
        chart->stats().PlotReadings();
        chart->stats().RecomputePie();
        chart->showStatistics();
        return chart;
    }

    test::TempConfigHome config;
    test::TempDataFolder data;
    // The headings' end date of 12/11/2026 and the dialog's default end date both come from this
    // fixed date.
    FixedClock clock{QDateTime(QDate(2026, 12, 11), QTime(9, 30))};
    // Records message boxes instead of showing them; the tests read boxes.shown for their kind and
    // text.
    test::RecordingMessageBoxes boxes;
};

TEST_F(StatisticsWindowTest, EveryPageWithItsSeries) {
    // Thirty days of sample activity ending on 2026-12-10, so the first day is 11/11/2026.
    const auto chart = open(test::sampleActivityLog(QDate(2026, 12, 10), 30));
    QStringList tabs;
    for (int i = 0; i < chart->PageControl1->count(); ++i)
        tabs << chart->PageControl1->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Day of week", "Hour of day", "Day by day", "% Deleted", "Top 10 Spam Domains",
                                 "Top 10 Spammers", "Email traffic", "Spam Deleted"}));
    EXPECT_EQ(chart->PageControl1->currentIndex(), 0);
    EXPECT_EQ(chart->windowTitle(), "Chart of Activity");
    // With no range chosen, the heading runs from 1/1/1998 to the clock's date.
    EXPECT_EQ(chart->lblHeading->text(), "All mailboxes from 1/1/1998 thru 12/11/2026");

    auto* bars = qobject_cast<QBarSeries*>(chart->chartDays->chart()->series().value(0));
    ASSERT_NE(bars, nullptr);
    // Three sets per weekday: found, deleted and checks, each compared against the computed days
    // figures.
    ASSERT_EQ(bars->count(), 3);
    const auto& days = chart->stats().days();
    EXPECT_EQ(bars->barSets()[0]->label(), "Number Found");
    EXPECT_EQ(bars->barSets()[0]->color(), QColor(0, 255, 0));
    EXPECT_EQ(bars->barSets()[0]->at(2), static_cast<qreal>(days.found[2]));
    EXPECT_EQ(bars->barSets()[1]->label(), "Number Deleted");
    EXPECT_EQ(bars->barSets()[1]->at(0), static_cast<qreal>(days.deleted[0]));
    EXPECT_EQ(bars->barSets()[2]->label(), "E-mail Check");
    EXPECT_EQ(bars->barSets()[2]->color(), QColor(Qt::blue));

    const QStringList lines{"Number Found", "Number Deleted", "E-mail Check"};
    EXPECT_EQ(seriesNames(chart->chartHours->chart()), lines);
    EXPECT_EQ(seriesNames(chart->chartDayByDay->chart()), lines);
    QLineSeries* deletedHours = lineNamed(chart->chartHours->chart(), "Number Deleted");
    EXPECT_EQ(deletedHours->pen().color(), QColor(128, 64, 64));
    // One point per half hour gives 48 points; index 31 is the half hour starting at 15:30 (31 ×
    // 30 min = 930 min).
    ASSERT_EQ(deletedHours->count(), 48);
    EXPECT_EQ(deletedHours->at(31).y(), static_cast<qreal>(chart->stats().halfHours().deleted[31]));
    // The day-by-day check line has exactly one point per entry of checksByDay.
    EXPECT_EQ(lineNamed(chart->chartDayByDay->chart(), "E-mail Check")->count(),
              static_cast<int>(chart->stats().checksByDay().size()));

    auto* pie = qobject_cast<QPieSeries*>(chart->chartPie->chart()->series().value(0));
    // Two slices, normal mail and deleted mail; the deleted slice's value is the computed
    // pieDeleted figure.
    ASSERT_EQ(pie->count(), 2);
    EXPECT_TRUE(pie->slices()[0]->label().startsWith("Normal E-mail ")) << pie->slices()[0]->label().toStdString();
    EXPECT_TRUE(pie->slices()[1]->label().endsWith(" %"));
    EXPECT_EQ(pie->slices()[1]->value(), static_cast<qreal>(chart->stats().pieDeleted()));

    auto* top = qobject_cast<QHorizontalBarSeries*>(chart->chartSpammers->chart()->series().value(0));
    // One bar per top sender; the bars run in reverse, so the first sender sits at the last index.
    ASSERT_EQ(top->barSets()[0]->count(), static_cast<int>(chart->stats().topSenders().size()));
    // The first place at the top: the last bar.
    EXPECT_EQ(top->barSets()[0]->at(top->barSets()[0]->count() - 1),
              static_cast<qreal>(chart->stats().topSenders().front().count));
    EXPECT_EQ(top->barSets()[0]->color(), QColor(0, 128, 128));

    // Column 4 is the message count, the same header the CSV export writes in that column.
    EXPECT_EQ(chart->trafficModel->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), "# Mail");
    EXPECT_EQ(chart->trafficModel->rowCount(), static_cast<int>(chart->stats().trafficRows().size()));
    EXPECT_EQ(chart->deletedModel->columnCount(), 7);
    // isVisibleTo works before the window is shown; with no damaged lines the label stays hidden.
    EXPECT_FALSE(chart->lblDamaged->isVisibleTo(chart.get()));
}

// The bar charts stand as blocks and the pie as a tilted disc with a rim; the depth scroll bars of
// the line charts set their depth as they move.

// A log of one day (a user's whole first day) has one point per line: it is drawn as points, under
// the label of its date. Longer logs are lines, labelled from their first day.
TEST_F(StatisticsWindowTest, DayByDayDrawsALogOfOneDay) {
    // A one-day log must be drawn as points; a thirty-day log as plain lines.
    const struct {
        int days;
        bool points;
    } cases[] = {{1, true}, {30, false}};
    for (const auto& c : cases) {
        const auto chart = open(test::sampleActivityLog(QDate(2026, 12, 10), c.days));
        QChart* dayByDay = chart->chartDayByDay->chart();
        for (const char* name : {"Number Found", "Number Deleted", "E-mail Check"}) {
            QLineSeries* line = lineNamed(dayByDay, name);
            ASSERT_TRUE(line);
            EXPECT_EQ(line->count(), c.days) << name;
            EXPECT_EQ(line->pointsVisible(), c.points) << name;
        }
        auto* axis = qobject_cast<QCategoryAxis*>(dayByDay->axes(Qt::Horizontal).value(0));
        ASSERT_TRUE(axis);
        // The expected label is the log's first day in the locale's month abbreviation: for 1 day
        // that is 2026-12-10 itself, for 30 days addDays(-29) gives 2026-11-11.
        const QString firstDay = QLocale().toString(QDate(2026, 12, 10).addDays(1 - c.days), "dd'/'MMM'/'yy");
        EXPECT_TRUE(axis->categoriesLabels().contains(firstDay)) << axis->categoriesLabels().join(' ').toStdString();
        // With a single day, the label's end lies strictly inside the axis range, not at its edge.
        if (c.days == 1) {
            const double day = axis->endValue(firstDay);
            EXPECT_GT(day, axis->min());
            EXPECT_LT(day, axis->max());
        }
    }
}
TEST_F(StatisticsWindowTest, ChartsHaveDepth) {
    const auto chart = open(test::sampleActivityLog(QDate(2026, 12, 10), 30));
    chart->resize(800, 500);
    chart->show();
    // These four views start at depth 15.
    for (StatsChartView* view : {chart->chartDays, chart->chartPie, chart->chartDomains, chart->chartSpammers})
        EXPECT_EQ(view->depth(), 15);
    // The faces lie where the flat chart has none.
    const auto drawn = [](StatsChartView* view, int depth) {
        view->setDepth(depth);
        return view->grab().toImage();
    };
    chart->PageControl1->setCurrentWidget(chart->chartDays);
    EXPECT_NE(drawn(chart->chartDays, 0), drawn(chart->chartDays, 15));
    chart->PageControl1->setCurrentWidget(chart->chartDomains);
    EXPECT_NE(drawn(chart->chartDomains, 0), drawn(chart->chartDomains, 15));
    // The pie is the disc alone, its rim thicker with more depth.
    chart->PageControl1->setCurrentWidget(chart->chartPie);
    const QImage thin = drawn(chart->chartPie, 5), thick = drawn(chart->chartPie, 30);
    EXPECT_NE(thin, thick);
    // Maps the centre of the plot area from scene to widget coordinates; a non-white pixel there
    // means the disc covers the middle.
    const QPoint middle = chart->chartPie->mapFromScene(chart->chartPie->chart()->plotArea().center());
    EXPECT_NE(thin.pixelColor(middle), QColor(Qt::white));

    // The two scroll bars set the depth of the hours chart and the day-by-day chart.
    chart->sbTime->setValue(40);
    EXPECT_EQ(chart->chartHours->depth(), 40);
    chart->sbDayDay->setValue(70);
    EXPECT_EQ(chart->chartDayByDay->depth(), 70);
}

TEST_F(StatisticsWindowTest, RedrawTakesTheMailboxChosenBeforeIt) {
    // Two valid checks and one whose count "x" makes it a damaged line.
    const auto chart =
        open(checkLine("3", "anna", "Mon 12/7/2026 8:10 AM") + checkLine("5", "tom", "Mon 12/7/2026 8:20 AM") +
             checkLine("x", "tom", "Mon 12/7/2026 8:30 AM"));
    // Three entries; index 2 is tom, as the heading after the redraw shows.
    ASSERT_EQ(chart->cbMailbox->count(), 3);
    // Only the first 23 characters are compared; the rest of the text describes the skipped line.
    EXPECT_EQ(chart->lblDamaged->text().left(23), "1 damaged line skipped:");
    EXPECT_TRUE(chart->lblDamaged->isVisibleTo(chart.get()));
    chart->cbMailbox->setCurrentIndex(2);
    // Chosen, not yet redrawn: everything still shows all mailboxes.
    EXPECT_EQ(chart->lblHeading->text(), "All mailboxes from 1/1/1998 thru 12/11/2026");
    // Both valid records, anna's and tom's, are still listed before the redraw.
    EXPECT_EQ(chart->trafficModel->rowCount(), 2);
    QTest::mouseClick(chart->btPlot, Qt::LeftButton);
    EXPECT_EQ(chart->lblHeading->text(), "tom from 1/1/1998 thru 12/11/2026");
    ASSERT_EQ(chart->trafficModel->rowCount(), 1);
    EXPECT_EQ(chart->trafficModel->cell(0, 3), "tom");
    // 12/7/2026 is a Monday. Index 1 holds 5 because only tom's check counts once the mailbox is
    // applied.
    EXPECT_EQ(chart->stats().days().found[1], 5);
}

TEST_F(StatisticsWindowTest, CheckBoxesHideTheLinesOfTheirPageOnly) {
    const auto chart = open(test::sampleActivityLog(QDate(2026, 12, 10), 5));
    QLineSeries* dayFound = lineNamed(chart->chartDayByDay->chart(), "Number Found");
    QLineSeries* hourFound = lineNamed(chart->chartHours->chart(), "Number Found");
    chart->show();
    // Index 2 is the "Day by day" page, where cbFound acts.
    chart->PageControl1->setCurrentIndex(2);
    QTest::mouseClick(chart->cbFound, Qt::LeftButton);
    EXPECT_FALSE(dayFound->isVisible());
    EXPECT_TRUE(lineNamed(chart->chartDayByDay->chart(), "Number Deleted")->isVisible());
    EXPECT_TRUE(hourFound->isVisible());
    QTest::mouseClick(chart->cbFound, Qt::LeftButton);
    EXPECT_TRUE(dayFound->isVisible());
    // The depth scroll bars: 5 to 70 in steps of 5.
    EXPECT_EQ(chart->sbDayDay->minimum(), 5);
    EXPECT_EQ(chart->sbDayDay->maximum(), 70);
    chart->sbDayDay->setValue(40);
    EXPECT_EQ(chart->chartDayByDay->depth(), 40);
    EXPECT_EQ(chart->chartHours->depth(), 5);
}

TEST_F(StatisticsWindowTest, AnEmptyRangeLeavesOneEmptyRowInEachTable) {
    const auto chart = open(checkLine("3", "anna", "Mon 12/7/2026 8:10 AM"));
    // The start lies after the end, so no record falls in the range.
    chart->stats().setRange(QDateTime(QDate(2026, 12, 9), QTime(0, 0)), QDateTime(QDate(2026, 12, 8), QTime(0, 0)));
    QTest::mouseClick(chart->btPlot, Qt::LeftButton);
    EXPECT_EQ(chart->trafficModel->recordCount(), 0);
    // No records, yet the model keeps one blank row.
    EXPECT_EQ(chart->trafficModel->rowCount(), 1);
    EXPECT_EQ(chart->trafficModel->data(chart->trafficModel->index(0, 0), Qt::DisplayRole).toString(), "");
    EXPECT_EQ(chart->deletedModel->rowCount(), 1);
}

TEST_F(StatisticsWindowTest, DateRangeDialog) {
    const auto chart =
        open(checkLine("3", "anna", "Mon 12/7/2026 8:10 AM") + checkLine("4", "anna", "Fri 11/6/2026 8:10 AM"));
    TfrmSelectDateRange* dialog = chart->dateRange;
    // btDateRangeClick blocks in the dialog's modal loop; this zero-delay timer runs inside that
    // loop and ends it with OK.
    QTimer::singleShot(0, dialog, [dialog] {
        // Filled from the window's range; the month mode enables its field alone.
        EXPECT_EQ(dialog->dtStart->date(), QDate(1998, 1, 1));
        EXPECT_EQ(dialog->dtEnd->date(), QDate(2026, 12, 11));
        QTest::mouseClick(dialog->rbMonths, Qt::LeftButton);
        EXPECT_FALSE(dialog->dtStart->isEnabled());
        EXPECT_TRUE(dialog->edMonths->isEnabled());
        EXPECT_FALSE(dialog->edDays->isEnabled());
        dialog->btOK->click();
    });
    chart->btDateRangeClick();
    // Month mode puts the end at the clock's date and the start one month earlier. The 11/6 check
    // falls outside this range, which leaves one record.
    EXPECT_EQ(chart->lblHeading->text(), "All mailboxes from 11/11/2026 thru 12/11/2026");
    EXPECT_EQ(chart->trafficModel->recordCount(), 1);

    // Between two dates; leaving the start after the end moves the end along.
    QTimer::singleShot(0, dialog, [dialog] {
        QTest::mouseClick(dialog->rbBetween, Qt::LeftButton);
        dialog->dtStart->setDate(QDate(2026, 11, 1));
        dialog->dtEnd->setDate(QDate(2026, 10, 1));
        // The end was set before the start; finishing the start edit moves the end up to the start
        // date.
        emit dialog->dtStart->editingFinished();
        EXPECT_EQ(dialog->dtEnd->date(), QDate(2026, 11, 1));
        dialog->dtEnd->setDate(QDate(2026, 11, 30));
        dialog->btOK->click();
    });
    chart->btDateRangeClick();
    EXPECT_EQ(chart->lblHeading->text(), "All mailboxes from 11/1/2026 thru 11/30/2026");
    ASSERT_EQ(chart->trafficModel->recordCount(), 1);
    // Only the 11/6 line, with count 4, lies between Nov 1 and Nov 30.
    EXPECT_EQ(chart->trafficModel->cell(0, 4), "4");

    // Cancel leaves the range and the heading as they were.
    QTimer::singleShot(0, dialog, [dialog] { dialog->btCancel->click(); });
    chart->btDateRangeClick();
    EXPECT_EQ(chart->lblHeading->text(), "All mailboxes from 11/1/2026 thru 11/30/2026");
}

TEST_F(StatisticsWindowTest, PrintingAGridToAPdfFile) {
    std::string log;
    // 120 records, enough to need more than one printed page.
    for (int i = 0; i < 120; ++i)
        log += checkLine(std::to_string(i), "anna", "Mon 12/7/2026 8:10 AM");
    const auto chart = open(log);
    chart->PageControl1->setCurrentWidget(chart->gridTraffic);
    const QString pdf = data.file("traffic.pdf");
    // Stands in for the printer dialog: it sends the output to a PDF file and answers true, as if
    // the user accepted.
    chart->askPrinter = [&pdf](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    };
    chart->btPrintClick();
    const std::string bytes = data.read("traffic.pdf");
    // rfind from position 0 only matches at the start, so this checks that the file begins with
    // %PDF.
    ASSERT_EQ(bytes.rfind("%PDF", 0), 0u);
    size_t pages = 0;
    // Counts page objects. The trailing newline keeps "/Type /Pages" from matching.
    for (size_t at = bytes.find("/Type /Page\n"); at != std::string::npos; at = bytes.find("/Type /Page\n", at + 1))
        ++pages;
    EXPECT_GE(pages, 2u); // 120 rows do not fit one page
    EXPECT_TRUE(boxes.shown.empty());

    // A printer dialog answered Cancel prints nothing.
    chart->askPrinter = [](QPrinter&) { return false; };
    QFile::remove(pdf);
    chart->btPrintClick();
    EXPECT_FALSE(QFile::exists(pdf));
}

// The Date column sorts by the dates the figures count: a log of day-first dates (04/03/2026 a
// Wednesday, 03/11/2026 a Tuesday) read in month-first settings.
TEST_F(StatisticsWindowTest, TheDateColumnSortsByTheDatesCounted) {
    const auto chart =
        open(checkLine("3", "anna", "Tue 03/11/2026 15:45") + checkLine("2", "tom", "Wed 04/03/2026 10:00"));
    chart->PageControl1->setCurrentWidget(chart->gridTraffic);
    // Ascending by the dates counted puts 4 March before 3 November, the reverse of plain text
    // order.
    chart->gridTraffic->sortByColumn(0, Qt::AscendingOrder);
    QString name = data.file("traffic");
    // The name has no extension; the export adds .csv, as the file read back shows.
    chart->askSaveName = [&name](const QString&) { return name; };
    chart->btSaveAsClick();
    EXPECT_EQ(data.read("traffic.csv"), "Date,Time,Server,Mailbox,# Mail\r\n"
                                        "04/03/2026,10:00,pop.example,tom,2\r\n"
                                        "03/11/2026,15:45,pop.example,anna,3\r\n");
}

TEST_F(StatisticsWindowTest, SaveAsCsvAndPictures) {
    const auto chart =
        open(checkLine("3", "an,na", "Mon 12/7/2026 8:10 AM") + checkLine("2", "tom", "Mon 12/7/2026 9:10 AM"));
    chart->resize(700, 450);
    chart->PageControl1->setCurrentWidget(chart->gridTraffic);
    // Sorting by the count puts tom's 2 before 3.
    chart->gridTraffic->sortByColumn(4, Qt::AscendingOrder);
    QString name = data.file("traffic");
    chart->askSaveName = [&name](const QString&) { return name; };
    chart->btSaveAsClick();
    EXPECT_EQ(data.read("traffic.csv"), "Date,Time,Server,Mailbox,# Mail\r\n"
                                        "12/7/2026,9:10 AM,pop.example,tom,2\r\n"
                                        "12/7/2026,8:10 AM,pop.example,\"an,na\",3\r\n");
    chart->PageControl1->setCurrentIndex(0);
    name = data.file("days.png");
    chart->btSaveAsClick();
    // Bytes 1 to 3 of a PNG signature spell "PNG".
    EXPECT_EQ(data.read("days.png").substr(1, 3), "PNG");
    name = data.file("days.svg");
    chart->btSaveAsClick();
    EXPECT_NE(data.read("days.svg").find("<svg"), std::string::npos);
    // A path inside a folder that does not exist makes the save fail with a single error box.
    name = data.path() + "/no/such/folder/x.png";
    chart->btSaveAsClick();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].kind, "error");
}

TEST_F(StatisticsWindowTest, LauncherReadsTheLogOfTheSettingsAndShowsTheWindow) {
    data.write("stats.txt", checkLine("3", "anna", "Mon 12/7/2026 8:10 AM"));
    {
        // The scope closes the store, so the launcher reads the stored log path when it is built.
        SettingsStore store;
        store.write(keys::LogFile, data.file("stats.txt").toStdString());
        ASSERT_TRUE(store.close().ok());
    }
    TfrmChartMain launcher(clock, boxes);
    launcher.show();
    EXPECT_EQ(launcher.windowTitle(), "Activity Log Statistics for Veltrane");
    EXPECT_EQ(launcher.Edit1->text(), data.file("stats.txt"));
    // The browse hook receives the folder of the current log file and returns the path to use.
    launcher.askLogFile = [this](const QString& folder) {
        EXPECT_EQ(folder, data.path());
        return data.file("stats.txt");
    };
    launcher.btBrowseClick();
    int shown = 0;
    // Runs while the chart would be shown. Statistics are busy, the launcher is hidden, and a
    // nested OK click must not open a second chart.
    launcher.showChart = [&](TfrmChart& chart) {
        ++shown;
        EXPECT_TRUE(statisticsBusy());
        EXPECT_FALSE(launcher.isVisible());
        EXPECT_EQ(chart.trafficModel->recordCount(), 1);
        // A second request meanwhile does nothing.
        launcher.btOKClick();
    };
    launcher.btOKClick();
    EXPECT_EQ(shown, 1);
    // The busy state clears once the chart is done.
    EXPECT_FALSE(statisticsBusy());
    EXPECT_TRUE(boxes.shown.empty());

    // A missing log: the error, no window, and the launcher closes.
    TfrmChartMain missing(clock, boxes);
    missing.show();
    missing.Edit1->setText(data.file("none.txt"));
    missing.showChart = [&](TfrmChart&) { ++shown; };
    missing.btOKClick();
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    // A prefix check, so any detail after the message is ignored.
    EXPECT_EQ(boxes.shown[0].text.rfind("The activity log file does not exist!", 0), 0u);
    EXPECT_FALSE(missing.isVisible());
    EXPECT_FALSE(statisticsBusy());
}

TEST_F(StatisticsWindowTest, OpeningAgainWhileOpenDoesNothing) {
    data.write("logfile.txt", checkLine("3", "anna", "Mon 12/7/2026 8:10 AM"));
    int launchers = 0, charts = 0;
    // Fires inside the launcher's modal loop, opened by the openStatistics call below.
    QTimer::singleShot(0, [&] {
        auto* launcher = qobject_cast<TfrmChartMain*>(QApplication::activeModalWidget());
        ASSERT_NE(launcher, nullptr);
        ++launchers;
        // From the tray meanwhile: nothing opens.
        openStatistics(nullptr, clock, boxes);
        EXPECT_EQ(QApplication::activeModalWidget(), launcher);
        launcher->showChart = [&](TfrmChart&) {
            ++charts;
            // A request while the chart is shown is ignored as well, so the chart count stays at
            // 1.
            openStatistics(nullptr, clock, boxes);
        };
        launcher->btOK->click();
    });
    openStatistics(nullptr, clock, boxes);
    EXPECT_EQ(launchers, 1);
    EXPECT_EQ(charts, 1);
    EXPECT_FALSE(statisticsBusy());
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

// Reuses the main window fixture, with its temporary settings, clock and recorded boxes.
class StatisticsFromMainWindowTest : public test::MainWindowFixture {};

TEST_F(StatisticsFromMainWindowTest, StatsButtonAndTrayItemOpenTheLauncher) {
    open();
    for (const QString& how : {QStringLiteral("button"), QStringLiteral("tray")}) {
        QString seen;
        // Reads the title of the modal launcher, then cancels it so the opening call returns.
        QTimer::singleShot(0, [&seen] {
            if (auto* launcher = qobject_cast<TfrmChartMain*>(QApplication::activeModalWidget())) {
                seen = launcher->windowTitle();
                launcher->btCancel->click();
            }
        });
        if (how == "button") {
            window->btStatsClick();
        } else {
            // Finds the tray menu's item by its text "Statistics" and triggers it.
            for (QAction* action : window->popTray->actions())
                if (action->text() == "Statistics")
                    action->trigger();
        }
        EXPECT_EQ(seen, "Activity Log Statistics for Veltrane") << how.toStdString();
    }
}

} // namespace
} // namespace veltrane
