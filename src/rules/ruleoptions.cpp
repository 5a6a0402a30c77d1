#include "rules/ruleoptions.h"

#include "base/atomicfile.h"
#include "base/inifile.h"
#include "base/number.h"

#include <QDir>
#include <QFileInfo>

namespace veltrane {

namespace {
constexpr int MailboxCount = 12;
}

RuleOptions readRuleOptions(const QString& iniPath) {
    const IniFile ini = IniFile::load(iniPath);
    RuleOptions o;
    o.blacklistOn = ini.boolean("Known", "QMonitor", true);
    o.smallerOn = ini.boolean("Smaller", "QSmaller", false);
    o.smallerLimit = ini.integer("Smaller", "Num", 100);
    o.smallerDeletes = ini.boolean("Smaller", "Check", true);
    o.largerOn = ini.boolean("Larger", "QLarger", false);
    o.largerLimit = ini.integer("Larger", "Num", 20000);
    o.largerDeletes = ini.boolean("Larger", "Check", true);
    o.domainCheckOn = ini.boolean("Known", "Valid", true);
    o.domainCheckDeletes = ini.boolean("Known", "Question", false);
    o.unknownDomains = ini.value("Known", "Num").value_or("0");
    o.dmarcFailOn = ini.boolean("Authentication", "DmarcFail", false);
    for (int n = 1; n <= MailboxCount; ++n)
        if (auto id = ini.value("Authentication", "Provider" + std::to_string(n)); id && !id->empty())
            o.providerIds[n] = *id;
    return o;
}

Status writeRuleOptions(const QString& iniPath, const RuleOptions& o) {
    // The file's other sections and keys go back into it; a file that is there but cannot be read
    // would lose them, so it is left as it is.
    std::optional<std::string> bytes;
    if (QFileInfo::exists(iniPath) && !(bytes = readWholeFile(iniPath)))
        return Status::failure("Cannot read " + QDir::toNativeSeparators(iniPath).toStdString() +
                               "; it is left unchanged");
    IniFile ini = bytes ? IniFile::parse(*bytes) : IniFile();
    ini.setBoolean("Smaller", "QSmaller", o.smallerOn);
    ini.setInteger("Smaller", "Num", o.smallerLimit);
    ini.setBoolean("Smaller", "Check", o.smallerDeletes);
    ini.setBoolean("Larger", "QLarger", o.largerOn);
    ini.setInteger("Larger", "Num", o.largerLimit);
    ini.setBoolean("Larger", "Check", o.largerDeletes);
    ini.setBoolean("Known", "QMonitor", o.blacklistOn);
    ini.setBoolean("Known", "Valid", o.domainCheckOn);
    // "Question" holds true when the check mark (delete) is chosen, despite its name.
    ini.setBoolean("Known", "Question", o.domainCheckDeletes);
    ini.setValue("Known", "Num", o.unknownDomains);
    // The newer keys go in only once they say something, so a file of an earlier version is
    // written back the same while their features stay unused.
    if (o.dmarcFailOn || ini.value("Authentication", "DmarcFail"))
        ini.setBoolean("Authentication", "DmarcFail", o.dmarcFailOn);
    for (int n = 1; n <= MailboxCount; ++n) {
        const std::string key = "Provider" + std::to_string(n);
        const auto id = o.providerIds.find(n);
        // A mailbox without a provider writes no key, but one cleared since it was read empties it.
        if (id != o.providerIds.end() || ini.value("Authentication", key))
            ini.setValue("Authentication", key, id == o.providerIds.end() ? std::string() : id->second);
    }
    return ini.save(iniPath);
}

void bumpUnknown(RuleOptions& options) {
    options.unknownDomains = addToDecimalCount(options.unknownDomains, 1);
}

} // namespace veltrane
