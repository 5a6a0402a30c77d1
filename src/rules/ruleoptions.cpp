#include "rules/ruleoptions.h"

#include "base/atomicfile.h"
#include "base/inifile.h"
#include "base/number.h"
#include "base/text.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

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
    // The zones, separated by spaces; one that is no DNS name, or one given twice, is dropped.
    const std::string zones = ini.value("Blocklists", "Zones").value_or("");
    std::string word;
    for (size_t i = 0; i <= zones.size(); ++i) {
        if (i < zones.size() && zones[i] != ' ' && zones[i] != '\t' && zones[i] != ',') {
            word += zones[i];
            continue;
        }
        const std::string zone = blocklistZone(word);
        word.clear();
        if (!zone.empty() &&
            std::find(o.blocklistZones.begin(), o.blocklistZones.end(), zone) == o.blocklistZones.end())
            o.blocklistZones.push_back(zone);
    }
    o.blocklistDeletes = ini.boolean("Blocklists", "Delete", false);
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
    std::string zones;
    for (const std::string& zone : o.blocklistZones)
        zones += (zones.empty() ? "" : " ") + zone;
    // A file that never had blocklists stays as it was.
    if (!zones.empty() || o.blocklistDeletes || ini.value("Blocklists", "Zones")) {
        ini.setValue("Blocklists", "Zones", zones);
        ini.setBoolean("Blocklists", "Delete", o.blocklistDeletes);
    }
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

std::string blocklistZone(const std::string& text) {
    size_t start = 0, end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t' || text[start] == '.'))
        ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '.'))
        --end;
    std::string zone = text.substr(start, end - start);
    if (zone.empty() || zone.size() > 200)
        return {};
    for (char& c : zone) {
        c = LowerChar(c);
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_'))
            return {};
    }
    if (zone.find("..") != std::string::npos)
        return {};
    return zone;
}

void bumpUnknown(RuleOptions& options) {
    options.unknownDomains = addToDecimalCount(options.unknownDomains, 1);
}

} // namespace veltrane
