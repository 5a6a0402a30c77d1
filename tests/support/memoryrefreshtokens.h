#pragma once

#include "oauth/accesstoken.h"

#include <map>
#include <string>

namespace veltrane::test {

// Refresh tokens kept in memory by mailbox, in place of the desktop keyring; a test can make it
// refuse writes as a locked keyring does.
class MemoryRefreshTokens : public RefreshTokenStore {
public:
    Status readRefreshToken(int mailbox, std::string& token) override {
        token = tokens[mailbox];
        return Status::success();
    }
    Status writeRefreshToken(int mailbox, const std::string& token) override {
        if (refuseWrites)
            return Status::failure("the keyring is locked");
        tokens[mailbox] = token;
        return Status::success();
    }

    std::map<int, std::string> tokens;
    bool refuseWrites = false;
};

} // namespace veltrane::test
