#pragma once

#include "base/status.h"
#include "rules/rulelist.h"
#include "rules/ruleoptions.h"

#include <QString>
#include <vector>

namespace veltrane {

// The user's rules: four ordered lists and the options beside them, loaded once at start and
// read in place by the classification.
struct RuleBook {
    RuleList subject{RuleListKind::Subject};
    RuleList header{RuleListKind::Header};
    RuleList sender{RuleListKind::Sender};
    RuleList exceptions{RuleListKind::Exception};
    RuleOptions options;
    // The files whose content is not in memory because the last reading stopped on them or before
    // them. Saving leaves them alone: writing the lists in their place would lose their rules.
    std::vector<QString> unread;
};

namespace RuleFile {
inline const QString Subject = QStringLiteral("subj.lst");
inline const QString Header = QStringLiteral("header.lst");
inline const QString Sender = QStringLiteral("from.lst");
inline const QString Exceptions = QStringLiteral("except.lst");
inline const QString Options = QStringLiteral("veltrane.ini");
} // namespace RuleFile

// Reads the four lists and then the options from the folder. The first failure ends the
// reading: what comes after it keeps its previous content, and the failure's text is returned
// for the caller to show.
Status readSettings(RuleBook& book, const QString& folder);

// Writes the four lists and the options. A file that cannot be written keeps its previous
// content, and so does one the last reading did not get to. The first file that could not be
// written is the failure returned, else the first one left unread; `writeFailed` tells which.
Status Savesettings(const RuleBook& book, const QString& folder, bool* writeFailed = nullptr);

} // namespace veltrane
