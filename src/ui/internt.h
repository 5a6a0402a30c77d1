#pragma once

#include "rules/ruleanswers.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <optional>

namespace veltrane {

// The country picker: the Internet suffixes of the countries, one to block mail from.
class TfrmInternet final : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInternet(QWidget* parent = nullptr);

    // Shows the picker; the country picked with OK or a double click, nothing after Cancel.
    static std::optional<CountryPick> choose(QWidget* parent);
    std::optional<CountryPick> picked() const { return picked_; }

    QTreeWidget* lbCountries;
    QLabel* lblNote;
    QPushButton* btOK;
    QPushButton* btCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fill();
    void pick();

    std::optional<CountryPick> picked_;
};

} // namespace veltrane
