#pragma once

#include "base/status.h"

#include <chrono>
#include <string>

namespace veltrane {

inline constexpr std::chrono::milliseconds TokenCommandTimeout{30000};

// Runs a mailbox's token command through /bin/sh -c (so quoting, pipes and $HOME work as the user
// writes them in a terminal) and takes the first line of its output, trimmed, as the access token.
// A command that fails, prints nothing or outlives the timeout (it is then killed) gives an error
// that names the command and what it wrote to stderr.
Status runTokenCommand(const std::string& command, std::string& accessToken,
                       std::chrono::milliseconds timeout = TokenCommandTimeout);

} // namespace veltrane
