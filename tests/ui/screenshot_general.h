#pragma once

#include <QString>

namespace veltrane {

struct GeneralSettings;
class MailboxAccounts;
struct RuleBook;

// Writes general-<page>.png for every page of the general settings window, mailsearch.png,
// filesearch.png and the About box (about.png, about-bust.png, about-busted.png) into the folder. False when a picture
// could not be written.
bool saveGeneralWindows(const QString& folder, RuleBook& rules, GeneralSettings& settings, MailboxAccounts& accounts);

} // namespace veltrane
