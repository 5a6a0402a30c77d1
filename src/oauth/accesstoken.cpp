#include "oauth/accesstoken.h"

#include "oauth/tokencommand.h"
#include "oauth/tokenrequest.h"

#include <QDateTime>
#include <map>

namespace veltrane {

namespace {

struct KeptToken {
    std::string accessToken;
    QDateTime expires;
};

// Access tokens fetched in this run, by provider and the refresh token they came from: a new
// sign-in (another refresh token) or another provider never meets an old access token.
std::map<std::string, KeptToken>& keptTokens() {
    static std::map<std::string, KeptToken> kept;
    return kept;
}

// A token that would expire during the login is not worth sending.
constexpr qint64 ExpiryMarginSeconds = 60;

std::string signInAgain(const std::string& provider) {
    return " Sign in again with " + provider + " from the mailbox's settings in the window.";
}

} // namespace

Status obtainAccessToken(const OAuth2Account& account, RefreshTokenStore& store, std::string& accessToken) {
    return obtainAccessToken(account, OAuth2Providers::load(), store, accessToken);
}

Status obtainAccessToken(const OAuth2Account& account, const OAuth2Providers& providers, RefreshTokenStore& store,
                         std::string& accessToken) {
    if (!account.tokenCommand.empty())
        return runTokenCommand(account.tokenCommand, accessToken);

    const OAuth2Provider* provider = providers.find(account.provider);
    if (!provider)
        return Status::failure("There is no OAuth2 provider named \"" + account.provider +
                               "\": choose one in the mailbox's settings.");
    std::string refreshToken;
    if (Status s = store.readRefreshToken(account.mailbox, refreshToken); !s.ok())
        return Status::failure("Cannot read the stored sign-in of the mailbox: " + s.error());
    if (refreshToken.empty())
        return Status::failure("The mailbox has not been signed in with " + provider->name + " yet." +
                               signInAgain(provider->name));

    const std::string key = provider->name + '\n' + refreshToken;
    const auto kept = keptTokens().find(key);
    if (kept != keptTokens().end() &&
        QDateTime::currentDateTimeUtc().secsTo(kept->second.expires) > ExpiryMarginSeconds) {
        accessToken = kept->second.accessToken;
        return Status::success();
    }
    if (kept != keptTokens().end())
        keptTokens().erase(kept);

    OAuth2Tokens tokens;
    bool refused = false;
    if (Status s = refreshAccessToken(*provider, refreshToken, tokens, TokenRequestTimeout, &refused); !s.ok())
        return refused ? Status::failure(s.error() + signInAgain(provider->name)) : s;
    std::string current = refreshToken;
    if (!tokens.refreshToken.empty() && tokens.refreshToken != refreshToken) {
        // The provider may already have retired the old one: losing the new one would lose the sign-in.
        if (Status s = store.writeRefreshToken(account.mailbox, tokens.refreshToken); !s.ok())
            return Status::failure("Cannot keep the renewed sign-in of the mailbox: " + s.error());
        current = tokens.refreshToken;
    }
    // A token without a stated lifetime is fetched anew each time rather than trusted for ever.
    if (tokens.expires.isValid())
        keptTokens()[provider->name + '\n' + current] = KeptToken{tokens.accessToken, tokens.expires};
    accessToken = tokens.accessToken;
    return Status::success();
}

void forgetAccessTokens() {
    keptTokens().clear();
}

} // namespace veltrane
