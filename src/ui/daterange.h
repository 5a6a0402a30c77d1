#pragma once

#include "activity/logdates.h"
#include "base/clock.h"

#include <QDialog>

class QDateEdit;
class QRadioButton;
class QSpinBox;
class QPushButton;

namespace veltrane {

// "Select Date Range": between two dates, during the previous N months, or during the previous N
// days. It keeps its choices while the statistics window that owns it stays open.
class TfrmSelectDateRange final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelectDateRange(const Clock& clock, QWidget* parent = nullptr);

    RangeMode mode() const;
    // The range of the checked mode, as computeStartEnd gives it.
    QDateTime start() const { return range_.start; }
    QDateTime end() const { return range_.end; }
    void computeStartEnd();

    QRadioButton* rbBetween;
    QDateEdit* dtStart;
    QDateEdit* dtEnd;
    QRadioButton* rbMonths;
    QSpinBox* edMonths;
    QRadioButton* rbDays;
    QSpinBox* edDays;
    QPushButton* btOK;
    QPushButton* btCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void modeChanged();
    void dtStartExit();

    const Clock& clock_;
    DateRange range_;
};

} // namespace veltrane
