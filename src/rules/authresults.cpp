/*
 * Reads Authentication-Results fields from a message's header lines. authResultsHeaders joins each
 * field with its continuation lines and hands the value to parseAuthResults. That function splits
 * the value into statements, with comments and quoting removed, and takes the authserv-id from the
 * first statement and method=result pairs from the rest. trustedAuthResults picks the first field
 * whose id matches, methodResult condenses one method's verdicts, and parseAuthCondition reads
 * rule text with the same verdict parser.
 */
#include "rules/authresults.h"

#include "base/text.h"

#include <algorithm>

namespace veltrane {

namespace {

constexpr std::string_view FieldName = "Authentication-Results:";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The value with comments replaced by a space, cut at the semicolons that stand outside quoted
// strings.
std::vector<std::string> statements(std::string_view value) {
    // Starts with one empty part, so front() exists even for an empty value.
    std::vector<std::string> parts(1);
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Inside quotes, a backslash keeps the next character literally; inside a comment, both
        // are dropped; elsewhere, a backslash is ordinary text.
        if (c == '\\' && (quoted || depth > 0)) {
            if (quoted && i + 1 < value.size())
                parts.back() += value[i + 1];
            ++i;
            continue;
        }
        if (depth > 0) {
            // Nesting is counted, so "(a (b) c)" goes 1, 2, 1, 0, and only the final close adds
            // the space; "pass(ok)smtp" becomes "pass smtp".
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            if (depth == 0)
                parts.back() += ' ';
            continue;
        }
        if (quoted) {
            // Quote marks are dropped, and a semicolon inside quotes does not split the value.
            if (c == '"')
                quoted = false;
            else
                parts.back() += c;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '(')
            depth = 1;
        else if (c == ';')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// "dkim / 1 = pass header.d=x" -> dkim, pass.
std::optional<AuthVerdict> parseVerdict(std::string_view text) {
    text = trimmed(text);
    // Only the first '=' separates method from result, so "spf=pass smtp.mailfrom=a" gives spf and
    // pass.
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    std::string_view method = trimmed(text.substr(0, equals));
    method = trimmed(method.substr(0, method.find('/')));
    std::string_view rest = trimmed(text.substr(equals + 1));
    const auto end = std::find_if(rest.begin(), rest.end(), isSpace);
    const std::string_view result = rest.substr(0, static_cast<size_t>(end - rest.begin()));
    // A method with a space or a dot is rejected, so "header.d=x" on its own gives nothing.
    if (method.empty() || result.empty() || method.find_first_of(" \t.") != std::string_view::npos)
        return std::nullopt;
    return AuthVerdict{LowerCase(method), LowerCase(result)};
}

} // namespace

std::optional<AuthResults> parseAuthResults(std::string_view value) {
    const std::vector<std::string> parts = statements(value);
    // The first statement is the authserv-id, possibly followed by a version number.
    std::string_view head = trimmed(parts.front());
    // For " host1 1; spf=pass; dkim=fail" the id is host1, the version 1 is ignored, and the
    // verdicts are spf pass and dkim fail.
    const auto end = std::find_if(head.begin(), head.end(), isSpace);
    const std::string_view id = head.substr(0, static_cast<size_t>(end - head.begin()));
    // A header without an id ("spf=pass ...", as some servers write it) names no one to trust.
    if (id.empty() || id.find('=') != std::string_view::npos)
        return std::nullopt;
    AuthResults header;
    header.authservId = std::string(id);
    for (size_t i = 1; i < parts.size(); ++i)
        if (auto verdict = parseVerdict(parts[i]))
            header.verdicts.push_back(std::move(*verdict));
    return header;
}

std::vector<AuthResults> authResultsHeaders(const HeaderLines& lines) {
    std::vector<AuthResults> found;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!StartsWithFolded(lines[i], FieldName))
            continue;
        std::string whole = lines[i];
        // Continuation lines are those that start with a space or tab; each is trimmed and joined
        // with one space.
        for (size_t next = i + 1;
             next < lines.size() && !lines[next].empty() && (lines[next][0] == ' ' || lines[next][0] == '\t'); ++next)
            whole += " " + std::string(trimmed(lines[next]));
        // A field without a usable id is left out; a kept field carries the joined line as its
        // text.
        if (auto header = parseAuthResults(std::string_view(whole).substr(FieldName.size()))) {
            header->text = std::move(whole);
            found.push_back(std::move(*header));
        }
    }
    return found;
}

std::optional<AuthResults> trustedAuthResults(const HeaderLines& lines, std::string_view providerId) {
    providerId = trimmed(providerId);
    if (providerId.empty())
        return std::nullopt;
    for (AuthResults& header : authResultsHeaders(lines))
        if (EqualsFolded(header.authservId, providerId))
            return std::move(header);
    return std::nullopt;
}

std::string methodResult(const AuthResults& header, std::string_view method) {
    std::string first;
    // A pass among several verdicts of the method wins, so dkim=fail followed by dkim=pass gives
    // pass; otherwise the first result is returned, or an empty one when the method is absent.
    // Methods are stored in lower case, so method must be lower case too.
    for (const AuthVerdict& verdict : header.verdicts) {
        if (verdict.method != method)
            continue;
        if (verdict.result == "pass")
            return verdict.result;
        if (first.empty())
            first = verdict.result;
    }
    return first;
}

std::optional<AuthCondition> parseAuthCondition(std::string_view text) {
    // Rule text uses the header's verdict syntax, so "DKIM=Pass" becomes dkim and pass.
    const auto verdict = parseVerdict(text);
    if (!verdict)
        return std::nullopt;
    return AuthCondition{verdict->method, verdict->result};
}

const std::vector<std::string_view>& authMethods() {
    static const std::vector<std::string_view> methods{"spf", "dkim", "dmarc"};
    return methods;
}

const std::vector<std::string_view>& authResultNames() {
    static const std::vector<std::string_view> results{"fail",      "softfail",  "none",   "neutral",
                                                       "temperror", "permerror", "policy", "pass"};
    return results;
}

} // namespace veltrane
