// The statistics windows for the screenshot tool: the launcher, every page of the statistics
// window over a sample log of two months, the line charts at their greatest depth
// (stats-*-deep.png), the bar chart and the pie in a larger window (stats-*-large.png), the hints
// panel and the date range dialog (stats-*.png).

#include "base/messageboxes.h"
#include "samplelog.h"
#include "support/tempfolder.h"
#include "ui/chartit.h"
#include "ui/chartmain.h"
#include "ui/daterange.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <iostream>

namespace veltrane {

namespace {

bool saveGrab(QWidget& widget, const QString& path) {
    // Long enough for the charts' animations to end.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 700)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const bool ok = widget.grab().save(path);
    std::cerr << (ok ? "wrote " : "could not write ") << path.toStdString() << "\n";
    return ok;
}

} // namespace

bool saveStatisticsWindows(const Clock& clock, MessageBoxes& boxes, const QString& folder) {
    const QString log = QDir(folder).filePath(QStringLiteral("stats-sample-log.txt"));
    {
        QFile file(log);
        const std::string text = test::sampleActivityLog(clock.now().date(), 60);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), static_cast<qint64>(text.size())) < 0)
            return false;
    }
    bool ok = true;
    TfrmChartMain launcher(clock, boxes);
    launcher.show();
    launcher.Edit1->setText(log);
    ok = saveGrab(launcher, folder + "/stats-launcher.png") && ok;
    launcher.showChart = [&](TfrmChart& chart) {
        chart.show();
        const char* const pages[] = {"weekday", "hours", "days", "pie", "domains", "spammers", "traffic", "deleted"};
        for (int i = 0; i < chart.PageControl1->count(); ++i) {
            chart.PageControl1->setCurrentIndex(i);
            ok = saveGrab(chart, folder + "/stats-" + pages[i] + ".png") && ok;
        }
        // The line charts with the depth their scroll bars allow at most, and the window larger.
        chart.sbTime->setValue(chart.sbTime->maximum());
        chart.sbDayDay->setValue(chart.sbDayDay->maximum());
        chart.PageControl1->setCurrentIndex(1);
        ok = saveGrab(chart, folder + "/stats-hours-deep.png") && ok;
        chart.PageControl1->setCurrentIndex(2);
        ok = saveGrab(chart, folder + "/stats-days-deep.png") && ok;
        chart.sbTime->setValue(5);
        chart.sbDayDay->setValue(5);
        chart.resize(1000, 640);
        for (int i : {0, 3}) {
            chart.PageControl1->setCurrentIndex(i);
            ok = saveGrab(chart, folder + "/stats-" + pages[i] + "-large.png") && ok;
        }
        chart.resize(647, 430);
        chart.PageControl1->setCurrentIndex(1);
        chart.btHintClick();
        ok = saveGrab(chart, folder + "/stats-hints.png") && ok;
        chart.dateRange->show();
        ok = saveGrab(*chart.dateRange, folder + "/stats-daterange.png") && ok;
        chart.dateRange->hide();
        chart.hide();
    };
    launcher.btOKClick();
    return ok;
}

} // namespace veltrane
