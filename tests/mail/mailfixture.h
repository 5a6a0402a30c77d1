/*
 * Shared setup for the mail tests. It provides a real test POP3 server with user alice and three
 * messages, settings and a log file in temporary folders, two subject rules, and two stored
 * mailboxes, the first of them on that server. The model is declared last and built from the view,
 * rules, settings, accounts and clock above it. Tests switch mailboxes with useAccounts, which
 * stores the list through the cipher. Plain-connection warnings are gathered in plainWarnings.
 */
#pragma once

#include "mail/mainmodel.h"
#include "mail/recordingview.h"
#include "servers/pop3/dovecotserver.h"
#include "settings/settingskeys.h"
#include "settings/settingsstore.h"
#include "settings/storedaccounts.h"
#include "settings/tempconfighome.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>

namespace veltrane::test {

// Builds a short plain-text message with a fixed recipient, date and body, so only the sender and
// subject differ between messages.
inline std::string mail(const std::string& from, const std::string& subject) {
    return "From: " + from + "\r\nTo: me@home.example\r\nSubject: " + subject +
           "\r\nDate: Tue, 9 Mar 1999 10:20:30 +0100\r\n\r\nHello,\r\nbody text\r\n";
}

// A check against a real Dovecot, with settings, rules and log in temporary folders.
class MailFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dovecot.addUser("alice", "secret");
        // SetUp stops here if the server fails to start, and prints the server's own error text.
        ASSERT_TRUE(dovecot.start()) << dovecot.error();
        dovecot.addMessage("alice", mail("Friend <friend@home.example>", "Lunch on Friday?"));
        dovecot.addMessage("alice", mail("\"Winner\" <prize@spam.example>", "You WIN a free cruise"));
        dovecot.addMessage("alice", mail("news@list.example", "Weekly notes"));

        settings.logFile = data.file("logfile.txt");
        // "free" matches the second message's subject and "notes" the third's; the first message
        // matches neither rule.
        rules.subject.addRule({"", "Contains", "free", "No", "Yes", "0"});
        rules.subject.addRule({"", "Contains", "notes", "No", "No", "0"});
        useAccounts({{dovecot.address(), "alice", "secret"}, {"other.example", "bob", "pw"}});
        // The countdown starts at zero minutes left.
        model.MinutesLeft = 0;
        // The test Dovecot has no TLS; the warning about that has tests of its own.
        model.setPlainWarningHandler([this](const std::string& text) { plainWarnings.push_back(text); });
    }

    void useAccounts(const std::vector<MailboxAccount>& list) { storeAccounts(accounts, cipher, list); }

    std::string logText() const { return data.read("logfile.txt"); }

    TempConfigHome config;
    TempDataFolder data;
    DovecotServer dovecot;
    RecordingView view;
    RuleBook rules;
    GeneralSettings settings;
    MailboxAccounts accounts;
    TextCipher cipher{std::string(PasswordKey)};
    FixedClock clock{QDateTime(QDate(2026, 12, 11), QTime(9, 30))};
    // Declared after everything it takes, so all of them exist before it is built and are
    // destroyed after it.
    MainModel model{view, rules, settings, accounts, clock};
    std::vector<std::string> plainWarnings;
};

} // namespace veltrane::test
