/*
 * Helpers the fuzz targets share: setUp pins the default locale and makes a scratch folder, parts
 * and lines cut an input into views or owned lines, scratchFile writes bytes to a named file in
 * that folder, and roundTripFailed reports where two texts first differ and aborts. setUp must run
 * before scratchFolder or scratchFile, which reach the folder through the pointer it fills.
 */
#include "fuzzsupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace veltrane::fuzz {

namespace {

// Null until setUp fills it; the exit handler resets it, which deletes the folder.
std::unique_ptr<QTemporaryDir>& scratch() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

// Bytes shown in a report: printable ASCII as it is, the rest escaped.
std::string shown(const std::string& bytes) {
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so each backslash in a report begins an escape; an LF
        // shows as \x0A.
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}

} // namespace

void setUp() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Shared memory when there is some: the targets that read files write one per input.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    scratch() = std::make_unique<QTemporaryDir>(base + QStringLiteral("/veltrane-fuzz-XXXXXX"));
    // Removed at a normal exit; a crash leaves it for the report's reader.
    std::atexit([] { scratch().reset(); });
}

std::vector<std::string_view> parts(std::string_view input, size_t count) {
    std::vector<std::string_view> out;
    size_t start = 0;
    size_t lineStart = 0;
    // Stops after count-1 separators, so later "%%" lines stay in the last part. Example:
    // "a\n%%\nb" with count 2 gives "a\n", keeping the LF before the separator, and "b".
    while (out.size() + 1 < count && lineStart < input.size()) {
        const size_t end = input.find('\n', lineStart);
        const size_t lineEnd = end == std::string_view::npos ? input.size() : end;
        std::string_view line = input.substr(lineStart, lineEnd - lineStart);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const size_t next = end == std::string_view::npos ? input.size() : end + 1;
        if (line == "%%") {
            out.push_back(input.substr(start, lineStart - start));
            start = next;
        }
        lineStart = next;
    }
    // resize pads with empty views when fewer separators were found; with count 0 it leaves
    // nothing.
    out.push_back(input.substr(std::min(start, input.size())));
    out.resize(count);
    return out;
}

std::vector<std::string> lines(std::string_view input) {
    std::vector<std::string> out;
    // A final LF adds no empty line: "a\n" gives one line, "a\n\nb" three; an empty input gives
    // none.
    while (!input.empty()) {
        const size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        out.emplace_back(line);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    }
    return out;
}

QString scratchFolder() {
    return scratch()->path();
}

QString scratchFile(const QString& name, std::string_view bytes) {
    const QString path = scratchFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        std::fprintf(stderr, "cannot write the scratch file %s\n", qPrintable(path));
        std::abort();
    }
    return path;
}

void roundTripFailed(const char* what, const std::string& expected, const std::string& actual) {
    // Long texts are shown around their first difference.
    constexpr size_t Context = 200;
    size_t first = 0;
    while (first < expected.size() && first < actual.size() && expected[first] == actual[first])
        ++first;
    // Example: a first difference at byte 1000 shows bytes 800 to 1199 of each text, with "..."
    // marking text cut off before or after.
    const size_t from = first > Context ? first - Context : 0;
    auto around = [from](const std::string& text) {
        return (from > 0 ? "..." : "") + shown(text.substr(std::min(from, text.size()), 2 * Context)) +
               (text.size() > from + 2 * Context ? "..." : "");
    };
    std::fprintf(stderr, "Round trip differs: %s (first difference at byte %zu)\n  expected: %s\n  actual:   %s\n",
                 what, first, around(expected).c_str(), around(actual).c_str());
    std::abort();
}

} // namespace veltrane::fuzz
