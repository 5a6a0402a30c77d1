#pragma once

#include "rules/ruleoptions.h"

#include <QCheckBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace veltrane {

class MailboxAccountsView;

// The spam settings page "Authentication & blocklists": the starter rule on the provider's DMARC
// verdict and, per mailbox, the provider whose Authentication-Results header is trusted. Its
// controls edit the options directly, as every page of the window does.
class AuthBlocklistsPage final : public QWidget {
    Q_OBJECT
public:
    AuthBlocklistsPage(RuleOptions& options, const MailboxAccountsView& accounts, QWidget* parent = nullptr);

    // The options into the controls (after reading the rules again).
    void showOptions();

    QCheckBox* cbDmarcFail;
    // One row per configured mailbox: the mailbox, and its provider's authserv-id (editable).
    QTableWidget* gridProviders;
    // Where the DNS blocklist settings go, below the provider's verdicts.
    QVBoxLayout* blocklistsPlace;

private:
    RuleOptions& options_;
    const MailboxAccountsView& accounts_;
    bool showing_ = false;
};

} // namespace veltrane
