/*
 * Builds the Authentication & blocklists page: one group holds an explanation, the DMARC check box
 * and a two-column table of mailboxes and provider ids, and a BlocklistsBox follows. Its controls
 * write into the shared RuleOptions the moment they change, through the handlers set up in the
 * constructor. showOptions does the opposite, filling the controls from the options; it raises
 * showing_ while it works, so the signals its own changes set off are not written back.
 */
#include "ui/authpage.h"

#include "rules/mailboxes.h"
#include "ui/blocklistsbox.h"
#include "ui/help.h"
#include "ui/uitext.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

namespace veltrane {

namespace {

// Column 0 holds the read-only mailbox text; column 1 holds the editable provider id and, under
// Qt::UserRole, the mailbox number.
constexpr int MailboxColumn = 0;
constexpr int ProviderColumn = 1;

// A word-wrapped label without a parent; it takes the parent of the layout it is added to.
QLabel* wrappedText(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

} // namespace

AuthBlocklistsPage::AuthBlocklistsPage(RuleOptions& options, const MailboxAccountsView& accounts, QWidget* parent)
    : QWidget(parent), options_(options), accounts_(accounts) {
    setObjectName("pageAuthentication");
    setHelpContext(this, 110);
    auto* layout = new QVBoxLayout(this);

    auto* verdicts = new QGroupBox(QStringLiteral("Your provider's verdicts"));
    auto* box = new QVBoxLayout(verdicts);
    box->addWidget(wrappedText(QStringLiteral(
        "Your provider checks every message it receives (SPF, DKIM, DMARC) and writes the results in an "
        "Authentication-Results header. Only the topmost such header with your provider's name is believed: a "
        "sender can write one too, but only further down.")));
    cbDmarcFail = new QCheckBox(QStringLiteral("Mark messages that &fail your provider's DMARC check with a "
                                               "question mark"));
    cbDmarcFail->setObjectName("cbDmarcFail");
    box->addWidget(cbDmarcFail);
    box->addWidget(wrappedText(QStringLiteral("Your provider's name in that header, for each mailbox (left empty, it "
                                              "is learned from the mail at the next check):")));
    gridProviders = new QTableWidget(0, 2);
    gridProviders->setObjectName("gridProviders");
    gridProviders->setHorizontalHeaderLabels({QStringLiteral("Mailbox"), QStringLiteral("Provider (authserv-id)")});
    gridProviders->verticalHeader()->hide();
    gridProviders->horizontalHeader()->setStretchLastSection(true);
    gridProviders->setColumnWidth(MailboxColumn, 260);
    gridProviders->setSelectionMode(QAbstractItemView::SingleSelection);
    // Any edit trigger starts editing; the mailbox cells are kept out of it by the flags set in
    // showOptions.
    gridProviders->setEditTriggers(QAbstractItemView::AllEditTriggers);
    gridProviders->setMaximumHeight(110);
    box->addWidget(gridProviders);
    layout->addWidget(verdicts);

    blocklists = new BlocklistsBox;
    layout->addWidget(blocklists);
    layout->addStretch(1);

    connect(cbDmarcFail, &QCheckBox::toggled, this, [this](bool on) {
        if (!showing_)
            options_.dmarcFailOn = on;
    });
    // Only provider cells edited by the user count. The id is trimmed, and an empty one removes
    // the mailbox's entry rather than storing an empty id.
    connect(gridProviders, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (showing_ || item->column() != ProviderColumn)
            return;
        const int mailbox = item->data(Qt::UserRole).toInt();
        const std::string id = typedText(item->text().trimmed());
        if (id.empty())
            options_.providerIds.erase(mailbox);
        else
            options_.providerIds[mailbox] = id;
    });
    // The box's changed signal copies its whole state into the options.
    connect(blocklists, &BlocklistsBox::changed, this, [this] {
        if (!showing_)
            blocklists->store(options_);
    });
    showOptions();
}

void AuthBlocklistsPage::showOptions() {
    showing_ = true;
    cbDmarcFail->setChecked(options_.dmarcFailOn);
    gridProviders->setRowCount(0);
    // Mailboxes run from 1 to Count. A mailbox gets a row only when it has a server or already has
    // a provider id, so an id kept for a mailbox with no server still shows.
    for (int n = 1; n <= MailboxAccountsView::Count; ++n) {
        const auto id = options_.providerIds.find(n);
        if (accounts_.server(n).empty() && id == options_.providerIds.end())
            continue;
        const int row = gridProviders->rowCount();
        gridProviders->insertRow(row);
        auto* mailbox = new QTableWidgetItem(
            QStringLiteral("%1) %2 - %3").arg(n).arg(shownText(accounts_.userName(n)), shownText(accounts_.server(n))));
        // Enabled but neither selectable nor editable.
        mailbox->setFlags(Qt::ItemIsEnabled);
        gridProviders->setItem(row, MailboxColumn, mailbox);
        auto* provider = new QTableWidgetItem(id == options_.providerIds.end() ? QString() : shownText(id->second));
        // The row's mailbox number, which the itemChanged handler reads back.
        provider->setData(Qt::UserRole, n);
        gridProviders->setItem(row, ProviderColumn, provider);
    }
    gridProviders->resizeRowsToContents();
    // Loading the box can toggle its radio buttons and emit changed, which showing_ keeps from
    // being stored again.
    blocklists->load(options_);
    showing_ = false;
}

} // namespace veltrane
