// The token command: its first line is the token; failures name the command and what it said.
#include "oauth/tokencommand.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

using ::testing::HasSubstr;

TEST(TokenCommand, the_trimmed_first_line_of_its_output_is_the_token) {
    struct Case {
        const char* command;
        const char* token;
    };
    // The cases show that surrounding spaces and a "\r\n" are trimmed, that later lines are
    // ignored, that a missing final newline is fine, and that the command runs through a shell.
    const Case cases[] = {
        {"echo ya29.token", "ya29.token"},
        {"printf '  spaced-token \\r\\nsecond line\\n'", "spaced-token"},
        {"printf 'no-newline'", "no-newline"},
        // Through the shell: variables, pipes and quoting work as in a terminal.
        {"T=piped; echo \"$T-token\" | tr a-z A-Z", "PIPED-TOKEN"},
    };
    for (const Case& c : cases) {
        std::string token;
        const Status status = runTokenCommand(c.command, token);
        ASSERT_TRUE(status.ok()) << c.command << ": " << status.error();
        EXPECT_EQ(token, c.token) << c.command;
    }
}

TEST(TokenCommand, a_failing_silent_or_hanging_command_names_itself_and_its_stderr_and_gives_no_token) {
    struct Case {
        const char* command;
        std::vector<const char*> said;
    };
    // The first line of output is empty, so the call fails even though a second line follows.
    // "/no/such/program" gives the shell's exit status 127. The sleeping command is stopped by the
    // 1000 ms limit, reported as "within 1 seconds", together with what it wrote to stderr so far.
    const Case cases[] = {
        {"echo 'refresh token revoked' >&2; exit 3",
         {"\"echo 'refresh token revoked' >&2; exit 3\"", "exit status 3", "refresh token revoked"}},
        {"echo '' ; echo second", {"printed no access token"}},
        {"/no/such/program", {"exit status 127", "not found"}},
        {"echo waiting >&2; sleep 20", {"\"echo waiting >&2; sleep 20\"", "within 1 seconds", "waiting"}},
    };
    for (const Case& c : cases) {
        // A preset value shows that a failed run leaves the caller's token untouched.
        std::string token = "unchanged";
        const Status status = runTokenCommand(c.command, token, std::chrono::milliseconds(1000));
        EXPECT_FALSE(status.ok()) << c.command;
        for (const char* part : c.said)
            EXPECT_THAT(status.error(), HasSubstr(part)) << c.command;
        EXPECT_EQ(token, "unchanged") << c.command;
    }
}

} // namespace
} // namespace veltrane
