#pragma once

#include "base/status.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace QKeychain {
class Job;
}

namespace veltrane {

// What a mailbox may keep in the desktop keyring besides nothing: its password, or the refresh
// token its sign-in gave.
enum class SecretKind { Password, RefreshToken };

// The mailbox a secret belongs to. The keyring finds the secret by all three and shows them in its
// label, so that a user browsing the keyring knows whose it is; a mailbox whose user or server
// changes keeps its secret under a new name.
struct SecretOwner {
    int mailbox = 0;
    std::string userName;
    std::string server;

    bool operator==(const SecretOwner&) const = default;
};

// What a read found.
struct SecretRead {
    enum class Outcome {
        Found,
        NotFound,   // the keyring answered and holds nothing under that name
        Unavailable // no keyring answered: no D-Bus session, no Secret Service, locked, refused, silent
    };
    Outcome outcome = Outcome::Unavailable;
    std::string secret; // when found
    std::string reason; // when unavailable: what the keyring said, for the user

    bool found() const { return outcome == Outcome::Found; }
    bool unavailable() const { return outcome == Outcome::Unavailable; }
};

// Secrets kept per mailbox and kind. Each call waits for the keyring's answer.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual SecretRead read(const SecretOwner& owner, SecretKind kind) = 0;
    // Replaces what the keyring held under that name.
    virtual Status write(const SecretOwner& owner, SecretKind kind, const std::string& secret) = 0;
    // Removing what is not there succeeds.
    virtual Status remove(const SecretOwner& owner, SecretKind kind) = 0;
};

// The Secret Service keyring of the desktop session (GNOME Keyring, KWallet) through QtKeychain.
// Its answers come through the event loop, which runs meanwhile without user input; a keyring
// that has not answered within the time-out counts as unavailable, and after one such silence
// this store stops asking for the rest of the run, so that one hung keyring costs one wait.
class DesktopKeyring final : public SecretStore {
public:
    static constexpr std::chrono::milliseconds DefaultTimeout{20000};

    explicit DesktopKeyring(std::chrono::milliseconds timeout = DefaultTimeout) : timeout_(timeout) {}

    SecretRead read(const SecretOwner& owner, SecretKind kind) override;
    Status write(const SecretOwner& owner, SecretKind kind, const std::string& secret) override;
    Status remove(const SecretOwner& owner, SecretKind kind) override;

    // The keyring of the program's run, shared by the windows and the checker.
    static DesktopKeyring& instance();

private:
    // Runs the job to its end; the reason when no answer came.
    std::optional<std::string> run(std::unique_ptr<QKeychain::Job>& job);

    std::chrono::milliseconds timeout_;
    std::string silence_; // set once the keyring has not answered in time
};

// The name of one secret in the keyring, also its label there: "Veltrane: mailbox 3 password for
// alice on pop.example.com".
inline constexpr const char* SecretService = "Veltrane";
std::string secretName(const SecretOwner& owner, SecretKind kind);

// One line for the settings window: where passwords saved now are kept. Asks the keyring whether it
// answers.
std::string passwordPlaceText(SecretStore& secrets);

} // namespace veltrane
