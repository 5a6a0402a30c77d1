/*
 * Tests saving and reading the POP3 mailbox accounts, numbered 1 to 12, through the settings
 * store. A MailboxAccounts copy is written with saveServerSettings and read back with
 * readServerSettings, and GetRemotePOPSettings loads a single mailbox into a Pop3ClientSettings.
 * Each test runs inside a TempConfigHome, so it starts from a fresh settings file. The fixture
 * helpers open, write and close their own store, so each value is in the file before the code
 * under test reads it. Passwords pass through a TextCipher keyed with PasswordKey, and the
 * Version161 key marks a store whose passwords are current cipher text. RecordingMessageBoxes
 * captures any box a load shows.
 */
#include "settings/generalsettings.h"
#include "settings/mailboxaccounts.h"
#include "settings/recordingmessageboxes.h"
#include "settings/settingsstore.h"
#include "settings/tempconfighome.h"
#include "settings/textcipher.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

class MailboxAccountsTest : public ::testing::Test {
protected:
    // Reads one Server key through a fresh store. The fallback "<missing>" tells a key that is
    // absent from one stored as empty text, which some checks below rely on.
    std::string stored(const std::string& name) { return SettingsStore().ReadString("Server", name, "<missing>"); }
    // Writes one Server key and closes the store at once, so the value is in the file before the
    // next step. If the close returns an error Status, the test fails.
    void put(const std::string& name, const std::string& text) {
        SettingsStore s;
        s.WriteString("Server", name, text);
        ASSERT_TRUE(s.close().ok());
    }
    // Produces cipher text as a save stores it. The third argument true enciphers; the test below
    // passes false to turn stored text back into the password.
    std::string enciphered(const std::string& password) { return TextCipher::CipherText(password, PasswordKey, true); }
    // Accounts 1 to 12 stored as "pop<n>.example", "user<n>", "pw<n>" with the marker set.
    void storeTwelve() {
        SettingsStore s;
        // The marker is written with the passwords, so loads treat them as current cipher text and
        // do not clear them as old ones.
        s.WriteString("Server", "Version161", "161");
        for (int n = 1; n <= 12; ++n) {
            s.WriteString("Server", "Server" + std::to_string(n), "pop" + std::to_string(n) + ".example");
            s.WriteString("Server", "Mailbox" + std::to_string(n), "user" + std::to_string(n));
            // Each password is stored enciphered, so later checks can decipher it back to pw<n>.
            s.WriteString("Server", "Passwd" + std::to_string(n), enciphered("pw" + std::to_string(n)));
        }
        ASSERT_TRUE(s.close().ok());
    }

    // home is declared first, so it is constructed before the cipher, settings and message boxes
    // and destroyed after them.
    test::TempConfigHome home;
    TextCipher cipher{std::string(PasswordKey)};
    GeneralSettings general;
    test::RecordingMessageBoxes boxes;
};

// Three accounts survive a save and a load, among them one with only a password, and the selected
// mailbox is written as the Which key.
TEST_F(MailboxAccountsTest, SaveThenLoadGivesTheSameAccounts) {
    MailboxAccounts accounts;
    accounts.account(1) = {"pop.example.com", "alice", "s3cret"};
    accounts.account(4) = {"pop3s://mail.example.org:995", "bob@example.org", "p\xC3\xA4ss word"};
    accounts.account(7) = {"", "", "only a password"};
    accounts.selected = 4;
    const AccountsSaveResult result = saveServerSettings(accounts, cipher);
    ASSERT_TRUE(result.ok()) << result.status.error();
    EXPECT_EQ(stored("Which"), "4");
    // An unused mailbox is still written: its password key exists and holds empty text rather than
    // being absent.
    EXPECT_EQ(stored("Passwd2"), "");
    // Worked size: "s3cret" has 6 bytes, so the stored text is 2 hex characters plus 2 per byte, 2
    // + 12 = 14, all of them uppercase hex digits.
    EXPECT_EQ(stored("Passwd1").size(), 2 + 2 * 6u);
    EXPECT_EQ(stored("Passwd1").find_first_not_of("0123456789ABCDEF"), std::string::npos);

    MailboxAccounts loaded;
    ASSERT_TRUE(readServerSettings(general, loaded, cipher).ok());
    // The loaded which comes from the stored Which, and the saved copy's which was never set, so
    // it is copied across before the whole objects are compared.
    loaded.which = accounts.which;
    EXPECT_EQ(loaded, accounts);
}

// These tests run without a session bus, as on a machine with no desktop keyring: the passwords stay
// enciphered in the settings file, and the settings window says so.
TEST_F(MailboxAccountsTest, WithoutAKeyringThePasswordsStayEncipheredInTheSettingsFile) {
    MailboxAccounts accounts;
    accounts.account(1) = {"pop.example.com", "alice", "s3cret"};
    ASSERT_TRUE(saveServerSettings(accounts, cipher).ok());
    EXPECT_EQ(TextCipher::CipherText(stored("Passwd1"), PasswordKey, false), "s3cret");
    // The marker is put by hand so that GetRemotePOPSettings reads Passwd1 as current cipher text
    // instead of clearing it as an old password.
    put("Version161", "161");
    Pop3ClientSettings client;
    ASSERT_TRUE(GetRemotePOPSettings(1, client, cipher, boxes).ok());
    EXPECT_EQ(client.password, "s3cret");
    // With no session bus, DesktopKeyring::instance() finds no keyring, and the text for the
    // settings window says where the passwords are kept.
    EXPECT_EQ(passwordPlaceText(DesktopKeyring::instance()),
              "Passwords are kept enciphered in the settings file: no desktop keyring is available.");
}

// A save writes the mailboxes in order and stops at the first one that fails its checks. Keys for
// later mailboxes keep what storeTwelve wrote.
TEST_F(MailboxAccountsTest, ASaveStopsAtTheFirstFaultyMailboxAndLeavesTheRestAsStored) {
    storeTwelve();
    MailboxAccounts accounts;
    for (int n = 1; n <= 12; ++n)
        accounts.account(n) = {"new" + std::to_string(n), "newuser" + std::to_string(n), "newpw"};
    // Mailbox 3 now has a server but an empty user name, which is the case reported as
    // Field::UserName.
    accounts.account(3).userName.clear();
    const AccountsSaveResult result = saveServerSettings(accounts, cipher);
    EXPECT_EQ(result.status.error(), "Mailbox 3 has a server new3 but no mailbox");
    EXPECT_EQ(result.mailbox, 3);
    EXPECT_EQ(result.missing, AccountsSaveResult::Field::UserName);
    // Mailboxes 1 and 2 and the faulty mailbox 3 carry the new server names.
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(stored("Server" + std::to_string(n)), "new" + std::to_string(n));
    EXPECT_EQ(stored("Mailbox3"), ""); // the faulty mailbox itself is written
    // Mailboxes 4 to 12 were never reached. Their server, mailbox and enciphered password are as
    // storeTwelve left them.
    for (int n = 4; n <= 12; ++n) {
        EXPECT_EQ(stored("Server" + std::to_string(n)), "pop" + std::to_string(n) + ".example");
        EXPECT_EQ(stored("Mailbox" + std::to_string(n)), "user" + std::to_string(n));
        EXPECT_EQ(TextCipher::decipher(stored("Passwd" + std::to_string(n)), PasswordKey), "pw" + std::to_string(n));
    }
}

// Mailbox 1 is valid in every case, so any failure is reported for mailbox 2. A save fails on a
// server without a mailbox, on a mailbox without a server, and on both without a password. It
// passes on text made of spaces and on a password alone.
TEST_F(MailboxAccountsTest, TheThreeAccountChecks) {
    struct {
        MailboxAccount account;
        const char* error; // empty: saves
        AccountsSaveResult::Field missing;
    } const cases[] = {
        {{"pop.x", "", "pw"}, "Mailbox 2 has a server pop.x but no mailbox", AccountsSaveResult::Field::UserName},
        {{"", "carol", ""}, "Mailbox 2 carol has a blank server", AccountsSaveResult::Field::Server},
        {{"pop.x", "carol", ""}, "Mailbox 2 - there is no password set", AccountsSaveResult::Field::Password},
        {{" ", " ", "pw"}, "", AccountsSaveResult::Field::None}, // spaces are not empty
        {{"", "", "pw"}, "", AccountsSaveResult::Field::None},   // a password alone is fine
    };
    for (const auto& c : cases) {
        MailboxAccounts accounts;
        accounts.account(1) = {"pop.example", "me", "pw"};
        accounts.account(2) = c.account;
        const AccountsSaveResult result = saveServerSettings(accounts, cipher);
        // An accepted save maps to an empty string here, which matches the cases written with ""
        // as their error.
        EXPECT_EQ(result.ok() ? std::string() : result.status.error(), c.error);
        EXPECT_EQ(result.missing, c.missing) << c.error;
        // mailbox is 0 on success. Otherwise it names the faulty mailbox, here 2.
        EXPECT_EQ(result.mailbox, result.ok() ? 0 : 2);
    }
}

// The stored Which values 0, 13 and -2 leave selected at its earlier 5, while which still takes
// the raw number. The value 9 lies within 1 to 12 and becomes the selection.
TEST_F(MailboxAccountsTest, AWhichOutsideOneToTwelveLeavesTheSelection) {
    for (const char* which : {"0", "13", "-2"}) {
        put("Which", which);
        MailboxAccounts accounts;
        accounts.selected = 5;
        ASSERT_TRUE(readServerSettings(general, accounts, cipher).ok());
        EXPECT_EQ(accounts.selected, 5) << which;
        // std::stoi turns the same text into the number which should hold; "-2", for example,
        // gives -2.
        EXPECT_EQ(accounts.which, std::stoi(which));
    }
    put("Which", "9");
    MailboxAccounts accounts;
    ASSERT_TRUE(readServerSettings(general, accounts, cipher).ok());
    EXPECT_EQ(accounts.selected, 9);
}

// An empty stored password does not overwrite one already typed into the live copy. The same read
// also fills GeneralSettings from the Logfile section.
TEST_F(MailboxAccountsTest, LoadingKeepsATypedPasswordWhereNoneIsStoredAndReadsTheNaming) {
    put("Server1", "pop.example");
    put("Mailbox1", "me");
    put("Passwd1", "");
    {
        SettingsStore s;
        // A Quarter value of 1 in the Logfile section is expected to select LogNaming::Quarter.
        s.WriteString("Logfile", "Quarter", "1");
        ASSERT_TRUE(s.close().ok());
    }
    MailboxAccounts accounts;
    accounts.account(1).password = "typed";
    ASSERT_TRUE(readServerSettings(general, accounts, cipher).ok());
    EXPECT_EQ(accounts.account(1).password, "typed");
    EXPECT_EQ(general.logNaming, LogNaming::Quarter);
}

// The stored Passwd2 is not valid cipher text, so the read stops there with an error. Mailbox 2's
// server was read before the failure, and mailbox 3 is never read.
TEST_F(MailboxAccountsTest, AStoredPasswordThatIsNoCipherTextStopsTheLoad) {
    put("Server2", "pop.example");
    put("Passwd2", "0D");
    put("Server3", "later.example");
    MailboxAccounts accounts;
    const Status status = readServerSettings(general, accounts, cipher);
    // The expected message carries the store's own integer error, then names the key and the
    // settings file that TempConfigHome placed.
    EXPECT_EQ(status.error(),
              "'$' is not a valid integer value (Passwd2 in the settings file " + home.storeFile().toStdString() + ")");
    EXPECT_EQ(accounts.server(2), "pop.example");
    EXPECT_EQ(accounts.server(3), ""); // not reached
}

// Without the Version161 marker, stored passwords count as old. The first load shows one warning,
// empties all twelve password keys, writes the marker and loads nothing into the client.
TEST_F(MailboxAccountsTest, OldPasswordsAreClearedOnceWithAWarning) {
    // An installation from before the current cipher: passwords stored, no marker.
    {
        SettingsStore s;
        for (int n = 1; n <= 12; ++n) {
            s.WriteString("Server", "Server" + std::to_string(n), "pop" + std::to_string(n));
            s.WriteString("Server", "Mailbox" + std::to_string(n), "user" + std::to_string(n));
            s.WriteString("Server", "Passwd" + std::to_string(n), "OLDFORM" + std::to_string(n));
        }
        ASSERT_TRUE(s.close().ok());
    }
    // client starts with known values, so the test can tell that the first load left it untouched.
    Pop3ClientSettings client{"kept.server", "kept.user", "kept.password"};
    ASSERT_TRUE(GetRemotePOPSettings(3, client, cipher, boxes).ok());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0], (test::RecordingMessageBoxes::Shown{"warning", RetypePasswordsWarning}));
    EXPECT_EQ(client, (Pop3ClientSettings{"kept.server", "kept.user", "kept.password"})); // nothing loaded
    EXPECT_EQ(stored("Version161"), "161");
    for (int n = 1; n <= 12; ++n)
        EXPECT_EQ(stored("Passwd" + std::to_string(n)), "");

    // The next load works normally and finds the account without its password.
    ASSERT_TRUE(GetRemotePOPSettings(3, client, cipher, boxes).ok());
    // No second warning: the marker written by the first load stops a second clearing.
    EXPECT_EQ(boxes.shown.size(), 1u);
    // Server and user load as before, and the password is now empty.
    EXPECT_EQ(client, (Pop3ClientSettings{"pop3", "user3", ""}));
}

// A store with no passwords at all gets the marker with no warning, and the client keeps its
// values.
TEST_F(MailboxAccountsTest, AFreshStorePassesTheMarkerWithoutAWarning) {
    Pop3ClientSettings client{"a", "b", "c"};
    ASSERT_TRUE(GetRemotePOPSettings(1, client, cipher, boxes).ok());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(client, (Pop3ClientSettings{"a", "b", "c"}));
    EXPECT_EQ(stored("Version161"), "161");
    // A marker without a stored password for the asked mailbox does not clear the others.
    put("Version161", "150");
    put("Passwd2", "OLD");
    // Mailbox 1 has no stored password, so even with Version161 at 150 nothing is cleared and no
    // box is shown.
    ASSERT_TRUE(GetRemotePOPSettings(1, client, cipher, boxes).ok());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(stored("Passwd2"), "OLD");
}

// With the marker present, each load deciphers the asked password. An empty password loads as
// empty. Text that is not cipher text fails with the key and file named.
TEST_F(MailboxAccountsTest, WithTheMarkerTheAccountIsLoadedDeciphered) {
    storeTwelve();
    Pop3ClientSettings client;
    ASSERT_TRUE(GetRemotePOPSettings(12, client, cipher, boxes).ok());
    EXPECT_EQ(client, (Pop3ClientSettings{"pop12.example", "user12", "pw12"}));
    EXPECT_TRUE(boxes.shown.empty());

    put("Passwd5", "");
    ASSERT_TRUE(GetRemotePOPSettings(5, client, cipher, boxes).ok());
    EXPECT_EQ(client, (Pop3ClientSettings{"pop5.example", "user5", ""}));

    put("Passwd6", "06G");
    const Status status = GetRemotePOPSettings(6, client, cipher, boxes);
    EXPECT_EQ(status.error(), "'$G' is not a valid integer value (Passwd6 in the settings file " +
                                  home.storeFile().toStdString() + ")");
    // A failed load leaves the client with the values of the previous successful load, which was
    // mailbox 5.
    EXPECT_EQ(client, (Pop3ClientSettings{"pop5.example", "user5", ""})); // left as it was
}

// Connection security and login are two keys of their own per mailbox: a store without them
// reads as before (no security chosen, automatic login), and what the user chose reads back.
TEST_F(MailboxAccountsTest, ConnectionSecurityAndLoginAreKeysOfTheirOwn) {
    storeTwelve();
    put("Security2", "starttls"); // hand-edited: any case
    put("Login2", "APOP");
    put("Security3", "ssl"); // no such choice
    put("Login3", "kerberos");
    put("Login4", "Scram-SHA-256");
    GeneralSettings settings;
    MailboxAccounts accounts;
    ASSERT_TRUE(readServerSettings(settings, accounts, cipher).ok());
    // Mailbox 1 has no Security1 or Login1 keys, so it reads as default-constructed choices.
    EXPECT_EQ(accounts.choices(1), AccountChoices{});
    EXPECT_EQ(accounts.choices(2), (AccountChoices{ConnectionSecurity::StartTls, LoginMethod::Apop}));
    // ssl and kerberos are not known choices, so mailbox 3 reads as unchosen on both keys.
    EXPECT_EQ(accounts.choices(3), AccountChoices{});
    // Login values match without regard to case: Scram-SHA-256 gives LoginMethod::ScramSha256.
    EXPECT_EQ(accounts.choices(4).login, LoginMethod::ScramSha256);

    Pop3ClientSettings client;
    AccountChoices choices{ConnectionSecurity::Tls, LoginMethod::UserPass}; // replaced by the load
    // The optional pointer receives mailbox 2's stored choices, which replace the Tls and UserPass
    // values set before the call.
    ASSERT_TRUE(GetRemotePOPSettings(2, client, cipher, boxes, &choices).ok());
    EXPECT_EQ(choices, (AccountChoices{ConnectionSecurity::StartTls, LoginMethod::Apop}));

    accounts.choices(1) = {ConnectionSecurity::None, LoginMethod::UserPass};
    accounts.choices(2) = {ConnectionSecurity::Tls, LoginMethod::Automatic};
    accounts.choices(3) = {};
    accounts.choices(4).login = LoginMethod::OAuthBearer;
    ASSERT_TRUE(saveServerSettings(accounts, cipher).ok());
    // Each choice is written in a fixed spelling: None, USER, TLS and oauthbearer. An unchosen
    // security is written as empty text.
    EXPECT_EQ(stored("Security1"), "None");
    EXPECT_EQ(stored("Login1"), "USER");
    EXPECT_EQ(stored("Security2"), "TLS");
    EXPECT_EQ(stored("Security3"), ""); // still unchosen: decided from the server at each check
    EXPECT_EQ(stored("Login4"), "oauthbearer");
    EXPECT_EQ(stored("Server1"), "pop1.example");
    MailboxAccounts reread;
    ASSERT_TRUE(readServerSettings(settings, reread, cipher).ok());
    // accounts came from a read, so its which already matches, and the reread compares equal
    // without any copying.
    EXPECT_EQ(reread, accounts);
}

// A mailbox that logs in with OAuth2 keeps its provider and token command beside its other keys and
// needs no password; a store without them reads as password logins.
TEST_F(MailboxAccountsTest, OAuth2ChoicesAreKeysOfTheirOwnAndTakeThePlaceOfThePassword) {
    // Mailboxes 1 and 2 have empty passwords but OAuth2 choices, a provider for one and a token
    // command for the other, so both save. Mailbox 3 is a plain password login.
    MailboxAccounts accounts;
    accounts.account(1) = {"outlook.office365.com", "alice@example.com", ""};
    accounts.oauth2(1) = {"Microsoft", ""};
    accounts.account(2) = {"pop.example.org", "bob", ""};
    accounts.oauth2(2) = {"", "oauth-helper --user bob | head -1"};
    accounts.account(3) = {"pop.example.net", "carol", "pw"};
    const AccountsSaveResult saved = saveServerSettings(accounts, cipher);
    ASSERT_TRUE(saved.ok()) << saved.status.error();
    EXPECT_EQ(stored("OAuth2Provider1"), "Microsoft");
    EXPECT_EQ(stored("TokenCommand2"), "oauth-helper --user bob | head -1");
    // A mailbox with an OAuth2 provider is stored with an empty password.
    EXPECT_EQ(stored("Passwd1"), "");

    MailboxAccounts loaded;
    ASSERT_TRUE(readServerSettings(general, loaded, cipher).ok());
    loaded.which = accounts.which;
    EXPECT_EQ(loaded, accounts);
    // choices starts with leftover values, so the test can see readOAuth2Choices replace both
    // fields.
    OAuth2Choices choices{"left", "over"};
    ASSERT_TRUE(readOAuth2Choices(2, choices).ok());
    EXPECT_EQ(choices, (OAuth2Choices{"", "oauth-helper --user bob | head -1"}));
    // Mailbox 3 has no OAuth2 keys, so after the read choices reports used() as false.
    ASSERT_TRUE(readOAuth2Choices(3, choices).ok());
    EXPECT_FALSE(choices.used());

    // Without OAuth2 the password is still wanted.
    accounts.oauth2(1) = {};
    // With its OAuth2 choices cleared, mailbox 1's empty password becomes a fault, reported for
    // mailbox 1 as Field::Password.
    const AccountsSaveResult refused = saveServerSettings(accounts, cipher);
    EXPECT_EQ(refused.mailbox, 1);
    EXPECT_EQ(refused.missing, AccountsSaveResult::Field::Password);
}

// OnlyOneMailbox is expected false with no servers, true with a server in mailbox 1 alone, and
// false when the lone server is in mailbox 12. mailboxesInUse lists, in order, the mailboxes that
// have a server; an account with only a user name is left out.
TEST_F(MailboxAccountsTest, QueriesOnTheLiveCopy) {
    MailboxAccounts accounts;
    EXPECT_FALSE(accounts.OnlyOneMailbox());
    EXPECT_TRUE(accounts.mailboxesInUse().empty());
    accounts.account(1) = {"pop.one", "Me", "x"};
    EXPECT_TRUE(accounts.OnlyOneMailbox());
    accounts.account(9) = {"POP.Nine", "Other", ""};
    accounts.account(11) = {"pop.one", "me", ""};
    accounts.account(4) = {"", "orphan", ""};
    EXPECT_FALSE(accounts.OnlyOneMailbox());
    EXPECT_EQ(accounts.mailboxesInUse(), (std::vector<int>{1, 9, 11}));

    accounts.account(1).server.clear();
    accounts.account(9).server.clear();
    accounts.account(11).server.clear();
    accounts.account(12).server = "x";
    EXPECT_FALSE(accounts.OnlyOneMailbox()); // mailbox 1 must be the one

    accounts.account(1).server = "pop.one";
    accounts.account(9).server = "POP.Nine";
    accounts.account(11).server = "pop.one";
    const MailboxAccountsView& view = accounts;
    // Server and user match without regard to case: "pop.nine"/"OTHER" finds POP.Nine/Other in
    // mailbox 9.
    EXPECT_EQ(serverToIndex(view, "pop.nine", "OTHER"), 9);
    // Mailbox 1 holds user Me and mailbox 11 holds user me. Both match, and 1 is returned.
    EXPECT_EQ(serverToIndex(view, "POP.ONE", "me"), 1); // the smallest of two
    EXPECT_EQ(serverToIndex(view, "pop.one", "nobody"), 0);
    // A number above 12 reads as an empty server through the view, while account(0) on the live
    // copy throws std::out_of_range.
    EXPECT_EQ(view.server(13), "");
    EXPECT_THROW(accounts.account(0), std::out_of_range);
}

} // namespace
} // namespace veltrane
