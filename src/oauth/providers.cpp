/*
 * Builds the OAuth2 provider entries from the INI file shipped as a Qt resource and the user's
 * file in the data folder, and checks entries before use. load reads both and passes them to
 * parse, which lays the user's keys over the shipped sections; find looks an entry up by name
 * ignoring case.
 */
#include "oauth/providers.h"

#include "base/datafolder.h"
#include "base/text.h"

#include <QFile>
#include <QUrl>

// Q_INIT_RESOURCE may not be used inside a namespace; calling it registers the oauth2 resource so
// the path in load resolves.
static void initOAuthResources() {
    Q_INIT_RESOURCE(oauth2);
}

namespace veltrane {

namespace {

bool sameName(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

Status checkUrl(const std::string& provider, const char* what, const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (text.empty() || !url.isValid() || url.host().isEmpty())
        return Status::failure("The OAuth2 provider " + provider + " has no valid " + what + ".");
    const QString host = url.host();
    const bool loopback = host == "127.0.0.1" || host == "::1" || host.compare("localhost", Qt::CaseInsensitive) == 0;
    if (url.scheme() == "https" || (url.scheme() == "http" && loopback))
        return Status::success();
    return Status::failure("The " + std::string(what) + " of the OAuth2 provider " + provider + " (" + text +
                           ") is not https: tokens would travel unencrypted.");
}

void apply(const IniFile& ini, const std::string& section, OAuth2Provider& entry) {
    const std::pair<const char*, std::string OAuth2Provider::*> keys[] = {
        {"AuthorizationUrl", &OAuth2Provider::authorizationUrl},
        {"TokenUrl", &OAuth2Provider::tokenUrl},
        {"Scope", &OAuth2Provider::scope},
        {"ClientId", &OAuth2Provider::clientId},
        {"ClientSecret", &OAuth2Provider::clientSecret},
        {"AuthorizationParameters", &OAuth2Provider::authorizationParameters},
    };
    // A key the section lacks leaves its member untouched, so an override section changes only the
    // keys it names.
    for (const auto& [key, member] : keys)
        if (auto value = ini.value(section, key))
            entry.*member = trimText(*value);
}

} // namespace

Status OAuth2Provider::usable() const {
    if (clientId.empty())
        return Status::failure("The OAuth2 provider " + name +
                               " has no client id: register an application with the provider and put its ClientId "
                               "in oauth2-providers.ini in the data folder.");
    if (Status s = checkUrl(name, "authorization URL", authorizationUrl); !s.ok())
        return s;
    return checkUrl(name, "token URL", tokenUrl);
}

OAuth2Providers OAuth2Providers::load() {
    initOAuthResources();
    QFile shipped(QStringLiteral(":/veltrane/oauth2-providers.ini"));
    // A missing resource gives an empty base, which leaves only the user's entries.
    const IniFile base =
        shipped.open(QIODevice::ReadOnly) ? IniFile::parse(shipped.readAll().toStdString()) : IniFile();
    return parse(base, IniFile::load(dataFile(OAuth2ProvidersFileName)));
}

OAuth2Providers OAuth2Providers::parse(const IniFile& base, const IniFile& overrides) {
    OAuth2Providers providers;
    // A later base section whose name matches an earlier one ignoring case is skipped; override
    // sections are matched the same way, and a new entry keeps the override's spelling.
    for (const std::string& name : base.sectionNames()) {
        if (providers.find(name))
            continue;
        OAuth2Provider entry;
        entry.name = name;
        apply(base, name, entry);
        providers.entries_.push_back(std::move(entry));
    }
    for (const std::string& name : overrides.sectionNames()) {
        auto it = std::find_if(providers.entries_.begin(), providers.entries_.end(),
                               [&](const OAuth2Provider& p) { return sameName(p.name, name); });
        if (it == providers.entries_.end()) {
            providers.entries_.push_back(OAuth2Provider{});
            it = providers.entries_.end() - 1;
            it->name = name;
        }
        apply(overrides, name, *it);
    }
    return providers;
}

// The pointer is into entries_, which only parse fills, so it stays valid while this object lives.
const OAuth2Provider* OAuth2Providers::find(const std::string& name) const {
    for (const OAuth2Provider& entry : entries_)
        if (sameName(entry.name, name))
            return &entry;
    return nullptr;
}

} // namespace veltrane
