/*
 * Tests ProviderTable, which parses the provider table text line by line into ProviderSettings
 * looked up by the domain of an address. It also tests pop3ServerField, which turns a server, a
 * port and a security into the text of the server field. shippedTable reads the file named by the
 * VELTRANE_PROVIDERS define and parses it. It records a failure on either error but still returns
 * what was parsed.
 */
#include "settings/providertable.h"

#include <QFile>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

ProviderTable shippedTable() {
    QFile file(QStringLiteral(VELTRANE_PROVIDERS));
    // EXPECT_TRUE records the failure and carries on, since ASSERT_* macros can only be used in a
    // function returning void.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << VELTRANE_PROVIDERS;
    const QByteArray text = file.readAll();
    ProviderTable table;
    const Status parsed =
        ProviderTable::parse(std::string_view(text.constData(), static_cast<size_t>(text.size())), table);
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    return table;
}

// What "Find settings" fills from the shipped table, by the domain of the address typed.
TEST(ProviderTable, ShippedTableFillsTheCommonProviders) {
    const ProviderTable table = shippedTable();
    // Each case gives the server field as the table fills it ("" when the provider has no server),
    // the security, whether OAuth2 is used and whether a note is shown.
    struct Case {
        const char* address;
        const char* server; // the server field as filled; "" for none
        ConnectionSecurity security;
        bool oauth2;
        bool noted;
    };
    const Case cases[] = {
        {"someone@gmail.com", "pop.gmail.com", ConnectionSecurity::Tls, false, true},
        {"Someone@GoogleMail.COM", "pop.gmail.com", ConnectionSecurity::Tls, false, true},
        {"someone@hotmail.com", "outlook.office365.com", ConnectionSecurity::Tls, true, true},
        {"someone@outlook.com", "outlook.office365.com", ConnectionSecurity::Tls, true, true},
        {"someone@icloud.com", "", ConnectionSecurity::Tls, false, true},
        {"someone@gmx.de", "pop.gmx.net", ConnectionSecurity::Tls, false, true},
        {"someone@posteo.de", "posteo.de", ConnectionSecurity::Tls, false, false},
    };
    for (const Case& c : cases) {
        const std::optional<ProviderSettings> p = table.find(addressDomain(c.address));
        ASSERT_TRUE(p) << c.address;
        // Only a provider that has a server is run through pop3ServerField.
        EXPECT_EQ(p->server.empty() ? std::string() : pop3ServerField(p->server, p->port, p->security), c.server)
            << c.address;
        EXPECT_EQ(p->security, c.security) << c.address;
        EXPECT_EQ(p->oauth2, c.oauth2) << c.address;
        EXPECT_EQ(!p->note.empty(), c.noted) << c.address;
    }
    // A subdomain of a listed domain, an address without @, and an empty domain after @ all find
    // nothing.
    for (const char* unknown : {"someone@home.example", "someone@mail.gmail.com", "no-domain", "trailing@"})
        EXPECT_FALSE(table.find(addressDomain(unknown))) << unknown;
}

TEST(ProviderTable, LinesOutsideTheGrammarAreRefusedWithTheirNumber) {
    struct Case {
        const char* text;
        const char* error; // "" for accepted
    };
    // The first text is accepted: a comment line, a blank line, a comma-separated domain list,
    // security in lowercase, and an empty sixth field after the last bar.
    const Case cases[] = {
        {"# only a comment\n\n  a.example , B.example | pop.a.example | 995 | tls | USER | \n", ""},
        {"a.example | pop.a.example | 995 | TLS | Automatic\n",
         "Line 1 of the provider table is wrong: it has 5 fields, not 6"},
        {"\na.example | pop.a.example | 110 | None | Automatic |\n",
         "Line 2 of the provider table is wrong: its security \"None\" is neither TLS nor STARTTLS"},
        {"a.example | pop.a.example | 99999 | TLS | Automatic |",
         "Line 1 of the provider table is wrong: its server or port is missing or wrong"},
        {"a.example | pop.a.example | 995 | TLS | Kerberos |",
         "Line 1 of the provider table is wrong: its login \"Kerberos\" is none of Automatic, USER, APOP, OAuth2, "
         "None"},
        {"a.example | - | 0 | TLS | Automatic |", "Line 1 of the provider table is wrong: a provider without POP3 has "
                                                  "login None and server \"-\", and only such a one"},
        {" | pop.a.example | 995 | TLS | Automatic |", "Line 1 of the provider table is wrong: it names no domain"},
    };
    for (const Case& c : cases) {
        ProviderTable table;
        const Status parsed = ProviderTable::parse(c.text, table);
        EXPECT_EQ(parsed.ok() ? std::string() : parsed.error(), c.error) << c.text;
    }
    ProviderTable table;
    ASSERT_TRUE(ProviderTable::parse(cases[0].text, table).ok());
    const std::optional<ProviderSettings> b = table.find("b.example");
    ASSERT_TRUE(b);
    // Both domains of the one line are kept, with B.example lowercased, and USER maps to
    // LoginMethod::UserPass.
    EXPECT_EQ(b->domains, (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_EQ(b->login, LoginMethod::UserPass);
}

// The port is left out for 995 with Tls and for 110 with StartTls. Any other pairing appends
// ":port", as 110 with Tls and 1110 with StartTls show.
TEST(ProviderTable, ServerFieldNamesThePortOnlyWhenItIsNotTheSecuritysOwn) {
    EXPECT_EQ(pop3ServerField("pop.a.example", 995, ConnectionSecurity::Tls), "pop.a.example");
    EXPECT_EQ(pop3ServerField("pop.a.example", 110, ConnectionSecurity::StartTls), "pop.a.example");
    EXPECT_EQ(pop3ServerField("pop.a.example", 110, ConnectionSecurity::Tls), "pop.a.example:110");
    EXPECT_EQ(pop3ServerField("pop.a.example", 1110, ConnectionSecurity::StartTls), "pop.a.example:1110");
}

} // namespace
} // namespace veltrane
