#pragma once

#include "oauth/accesstoken.h"
#include "settings/secretstore.h"

#include <functional>
#include <string>
#include <utility>

namespace veltrane {

// The refresh tokens of the mailboxes, kept in the desktop keyring beside their passwords, each
// under the user and server the mailbox has when the token is read or written (`ownerOf`).
class KeyringRefreshTokens final : public RefreshTokenStore {
public:
    using OwnerOf = std::function<SecretOwner(int mailbox)>;
    KeyringRefreshTokens(SecretStore& secrets, OwnerOf ownerOf) : secrets_(secrets), ownerOf_(std::move(ownerOf)) {}

    Status readRefreshToken(int mailbox, std::string& token) override {
        SecretRead read = secrets_.read(ownerOf_(mailbox), SecretKind::RefreshToken);
        if (read.unavailable())
            return Status::failure("The sign-in of mailbox " + std::to_string(mailbox) +
                                   " is kept in the desktop keyring, which cannot be reached: " + read.reason);
        token = read.found() ? std::move(read.secret) : std::string();
        return Status::success();
    }
    Status writeRefreshToken(int mailbox, const std::string& token) override {
        return secrets_.write(ownerOf_(mailbox), SecretKind::RefreshToken, token);
    }

private:
    SecretStore& secrets_;
    OwnerOf ownerOf_;
};

} // namespace veltrane
