#pragma once

#include "rules/ruleoptions.h"

#include <QCheckBox>
#include <QTableWidget>
#include <QWidget>

namespace veltrane {

class BlocklistsBox;
class MailboxAccountsView;

// The spam settings page "Authentication & blocklists": the starter rule on the provider's DMARC
// verdict, per mailbox the provider whose Authentication-Results header is trusted, and the DNS
// blocklists the sending host is looked up in. Its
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
    // The DNS blocklists, below the provider's verdicts.
    BlocklistsBox* blocklists;

private:
    RuleOptions& options_;
    const MailboxAccountsView& accounts_;
    bool showing_ = false;
};

} // namespace veltrane
