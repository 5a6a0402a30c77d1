#pragma once

#include "base/status.h"
#include "oauth/providers.h"

#include <string>

namespace veltrane {

// What a mailbox that logs in with OAuth2 has in its settings.
struct OAuth2Account {
    int mailbox = 0; // whose refresh token, in the store
    // The provider entry's name; used when there is no token command.
    std::string provider;
    // When set, its output is the access token and the provider is not asked.
    std::string tokenCommand;
};

// Where the refresh tokens of the mailboxes are kept (the desktop keyring). Reading a mailbox that
// has none gives success and an empty token.
class RefreshTokenStore {
public:
    virtual ~RefreshTokenStore() = default;
    virtual Status readRefreshToken(int mailbox, std::string& token) = 0;
    virtual Status writeRefreshToken(int mailbox, const std::string& token) = 0;
};

// The access token to log in with, for the checks of the window and of veltrane-check alike: from
// the token command, else one fetched before still valid for a minute, else a new one from the
// provider with the stored refresh token (a new refresh token the provider hands out replaces the
// stored one). Never opens a browser: when there is no refresh token or the provider refuses it,
// the error says to sign in again from the window.
Status obtainAccessToken(const OAuth2Account& account, RefreshTokenStore& store, std::string& accessToken);
// The same with these provider entries in place of the shipped ones and the user's.
Status obtainAccessToken(const OAuth2Account& account, const OAuth2Providers& providers, RefreshTokenStore& store,
                         std::string& accessToken);

// Forgets the access tokens kept in memory, as a new start of the program would.
void forgetAccessTokens();

} // namespace veltrane
