/*
 * Runs the veltrane-check command line end to end. A Dovecot mailbox holds two messages, dnsmasq
 * serves one listing zone and one refusing zone, and the data folder's ini names both zones. The
 * resolver is pointed at dnsmasq through VELTRANE_DNS_SERVER, which is saved first and restored
 * last. The captured output is then searched for each message's line, the explanation and the
 * status text.
 */
#include "app/headlesscheck.h"
#include "servers/dns/dnsmasqserver.h"
#include "servers/pop3/dovecotserver.h"
#include "settings/generalsettings.h"
#include "settings/mailboxaccounts.h"
#include "settings/storedaccounts.h"
#include "settings/tempconfighome.h"
#include "settings/textcipher.h"
#include "support/tempfolder.h"

#include <gtest/gtest.h>
#include <sstream>

namespace veltrane {
namespace {

// veltrane-check with a blocklist zone, against Dovecot and a dnsmasq serving the zone: the
// provider's record of the sending host decides, not the hops a sender wrote below it.
TEST(HeadlessBlocklist, ListedSendingHostsAreMarkedAndExplained) {
    test::DnsmasqServer dns;
    // Each zone answers for the reversed address of one sending host only, and --local keeps both
    // zones on this server.
    ASSERT_TRUE(dns.start({"--address=/7.100.51.198.bl.example/127.0.0.2", "--local=/bl.example/",
                           "--address=/8.100.51.198.refusing.example/127.255.255.254", "--local=/refusing.example/"}))
        << dns.error().toStdString();
    const QByteArray previousServer = qgetenv("VELTRANE_DNS_SERVER");
    qputenv("VELTRANE_DNS_SERVER", dns.address().toUtf8());

    test::TempConfigHome config;
    test::TempDataFolder data;
    test::DovecotServer dovecot;
    dovecot.addUser("alice", "secret");
    ASSERT_TRUE(dovecot.start()) << dovecot.error();
    // The provider's hop carries the host address, and a second field below it carries an address
    // the sender wrote.
    auto sentFrom = [](const std::string& host, const std::string& forged) {
        return "Received: from out.sender.example (out.sender.example [" + host +
               "])\r\n\tby mx.provider.example with ESMTPS id 1\r\nReceived: from x ([" + forged +
               "]) by out.sender.example\r\nFrom: someone@sender.example\r\nSubject: Offer\r\n\r\nText\r\n";
    };
    dovecot.addMessage("alice", sentFrom("198.51.100.7", "203.0.113.1"));
    dovecot.addMessage("alice", sentFrom("198.51.100.8", "198.51.100.7")); // forged below: not asked
    // Zones are given space-separated in the [Blocklists] section.
    data.write("veltrane.ini", "[Known]\r\nValid=0\r\n[Blocklists]\r\nZones=bl.example refusing.example\r\n");
    MailboxAccounts accounts;
    TextCipher cipher{std::string(PasswordKey)};
    test::storeAccounts(accounts, cipher, {{dovecot.address(), "alice", "secret"}});

    std::ostringstream out, err;
    EXPECT_EQ(runHeadlessCheck({"veltrane-check", "--explain", "1"}, out, err), 0) << err.str();
    EXPECT_EQ(out.str().rfind("1\t1\t", 0), 0u) << out.str();
    EXPECT_NE(out.str().find("\n2\t-1\t"), std::string::npos) << out.str();
    // Only message 1 is explained, and the text names the host, the list's answer and the zone.
    // The status line below reports zero marked, so this Question mark is not counted there.
    EXPECT_NE(out.str().find("Question :  Sending host (198.51.100.7)  is listed (127.0.0.2) in the blocklist "
                             "\"bl.example\""),
              std::string::npos)
        << out.str();
    // A list that refuses to answer is told, not taken for one that finds nothing.
    EXPECT_NE(out.str().find("\nMessage Total: 2 Number Marked: 0 - Blocklist not checked: refusing.example (the "
                             "blocklist refused the question (127.255.255.254))"),
              std::string::npos)
        << out.str();

    if (previousServer.isEmpty())
        qunsetenv("VELTRANE_DNS_SERVER");
    else
        qputenv("VELTRANE_DNS_SERVER", previousServer);
}

} // namespace
} // namespace veltrane
