#pragma once

#include "base/clock.h"
#include "base/messageboxes.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace veltrane {

class TfrmChart;

// Whether a statistics launcher or window is open or being built: while it is, every request to
// open the statistics is ignored.
bool statisticsBusy();

// The statistics launcher, shown modally and freed, unless the statistics are open already.
void openStatistics(QWidget* parent, const Clock& clock, MessageBoxes& boxes);

// "Activity Log Statistics for Veltrane": the user picks the activity log; OK reads it into the
// statistics window, with a progress bar, and shows that window.
class TfrmChartMain final : public QDialog {
    Q_OBJECT
public:
    TfrmChartMain(const Clock& clock, MessageBoxes& boxes, QWidget* parent = nullptr);
    ~TfrmChartMain() override;

    void btBrowseClick();
    void btOKClick();

    // The open-file dialog and the modal showing of the statistics window; tests put in their own.
    std::function<QString(const QString& folder)> askLogFile;
    std::function<void(TfrmChart&)> showChart;

    QLabel* lblHeading;
    QLabel* lblPrompt;
    QLineEdit* Edit1;
    QToolButton* btBrowse;
    QProgressBar* progBar;
    QPushButton* btOK;
    QPushButton* btCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    const Clock& clock_;
    MessageBoxes& boxes_;
};

} // namespace veltrane
