/*
 * Start-up housekeeping: removeStaleTemporaryFiles passes the rule lists, the known list,
 * pop3servers.txt, the path KnownListImagePath gives and the settings location to
 * removeStaleSaveFiles. tidyDataFolderAtStart tightens the data folder and cleans up EML files. It
 * then removes the half-written kept copies of deleted mail, before expiring kept copies by the
 * settings' keepDeletedDays.
 */
#include "mail/stalefiles.h"

#include "base/atomicfile.h"
#include "base/datafolder.h"
#include "mail/deletedmail.h"
#include "mail/mainmodel.h"
#include "rules/blacklist.h"
#include "rules/rulebook.h"
#include "settings/settingsstore.h"

namespace veltrane {

void removeStaleTemporaryFiles() {
    for (const QString& name : {RuleFile::Subject, RuleFile::Header, RuleFile::Sender, RuleFile::Exceptions,
                                RuleFile::Options, KnownListFile, QStringLiteral("pop3servers.txt")})
        removeStaleSaveFiles(dataFile(name));
    removeStaleSaveFiles(KnownListImagePath(dataFile(KnownListFile)));
    removeStaleSaveFiles(settingsLocation());
}

void tidyDataFolderAtStart(const GeneralSettings& settings, const QDateTime& now) {
    tightenDataFolder(dataFolder());
    MainModel::CleanUpEMLFiles();
    const DeletedMailFolder copies(DeletedMailFolder::defaultFolder());
    copies.removeUnfinishedWrites();
    copies.expire(now, settings.keepDeletedDays);
}

} // namespace veltrane
