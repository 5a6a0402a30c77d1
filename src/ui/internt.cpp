/*
 * Builds the country picker: a two-column list of suffixes and country names filled from
 * countryTable(), each row keeping its raw table entry as user data. The list is refilled every
 * time the dialog shows. OK or a double click runs pick(), which parses the stored entry again
 * with pickCountry into picked_ and accepts. choose() wraps the whole exchange: it runs the dialog
 * and returns the pick, or nothing when the dialog is not accepted.
 */
#include "ui/internt.h"

#include "ui/help.h"
#include "ui/uitext.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>

namespace veltrane {

TfrmInternet::TfrmInternet(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("frmInternet");
    setWindowTitle(QStringLiteral("Internet WWW Country Suffixes"));
    installHelp(this, help::SpamSettings);
    setModal(true);
    // A fixed size is what window managers read as "no maximise" for a dialog; the list scrolls.
    setFixedSize(390, 424);
    auto* layout = new QVBoxLayout(this);
    lbCountries = new QTreeWidget;
    lbCountries->setColumnCount(2);
    lbCountries->setHeaderLabels({QStringLiteral("Abbreviation"), QStringLiteral("Country")});
    // Headings cannot be clicked, so the list keeps the table's order.
    lbCountries->header()->setSectionsClickable(false);
    lbCountries->setRootIsDecorated(false);
    lbCountries->setUniformRowHeights(true);
    lbCountries->setAllColumnsShowFocus(true);
    lbCountries->setColumnWidth(0, 90);
    // Tab leaves the list rather than stepping through its cells.
    lbCountries->setTabKeyNavigation(false);
    layout->addWidget(lbCountries, 1);
    lblNote = new QLabel(
        QStringLiteral("You may block e-mail from a particular country by selecting one from the list above."));
    lblNote->setWordWrap(true);
    layout->addWidget(lblNote);
    // Cancel keeps 15 pixels from the right edge, OK stands 5 pixels to its left, whatever the size.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(5);
    // The layout already keeps its own right margin, so only the rest of the 15 pixels is added
    // here: with a margin of 11, this adds 4.
    buttons->setContentsMargins(0, 0, 15 - layout->contentsMargins().right(), 0);
    buttons->addStretch(1);
    btOK = new QPushButton(QStringLiteral("OK"));
    // Enter picks the current country.
    btOK->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Cancel"));
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);
    connect(btOK, &QPushButton::clicked, this, &TfrmInternet::pick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(lbCountries, &QTreeWidget::itemDoubleClicked, this, &TfrmInternet::pick);
    fill();
}

void TfrmInternet::fill() {
    lbCountries->clear();
    for (std::string_view row : countryTable()) {
        const CountryPick country = pickCountry(row);
        auto* item =
            new QTreeWidgetItem(lbCountries, {shownText(country.suffix.substr(1)), shownText(country.country)});
        // The raw entry is kept so that pick() rebuilds the same CountryPick that fill() showed.
        item->setData(0, Qt::UserRole, shownText(row));
    }
}

void TfrmInternet::showEvent(QShowEvent* event) {
    fill(); // refilled each time the picker shows
    // Focus on the list, so the arrow keys choose a country at once.
    lbCountries->setFocus();
    QDialog::showEvent(event);
}

void TfrmInternet::pick() {
    const QTreeWidgetItem* item = lbCountries->currentItem();
    if (!item || !item->isSelected())
        return; // nothing picked yet: the picker stays open
    // picked_ is set only here, right before accept(), so it stays empty after Cancel.
    picked_ = pickCountry(typedText(item->data(0, Qt::UserRole).toString()));
    accept();
}

std::optional<CountryPick> TfrmInternet::choose(QWidget* parent) {
    TfrmInternet picker(parent);
    if (picker.exec() != QDialog::Accepted)
        return std::nullopt;
    // Gives back what pick() stored; the picker is destroyed on return.
    return picker.picked();
}

} // namespace veltrane
