#pragma once

#include "base/inifile.h"
#include "base/status.h"

#include <QString>
#include <string>
#include <vector>

namespace veltrane {

// Where a mailbox signs in with OAuth2 and exchanges its tokens.
struct OAuth2Provider {
    std::string name;
    std::string authorizationUrl;
    std::string tokenUrl;
    std::string scope; // separated by spaces
    std::string clientId;
    std::string clientSecret; // empty for a public client
    // Further query fields for the sign-in page, "name=value&name=value".
    std::string authorizationParameters;

    // Whether the entry can be used: a client id, and both URLs over https (plain http only to this
    // computer, where nothing travels the network), so the secret and the tokens never go in clear.
    Status usable() const;
};

// The provider entries: the shipped ones, with the user's file over them.
class OAuth2Providers {
public:
    // The shipped file, then oauth2-providers.ini in the data folder.
    static OAuth2Providers load();
    // Entries of base, each key of a section of overrides replacing the entry's own; sections of
    // overrides that name no entry of base are added after them.
    static OAuth2Providers parse(const IniFile& base, const IniFile& overrides);

    // Names compared without regard to case; null when there is none.
    const OAuth2Provider* find(const std::string& name) const;
    const std::vector<OAuth2Provider>& entries() const { return entries_; }

private:
    std::vector<OAuth2Provider> entries_;
};

// The name of the user's file in the data folder.
inline const QString OAuth2ProvidersFileName = QStringLiteral("oauth2-providers.ini");

} // namespace veltrane
