/*
 * Opens the statistics launcher at most once at a time and turns its OK click into a filled
 * statistics window. openStatistics refuses while either file-scope flag is set and raises
 * launcherOpen for the launcher's modal run. btOKClick raises chartBusy while it reads the chosen
 * log into a TfrmChart, computes the grids, readings and pie, and hands the window to showChart.
 * showEvent fills in the log file name from the settings before the dialog appears. FlagScope
 * clears each flag however its scope ends, exceptions included.
 */
#include "ui/chartmain.h"

#include "base/datafolder.h"
#include "settings/settingsstore.h"
#include "ui/chartit.h"
#include "ui/help.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltrane {

namespace {

bool launcherOpen = false; // a launcher is shown
bool chartBusy = false;    // a statistics window is being built or shown

// Clears a flag however the scope is left.
struct FlagScope {
    // The flag is raised on construction and set back to false on destruction.
    explicit FlagScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = false; }
    // Copying is deleted, so no second object can clear the same flag when it is destroyed.
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
    bool& flag_;
};

} // namespace

bool statisticsBusy() {
    return launcherOpen || chartBusy;
}

void openStatistics(QWidget* parent, const Clock& clock, MessageBoxes& boxes) {
    if (statisticsBusy())
        return;
    // launcherOpen stays raised for the whole modal run of the launcher, across the statistics
    // window shown from it.
    const FlagScope open(launcherOpen);
    // The launcher lives on the stack, so it is freed as soon as exec returns.
    TfrmChartMain launcher(clock, boxes, parent);
    launcher.exec();
}

TfrmChartMain::TfrmChartMain(const Clock& clock, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), clock_(clock), boxes_(boxes) {
    setWindowTitle(QStringLiteral("Activity Log Statistics for Veltrane"));
    installHelp(this, help::Contents, boxes);
    setModal(true);

    lblHeading = new QLabel(QStringLiteral("Veltrane Activity Statistics"));
    QFont font = lblHeading->font();
    font.setBold(true);
    // The heading is 1.6 times the default size; for example, a 9 point font becomes 14.4 points.
    font.setPointSizeF(font.pointSizeF() * 1.6);
    lblHeading->setFont(font);
    auto* shadow = new QGraphicsDropShadowEffect(lblHeading);
    shadow->setColor(QColor(128, 128, 0));
    shadow->setOffset(2, 2);
    shadow->setBlurRadius(0);
    lblHeading->setGraphicsEffect(shadow);

    lblPrompt = new QLabel(QStringLiteral("&Open existing activity log:"));
    Edit1 = new QLineEdit;
    Edit1->setMinimumWidth(320);
    lblPrompt->setBuddy(Edit1);
    btBrowse = new QToolButton;
    btBrowse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btBrowse->setToolTip(QStringLiteral("Location of Veltrane activity log file"));
    progBar = new QProgressBar;
    // The bar runs from 0 to 1000, so each step is a tenth of a percent of the file read.
    progBar->setRange(0, 1000);
    progBar->setTextVisible(false);
    progBar->hide();
    btOK = new QPushButton(QStringLiteral("OK"));
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"));

    auto* file = new QHBoxLayout;
    file->addWidget(Edit1, 1);
    file->addWidget(btBrowse);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblHeading, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    layout->addWidget(lblPrompt);
    layout->addLayout(file);
    layout->addWidget(progBar);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    // The window keeps the size of its layout, so showing or hiding the progress bar resizes it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btBrowse, &QToolButton::clicked, this, [this] { btBrowseClick(); });
    connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The default asks with a file dialog that starts in the given folder.
    askLogFile = [this](const QString& folder) {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Location of Veltrane activity log file"), folder,
                                            QStringLiteral("Activity log files (*.txt);;All files (*)"));
    };
    // exec blocks until the statistics window is closed.
    showChart = [](TfrmChart& chart) { chart.exec(); };
}

TfrmChartMain::~TfrmChartMain() = default;

void TfrmChartMain::showEvent(QShowEvent* event) {
    QString name;
    try {
        // A missing or unreadable setting is swallowed and falls back to the default name below.
        name = QString::fromStdString(SettingsStore().read(keys::LogFile));
    } catch (const SettingsError&) {
    }
    // What the general settings window shows for an empty name.
    if (name.trimmed().isEmpty())
        name = dataFile(QStringLiteral("logfile.txt"));
    Edit1->setText(name);
    QDialog::showEvent(event);
    // The window is centred on the primary screen's available area after the base show has run.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmChartMain::btBrowseClick() {
    // The dialog starts in the folder of the current name; with no askLogFile the result is empty
    // and the text is left alone.
    const QString chosen = askLogFile ? askLogFile(QFileInfo(Edit1->text()).absolutePath()) : QString();
    if (!chosen.isEmpty())
        Edit1->setText(chosen);
}

void TfrmChartMain::btOKClick() {
    // A second request is ignored while a statistics window is being built or shown.
    if (chartBusy)
        return;
    const FlagScope busy(chartBusy);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The controls rest while the file is read; the window still paints its progress.
    for (QWidget* w : std::initializer_list<QWidget*>{Edit1, btBrowse, btOK, btCancel})
        w->setEnabled(false);
    progBar->setValue(0);
    progBar->show();
    {
        // The chart's parent is the launcher's parent, not the hidden launcher; the block ends the
        // chart before the controls come back.
        TfrmChart chart(clock_, boxes_, parentWidget());
        const Status read = chart.stats().readInLogFile(Edit1->text(), [this](qint64 position, qint64 maximum) {
            // The product is formed in qint64 before dividing; for example, 250 of 1000 bytes
            // gives 250, and a maximum of 0 shows a full bar.
            progBar->setValue(maximum > 0 ? static_cast<int>(position * 1000 / maximum) : 1000);
            // Paint events still run so the bar moves, while clicks and keys wait until the read
            // ends.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        });
        if (read.ok()) {
            chart.stats().fillInGrids();
            chart.stats().PlotReadings();
            chart.stats().RecomputePie();
            chart.showStatistics();
            // The cursor is restored on both paths before anything modal appears.
            QApplication::restoreOverrideCursor();
            hide();
            showChart(chart);
        } else {
            QApplication::restoreOverrideCursor();
            boxes_.error(read.error());
        }
    }
    for (QWidget* w : std::initializer_list<QWidget*>{Edit1, btBrowse, btOK, btCancel})
        w->setEnabled(true);
    progBar->hide();
    // The launcher closes even after a failed read, so openStatistics returns and frees it.
    accept();
}

} // namespace veltrane
