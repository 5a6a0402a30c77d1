#pragma once

#include <QString>

namespace veltrane {

struct GeneralSettings;
class MailboxAccounts;
struct RuleBook;

// Writes general-<page>.png for every page of the general settings window, mailsearch.png and
// filesearch.png into the folder. False when a picture could not be written.
bool saveGeneralWindows(const QString& folder, RuleBook& rules, GeneralSettings& settings, MailboxAccounts& accounts);

} // namespace veltrane
