/*
 * Reads, edits and writes an ini text kept as a list of sections, each a list of lines, where the
 * first section is always the unnamed part before any heading. parse keeps every line of the
 * input: key=value lines get a trimmed key and value beside the line as read, other lines only the
 * line as read. Lookups and edits go through findSection, which takes the first section whose name
 * matches without case, and then the first matching key in it. text() rebuilds the file from these
 * lines, and save hands that text to writeFileAtomically.
 */
#include "base/inifile.h"

#include "base/atomicfile.h"
#include "base/number.h"
#include "base/text.h"

namespace veltrane {

namespace {

bool sameName(const std::string& a, const std::string& b) {
    return EqualsFolded(a, b);
}

} // namespace

std::optional<long long> parseIniInteger(const std::string& input) {
    return parseWindowsInteger(trimText(input));
}

std::vector<std::string> IniFile::sectionNames() const {
    std::vector<std::string> names;
    for (size_t i = 0; i < sections_.size(); ++i)
        if (i > 0 || !sections_[i].name.empty()) // a file's first part holds the lines before any heading
            names.push_back(sections_[i].name);
    return names;
}

IniFile IniFile::load(const QString& path) {
    auto bytes = readWholeFile(path);
    return bytes ? parse(*bytes) : IniFile();
}

IniFile IniFile::parse(const std::string& text) {
    IniFile ini;
    ini.sections_.push_back(Section{});
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Moving past the LF means a text that ends in LF adds no empty last line, since the loop
        // stops when start reaches the end.
        start = end + 1;

        const std::string t = trimText(line);
        // A heading needs at least "[]"; "[ Mail ]" gives the name "Mail", while "[]" gives an
        // empty name that findSection never matches but text() still writes back.
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            ini.sections_.push_back(Section{trimText(t.substr(1, t.size() - 2)), {}});
            continue;
        }
        const size_t eq = line.find('=');
        // A line beginning with ';' is a comment even when it holds '=' ("; a=b"). "=5" gets an
        // empty key, so lookups and text() treat it like any other unknown line.
        if (eq != std::string::npos && !t.empty() && t.front() != ';') {
            ini.sections_.back().lines.push_back(
                Line{line, trimText(line.substr(0, eq)), trimText(line.substr(eq + 1))});
        } else {
            ini.sections_.back().lines.push_back(Line{line, {}, {}});
        }
    }
    return ini;
}

IniFile::Section* IniFile::findSection(const std::string& name) {
    // Empty names are skipped, so neither the leading part nor a "[]" section can be found; with
    // two sections of the same name, only the first is read or changed.
    for (auto& s : sections_)
        if (!s.name.empty() && sameName(s.name, name))
            return &s;
    return nullptr;
}

const IniFile::Section* IniFile::findSection(const std::string& name) const {
    // The const overload reuses the search; nothing is modified through the cast.
    return const_cast<IniFile*>(this)->findSection(name);
}

std::optional<std::string> IniFile::value(const std::string& section, const std::string& key) const {
    const Section* s = findSection(section);
    if (!s)
        return std::nullopt;
    for (const auto& line : s->lines)
        if (!line.key.empty() && sameName(line.key, key))
            return line.value;
    return std::nullopt;
}

long long IniFile::integer(const std::string& section, const std::string& key, long long fallback) const {
    auto text = value(section, key);
    if (!text)
        return fallback;
    // A value that is present but not a number also gives the fallback: "abc" gives the fallback,
    // "0x10" gives 16.
    return parseIniInteger(*text).value_or(fallback);
}

bool IniFile::boolean(const std::string& section, const std::string& key, bool fallback) const {
    // Any nonzero integer is true ("2", "-1"); a text that is not a number, such as "yes", gives
    // the fallback.
    return integer(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::setValue(const std::string& section, const std::string& key, const std::string& value) {
    Section* s = findSection(section);
    // A missing section is added at the end of the file, with the name as the caller spelled it.
    if (!s) {
        sections_.push_back(Section{section, {}});
        s = &sections_.back();
    }
    for (auto& line : s->lines) {
        if (!line.key.empty() && sameName(line.key, key)) {
            // Clearing the line as read makes text() write it as key=value; an unchanged value
            // keeps its original spacing.
            if (line.value != value)
                line.raw.clear(); // written anew
            line.value = value;
            return;
        }
    }
    // New keys go after the section's last key, ahead of any blank lines that separate sections.
    auto at = s->lines.end();
    // With lines "A=1", "", "" the new key goes right after "A=1", keeping the blank lines before
    // the next heading.
    while (at != s->lines.begin() && std::prev(at)->key.empty() && trimText(std::prev(at)->raw).empty())
        --at;
    s->lines.insert(at, Line{{}, key, value});
}

void IniFile::setInteger(const std::string& section, const std::string& key, long long value) {
    setValue(section, key, std::to_string(value));
}

void IniFile::setBoolean(const std::string& section, const std::string& key, bool value) {
    setValue(section, key, value ? "1" : "0");
}

std::string IniFile::text() const {
    std::string out;
    for (size_t i = 0; i < sections_.size(); ++i) {
        const Section& s = sections_[i];
        // Only the lines before the first heading go without one; a heading whose name is empty
        // still ends the section before it.
        if (i > 0 || !s.name.empty())
            out += "[" + s.name + "]\r\n";
        for (const auto& line : s.lines)
            out += (line.key.empty() || !line.raw.empty() ? line.raw : line.key + "=" + line.value) + "\r\n";
    }
    return out;
}

Status IniFile::save(const QString& path) const {
    return writeFileAtomically(path, text());
}

} // namespace veltrane
