#include "settings/mailboxaccounts.h"

#include "base/messageboxes.h"
#include "base/text.h"
#include "settings/generalsettings.h"
#include "settings/settingsstore.h"
#include "settings/textcipher.h"

#include <QDir>
#include <algorithm>
#include <cctype>

namespace veltrane {

namespace {

std::string serverName(int n) {
    return numberedName(keys::ServerPrefix, n);
}
std::string mailboxName(int n) {
    return numberedName(keys::MailboxPrefix, n);
}
std::string passwdName(int n) {
    return numberedName(keys::PasswdPrefix, n);
}

std::string securityName(int n) {
    return numberedName(keys::SecurityPrefix, n);
}
std::string loginName(int n) {
    return numberedName(keys::LoginPrefix, n);
}

std::string readAccountValue(const SettingsStore& store, const std::string& name) {
    return store.ReadString(keys::Server, name, keys::AccountFallback);
}

OAuth2Choices readOAuth2(const SettingsStore& store, int n) {
    return {readAccountValue(store, numberedName(keys::OAuth2ProviderPrefix, n)),
            readAccountValue(store, numberedName(keys::TokenCommandPrefix, n))};
}

// The plain password of mailbox n as stored; a text that is not enciphered throws an error that
// names the value and the store it sits in.
std::string decipherWith(TextCipher& cipher, const SettingsStore& store, int n) {
    const std::string stored = readAccountValue(store, passwdName(n));
    if (stored.empty())
        return {};
    cipher.setInput(stored);
    cipher.setAction(TextCipher::atDecryption);
    const Status status = cipher.Execute();
    if (!status.ok())
        throw CipherConversionError(status.error() + " (" + passwdName(n) + " in the settings file " +
                                    QDir::toNativeSeparators(store.location()).toStdString() + ")");
    return cipher.Output();
}

std::string encipherWith(TextCipher& cipher, const std::string& plain) {
    cipher.setInput(plain);
    cipher.setAction(TextCipher::atEncryption);
    (void)cipher.Execute(); // encryption cannot fail
    return cipher.Output();
}

// The keyring holds passwords only for mailboxes that have a name to file them under.
bool keyringNamed(const SecretOwner& owner) {
    return !owner.server.empty() && !owner.userName.empty();
}

// The password mailbox n's stored value gives, or failing that the keyring's for the stored owner.
SecretRead storedPassword(TextCipher& cipher, const SettingsStore& store, int n, SecretStore& secrets) {
    SecretRead result;
    result.secret = decipherWith(cipher, store, n);
    if (!result.secret.empty()) {
        result.outcome = SecretRead::Outcome::Found;
        return result;
    }
    const SecretOwner owner{n, readAccountValue(store, mailboxName(n)), readAccountValue(store, serverName(n))};
    if (!keyringNamed(owner)) {
        result.outcome = SecretRead::Outcome::NotFound;
        return result;
    }
    return secrets.read(owner, SecretKind::Password);
}

// What the stored value of an account's password becomes: empty once the keyring holds the password,
// its enciphered form while no keyring takes it. The keyring is written before the stored value
// changes, so that the password is always in one place or both. An entry under the mailbox's old
// name goes to stale, to be removed once the settings file that names the new one is written.
std::string keepPassword(const MailboxAccount& account, const SecretOwner& before, const SecretOwner& now,
                         TextCipher& cipher, SecretStore& secrets, std::vector<SecretOwner>& stale) {
    if (account.password.empty()) {
        // A mailbox taken out of use takes its password with it.
        if (keyringNamed(before) && now.server.empty() && now.userName.empty())
            stale.push_back(before);
        return {};
    }
    if (!secrets.write(now, SecretKind::Password, account.password).ok())
        return encipherWith(cipher, account.password);
    // An entry left under the old name would be found again if the mailbox took that name back.
    if (keyringNamed(before) && before != now)
        stale.push_back(before);
    return {};
}

// Stored words are matched without regard to case, as a hand-edited file may spell them.
bool sameWord(std::string_view a, std::string_view b) {
    return EqualsFolded(a, b);
}

AccountChoices readChoices(const SettingsStore& store, int n) {
    AccountChoices choices;
    choices.security = securityFromWord(readAccountValue(store, securityName(n)));
    choices.login = loginFromWord(readAccountValue(store, loginName(n))).value_or(LoginMethod::Automatic);
    return choices;
}

} // namespace

std::string_view securityWord(ConnectionSecurity security) {
    switch (security) {
    case ConnectionSecurity::Tls:
        return "TLS";
    case ConnectionSecurity::StartTls:
        return "STARTTLS";
    case ConnectionSecurity::None:
        break;
    }
    return "None";
}

std::optional<ConnectionSecurity> securityFromWord(std::string_view word) {
    for (ConnectionSecurity s : {ConnectionSecurity::Tls, ConnectionSecurity::StartTls, ConnectionSecurity::None})
        if (sameWord(word, securityWord(s)))
            return s;
    return std::nullopt;
}

std::string_view loginWord(LoginMethod method) {
    switch (method) {
    case LoginMethod::UserPass:
        return "USER";
    case LoginMethod::Apop:
        return "APOP";
    case LoginMethod::ScramSha256:
        return "scram-sha-256";
    case LoginMethod::ScramSha1:
        return "scram-sha-1";
    case LoginMethod::CramMd5:
        return "cram-md5";
    case LoginMethod::Plain:
        return "plain";
    case LoginMethod::XOAuth2:
        return "xoauth2";
    case LoginMethod::OAuthBearer:
        return "oauthbearer";
    case LoginMethod::Automatic:
        break;
    }
    return "Automatic";
}

std::optional<LoginMethod> loginFromWord(std::string_view word) {
    for (LoginMethod m : LoginMethods)
        if (sameWord(word, loginWord(m)))
            return m;
    return std::nullopt;
}

std::string_view loginCaption(LoginMethod method) {
    switch (method) {
    case LoginMethod::Automatic:
        return "Automatic";
    case LoginMethod::UserPass:
        return "USER/PASS";
    case LoginMethod::Apop:
        return "APOP";
    case LoginMethod::ScramSha256:
        return "SCRAM-SHA-256";
    case LoginMethod::ScramSha1:
        return "SCRAM-SHA-1";
    case LoginMethod::CramMd5:
        return "CRAM-MD5";
    case LoginMethod::Plain:
        return "PLAIN";
    case LoginMethod::XOAuth2:
        return "XOAUTH2";
    case LoginMethod::OAuthBearer:
        break;
    }
    return "OAUTHBEARER";
}

std::string MailboxAccounts::server(int n) const {
    return n >= 1 && n <= Count ? accounts_[static_cast<size_t>(n - 1)].server : std::string();
}

std::string MailboxAccounts::userName(int n) const {
    return n >= 1 && n <= Count ? accounts_[static_cast<size_t>(n - 1)].userName : std::string();
}

std::vector<int> MailboxAccounts::mailboxesInUse() const {
    std::vector<int> numbers;
    for (int n = 1; n <= Count; ++n)
        if (!account(n).server.empty())
            numbers.push_back(n);
    return numbers;
}

bool MailboxAccounts::OnlyOneMailbox() const {
    if (account(1).server.empty())
        return false;
    for (int n = 2; n <= Count; ++n)
        if (!account(n).server.empty())
            return false;
    return true;
}

Status readServerSettings(GeneralSettings& settings, MailboxAccounts& accounts, TextCipher& cipher,
                          SecretStore& secrets) {
    try {
        SettingsStore store;
        settings.logNaming = readLogNaming(store);
        accounts.which = store.read(keys::Which);
        if (accounts.which >= 1 && accounts.which <= MailboxAccounts::Count)
            accounts.selected = accounts.which;
        for (int n = 1; n <= MailboxAccounts::Count; ++n) {
            MailboxAccount& account = accounts.account(n);
            account.server = readAccountValue(store, serverName(n));
            account.userName = readAccountValue(store, mailboxName(n));
            accounts.choices(n) = readChoices(store, n);
            accounts.oauth2(n) = readOAuth2(store, n);
            if (SecretRead password = storedPassword(cipher, store, n, secrets); password.found())
                account.password = std::move(password.secret);
        }
        return store.close();
    } catch (const SettingsError& error) {
        return Status::failure(error.what());
    } catch (const CipherConversionError& error) {
        return Status::failure(error.what());
    }
}

std::string unreadablePasswordText(int n, const std::string& keyringReason) {
    return "The password of mailbox " + std::to_string(n) + " could not be read: it is not in the settings file, and " +
           keyringReason;
}

AccountsSaveResult saveServerSettings(const MailboxAccounts& accounts, TextCipher& cipher, SecretStore& secrets) {
    AccountsSaveResult result;
    std::vector<SecretOwner> stale;
    auto closeThenForget = [&stale, &secrets](SettingsStore& store) {
        Status closed = store.close();
        if (closed.ok())
            for (const SecretOwner& owner : stale)
                (void)secrets.remove(owner, SecretKind::Password);
        return closed;
    };
    SettingsStore store;
    store.write(keys::Which, accounts.selected);
    for (int n = 1; n <= MailboxAccounts::Count; ++n) {
        const MailboxAccount& account = accounts.account(n);
        const SecretOwner before{n, readAccountValue(store, mailboxName(n)), readAccountValue(store, serverName(n))};
        const SecretOwner now{n, account.userName, account.server};
        store.WriteString(keys::Server, serverName(n), account.server);
        store.WriteString(keys::Server, mailboxName(n), account.userName);
        store.WriteString(keys::Server, passwdName(n), keepPassword(account, before, now, cipher, secrets, stale));
        const AccountChoices& choices = accounts.choices(n);
        store.WriteString(keys::Server, securityName(n),
                          choices.security ? std::string(securityWord(*choices.security)) : std::string());
        store.WriteString(keys::Server, loginName(n), std::string(loginWord(choices.login)));
        const OAuth2Choices& oauth2 = accounts.oauth2(n);
        store.WriteString(keys::Server, numberedName(keys::OAuth2ProviderPrefix, n), oauth2.provider);
        store.WriteString(keys::Server, numberedName(keys::TokenCommandPrefix, n), oauth2.tokenCommand);
        std::string error;
        if (!account.server.empty() && account.userName.empty()) {
            error = "Mailbox " + std::to_string(n) + " has a server " + account.server + " but no mailbox";
            result.missing = AccountsSaveResult::Field::UserName;
        } else if (account.server.empty() && !account.userName.empty()) {
            error = "Mailbox " + std::to_string(n) + " " + account.userName + " has a blank server";
            result.missing = AccountsSaveResult::Field::Server;
        } else if (!account.server.empty() && !account.userName.empty() && account.password.empty() && !oauth2.used()) {
            error = "Mailbox " + std::to_string(n) + " - there is no password set";
            result.missing = AccountsSaveResult::Field::Password;
        }
        if (!error.empty()) {
            result.mailbox = n;
            // What was written up to this mailbox stays written.
            const Status closed = closeThenForget(store);
            result.status = closed.ok() ? Status::failure(error) : closed;
            return result;
        }
    }
    result.status = closeThenForget(store);
    return result;
}

Status readOAuth2Choices(int n, OAuth2Choices& choices) {
    choices = {};
    if (n < 1 || n > MailboxAccounts::Count)
        return Status::success();
    try {
        SettingsStore store;
        choices = readOAuth2(store, n);
        return store.close();
    } catch (const SettingsError& error) {
        return Status::failure(error.what());
    }
}

Status GetRemotePOPSettings(int n, Pop3ClientSettings& client, TextCipher& cipher, MessageBoxes& boxes,
                            AccountChoices* choices, SecretStore& secrets) {
    try {
        SettingsStore store;
        const std::string old = readAccountValue(store, passwdName(n));
        const std::string marker = store.read(keys::Version161);
        // Writing the marker again when it is set would change nothing but cost a rewrite of the
        // store before every check.
        if (marker != keys::CurrentCipherMark)
            store.write(keys::Version161, keys::CurrentCipherMark);
        if (marker == keys::CurrentCipherMark) {
            // All three or nothing: a password that cannot be deciphered must not leave the client
            // with this mailbox's server and another mailbox's password.
            Pop3ClientSettings loaded;
            loaded.server = readAccountValue(store, serverName(n));
            loaded.userName = readAccountValue(store, mailboxName(n));
            // A keyring that does not answer leaves the password empty, as a profile without one
            // always had it; the login then fails at the server.
            loaded.password = storedPassword(cipher, store, n, secrets).secret;
            if (choices)
                *choices = readChoices(store, n);
            client = std::move(loaded);
        } else if (!old.empty()) {
            // Passwords of an earlier cipher cannot be read back: the user types them again.
            boxes.warning(RetypePasswordsWarning);
            for (int m = 1; m <= MailboxAccounts::Count; ++m)
                store.WriteString(keys::Server, passwdName(m), "");
        }
        return store.close();
    } catch (const SettingsError& error) {
        return Status::failure(error.what());
    } catch (const CipherConversionError& error) {
        return Status::failure(error.what());
    }
}

} // namespace veltrane
