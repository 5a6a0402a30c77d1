// Ini files written and read back. An ini read from the input writes a text that reads as the
// same sections and values; the rule options written into such a file (as every save does) read
// back as written, and every other key of the file keeps its value.
#include "base/inifile.h"
#include "base/text.h"
#include "fuzzsupport.h"
#include "rules/ruleoptions.h"

#include <fuzzer/FuzzedDataProvider.h>

// Splits the input in two: the first part is read as an ini text, written and read again, and must
// give the same section names, the same written text and the same value for every key a plain line
// scan of the input finds. The second part picks rule options, which are written into a scratch
// file holding the first part and must read back equal. Every key of that file outside the option
// keys must also keep its value. Any mismatch goes to fuzz::roundTripFailed with the expected and
// the seen text.
VELTRANE_FUZZ_SETUP()

namespace {

using namespace veltrane;

// Brackets each name so that a failure report tells {"a","b"} ("[a][b]") apart from {"ab"}
// ("[ab]").
std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts)
        out += "[" + text + "]";
    return out;
}

// Compares with ASCII letter case ignored: a to z move up by 32, so "num" and "NUM" both become
// "NUM"; other bytes compare as they are.
bool sameName(std::string a, std::string b) {
    for (std::string* s : {&a, &b})
        for (char& c : *s)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 32);
    return a == b;
}

// The (section, key) pairs that saving the options may rewrite, matched with case ignored; the
// last check leaves these out.
bool isOptionKey(const std::string& section, const std::string& key) {
    static const std::pair<const char*, const char*> keys[] = {
        {"Smaller", "QSmaller"}, {"Smaller", "Num"},    {"Smaller", "Check"}, {"Larger", "QLarger"}, {"Larger", "Num"},
        {"Larger", "Check"},     {"Known", "QMonitor"}, {"Known", "Valid"},   {"Known", "Question"}, {"Known", "Num"}};
    for (const auto& [s, k] : keys)
        if (sameName(section, s) && sameName(key, k))
            return true;
    return false;
}

// Every (section, key) the text names, as a reader of ini files sees them.
std::vector<std::pair<std::string, std::string>> keysOf(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> keys;
    std::string section;
    for (const std::string& line : fuzz::lines(text)) {
        const std::string t = trimText(line);
        // A trimmed line in brackets sets the section; "[]" gives an empty section, and keys under
        // it are skipped like keys before any section.
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            section = trimText(t.substr(1, t.size() - 2));
            continue;
        }
        // The key is the text before the first '=', trimmed; lines starting with ';' are skipped,
        // and a key named twice is listed twice.
        const size_t eq = line.find('=');
        if (eq != std::string::npos && !t.empty() && t.front() != ';' && !section.empty())
            keys.emplace_back(section, trimText(line.substr(0, eq)));
    }
    return keys;
}

RuleOptions optionsFrom(FuzzedDataProvider& input) {
    RuleOptions o;
    o.smallerOn = input.ConsumeBool();
    o.smallerLimit = input.ConsumeIntegral<long long>();
    o.smallerDeletes = input.ConsumeBool();
    o.largerOn = input.ConsumeBool();
    o.largerLimit = input.ConsumeIntegral<long long>();
    o.largerDeletes = input.ConsumeBool();
    o.blacklistOn = input.ConsumeBool();
    o.domainCheckOn = input.ConsumeBool();
    o.domainCheckDeletes = input.ConsumeBool();
    // Shifting right by one keeps the value at most 9223372036854775807, the largest long long.
    o.unknownDomains = std::to_string(input.ConsumeIntegral<unsigned long long>() >> 1);
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> part = fuzz::parts(fuzz::text(data, size), 2);
    const std::string existing(part[0]);

    // Read, written, read again: the same sections and values.
    const IniFile first = IniFile::parse(existing);
    // Reading first.text() and writing it again must give the same text, so one write already
    // reaches the settled form.
    const IniFile second = IniFile::parse(first.text());
    if (first.sectionNames() != second.sectionNames())
        fuzz::roundTripFailed("the sections of an ini written and read", joined(first.sectionNames()),
                              joined(second.sectionNames()));
    if (second.text() != first.text())
        fuzz::roundTripFailed("an ini written twice", first.text(), second.text());
    // Keys come from the raw input, so a key either parse drops is still compared; two missing
    // values count as equal.
    for (const auto& [section, key] : keysOf(existing))
        if (first.value(section, key) != second.value(section, key))
            fuzz::roundTripFailed(("the value of " + section + "/" + key).c_str(),
                                  first.value(section, key).value_or("(none)"),
                                  second.value(section, key).value_or("(none)"));

    // The options saved into that file.
    FuzzedDataProvider input(reinterpret_cast<const uint8_t*>(part[1].data()), part[1].size());
    const RuleOptions options = optionsFrom(input);
    // The options are written into a file that already holds the input's sections and keys.
    const QString path = fuzz::scratchFile(QStringLiteral("veltrane.ini"), existing);
    if (const Status status = writeRuleOptions(path, options); !status.ok())
        fuzz::roundTripFailed("the options written", "no error", status.error());
    const RuleOptions readBack = readRuleOptions(path);
    // On a mismatch the whole saved file is reported next to the read-back domain count.
    if (!(readBack == options))
        fuzz::roundTripFailed("the options written and read", IniFile::load(path).text(),
                              readBack.unknownDomains + " unknown domains");
    const IniFile saved = IniFile::load(path);
    // Saved values are compared with the first parse of the input, not with its raw text.
    for (const auto& [section, key] : keysOf(existing))
        if (!isOptionKey(section, key) && first.value(section, key) != saved.value(section, key))
            fuzz::roundTripFailed(("the value of " + section + "/" + key + " after the options were saved").c_str(),
                                  first.value(section, key).value_or("(none)"),
                                  saved.value(section, key).value_or("(none)"));
    return 0;
}
