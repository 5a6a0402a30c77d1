// The provider entries: the shipped file, the user's file over it, and which entries may be used.
#include "oauth/providers.h"
#include "support/tempfolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

using ::testing::HasSubstr;

// The user file uses CRLF line ends and a ";" comment line. It overrides one key of the shipped
// Microsoft entry and adds a new "Work" entry.
TEST(OAuth2Providers, the_shipped_file_holds_google_and_microsoft_and_the_users_file_overrides_and_adds) {
    test::TempDataFolder home;
    home.write(OAuth2ProvidersFileName, "; mine\r\n"
                                        "[microsoft]\r\nClientId=my-app\r\n"
                                        "[Work]\r\nAuthorizationUrl=https://sso.example.org/auth\r\n"
                                        "TokenUrl=https://sso.example.org/token\r\nScope=pop\r\nClientId=work\r\n");
    const OAuth2Providers providers = OAuth2Providers::load();

    const OAuth2Provider* google = providers.find("Google");
    ASSERT_NE(google, nullptr);
    EXPECT_EQ(google->tokenUrl, "https://oauth2.googleapis.com/token");
    EXPECT_EQ(google->scope, "https://mail.google.com/");
    EXPECT_THAT(google->authorizationParameters, HasSubstr("access_type=offline"));

    // One key replaced, the rest as shipped; the name as the shipped file spells it.
    const OAuth2Provider* microsoft = providers.find("MICROSOFT");
    ASSERT_NE(microsoft, nullptr);
    EXPECT_EQ(microsoft->name, "Microsoft");
    EXPECT_EQ(microsoft->clientId, "my-app");
    EXPECT_THAT(microsoft->scope, HasSubstr("offline_access"));
    EXPECT_EQ(microsoft->authorizationUrl, "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
    // error() is streamed so that a failed check says why the entry is unusable.
    EXPECT_TRUE(microsoft->usable().ok()) << microsoft->usable().error();

    const OAuth2Provider* work = providers.find("work");
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->tokenUrl, "https://sso.example.org/token");
    // Google, Microsoft and Work make three entries. The override did not add a second Microsoft
    // entry.
    EXPECT_EQ(providers.entries().size(), 3u);
    EXPECT_EQ(providers.find("Yahoo"), nullptr);
}

TEST(OAuth2Providers, an_entry_is_usable_only_with_a_client_id_and_urls_that_keep_tokens_off_the_wire_in_clear) {
    struct Case {
        const char* name;
        std::string authorizationUrl;
        std::string tokenUrl;
        std::string clientId;
        const char* error; // empty: usable
    };
    const Case cases[] = {
        {"https", "https://a.example/auth", "https://a.example/token", "id", ""},
        {"http to this computer", "http://127.0.0.1:8080/auth", "http://localhost:8080/token", "id", ""},
        {"no client id", "https://a.example/auth", "https://a.example/token", "", "has no client id"},
        {"plain http token URL", "https://a.example/auth", "http://a.example/token", "id", "not https"},
        {"plain http sign-in page", "http://a.example/auth", "https://a.example/token", "id", "not https"},
        {"another scheme", "https://a.example/auth", "ftp://a.example/token", "id", "not https"},
        {"no token URL", "https://a.example/auth", "", "id", "no valid token URL"},
    };
    for (const Case& c : cases) {
        // The two trailing empty strings are the client secret and the extra sign-in parameters.
        const OAuth2Provider provider{"P", c.authorizationUrl, c.tokenUrl, "scope", c.clientId, "", ""};
        const Status status = provider.usable();
        // An empty expected error, tested by its first character, marks a case that must be
        // usable.
        if (*c.error == '\0')
            EXPECT_TRUE(status.ok()) << c.name << ": " << status.error();
        else
            EXPECT_THAT(status.error(), HasSubstr(c.error)) << c.name;
    }
}

} // namespace
} // namespace veltrane
