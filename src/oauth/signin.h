#pragma once

#include "base/status.h"
#include "oauth/providers.h"
#include "oauth/tokenrequest.h"

#include <QUrl>
#include <chrono>
#include <functional>

namespace veltrane {

// Shows the user the provider's sign-in page; the window opens the desktop's browser, a test fetches
// the page itself.
using BrowserOpener = std::function<void(const QUrl& url)>;

inline constexpr std::chrono::milliseconds SignInTimeout{std::chrono::minutes(5)};

// The authorization-code sign-in with PKCE (S256): the browser is sent to the provider, which sends
// it back to a listener on this computer's loopback address (RFC 8252) with a code that is then
// exchanged for the tokens. Waits, running the event loop, until the tokens arrive, the provider
// refuses or the time is up.
Status signIn(const OAuth2Provider& provider, const BrowserOpener& openBrowser, OAuth2Tokens& tokens,
              std::chrono::milliseconds timeout = SignInTimeout);

} // namespace veltrane
