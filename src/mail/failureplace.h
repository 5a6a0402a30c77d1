#pragma once

#include <string>

namespace veltrane {

// A failure's text followed by where it happened, so that a user with several mailboxes knows
// which one to look at: "Connection refused by mail.example.com:110 (mailbox 2, anna)". The text
// itself comes first, unchanged. A cancellation is the user's own doing and is left as it is. A
// server's refusal with a response code that says when to come back (the mailbox is locked by
// another session, logins come too often, a passing fault) gets a line that says so.
// nextLoginAt: when the server will take the next login, as the user reads times, if known.
std::string failureWithPlace(const std::string& text, const std::string& server, int defaultPort,
                             const std::string& userName, int mailbox, const std::string& nextLoginAt = {});

} // namespace veltrane
