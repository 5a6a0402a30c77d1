// The ini reader: every lookup a caller makes, the numbers and flags, and the rule options read
// from such a file.
#include "base/inifile.h"
#include "fuzzsupport.h"
#include "rules/ruleoptions.h"

VELTRANE_FUZZ_SETUP()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace veltrane;
    const std::string bytes(fuzz::text(data, size));
    const IniFile ini = IniFile::parse(bytes);
    for (const std::string& section : ini.sectionNames()) {
        (void)ini.value(section, "Num");
        (void)ini.integer(section, "Num", -1);
        (void)ini.boolean(section, "QMonitor", true);
    }
    for (const std::string& line : fuzz::lines(bytes))
        (void)parseIniInteger(line);
    (void)ini.text();

    const RuleOptions options = readRuleOptions(fuzz::scratchFile(QStringLiteral("veltrane.ini"), bytes));
    RuleOptions bumped = options;
    bumpUnknown(bumped);
    return 0;
}
