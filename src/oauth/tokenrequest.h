#pragma once

#include "base/status.h"
#include "oauth/providers.h"

#include <QDateTime>
#include <chrono>
#include <string>

namespace veltrane {

struct OAuth2Tokens {
    std::string accessToken;
    // Empty when the provider kept the refresh token it had given before.
    std::string refreshToken;
    // When the access token stops working (UTC); invalid when the provider did not say.
    QDateTime expires;
};

inline constexpr std::chrono::milliseconds TokenRequestTimeout{30000};

// Exchanges a refresh token for a new access token at the provider's token endpoint (the
// refresh_token grant). A refusal carries the provider's own error and description, and sets refused
// (a failure to reach the provider does not: trying later may work, a new sign-in would not help).
Status refreshAccessToken(const OAuth2Provider& provider, const std::string& refreshToken, OAuth2Tokens& tokens,
                          std::chrono::milliseconds timeout = TokenRequestTimeout, bool* refused = nullptr);

} // namespace veltrane
