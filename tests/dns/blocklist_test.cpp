/*
 * Tests the blocklist sender check from header parsing to marks. firstExternalHop walks the
 * Received fields from the top and picks the provider's record of the sending host. listingName
 * and blocklistZone build the name asked of each zone, and listingAnswerOf turns a resolver result
 * into Listed, NotListed or Undecided. The zones and the delete choice round-trip through the ini
 * file. A fixture then wires MxResolver, BlocklistCheck, SpamSenderChecks and Classifier to a
 * dnsmasq serving two zones, so marks, query counts and explanations come from real DNS answers,
 * and a last test asks a port where nothing answers.
 */
#include "dns/mxresolver.h"
#include "rules/blacklist.h"
#include "rules/blocklistcheck.h"
#include "rules/classifier.h"
#include "rules/domaincheck.h"
#include "rules/ruleoptions.h"
#include "rules/spamsenderchecks.h"
#include "servers/dns/dnsmasqserver.h"
#include "support/paramname.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace veltrane {
namespace {

// -- Which hop is asked about ------------------------------------------------------------------

struct HopCase {
    const char* name;
    // Header fields, topmost first, with continuation lines held as entries of their own.
    HeaderLines headers;
    // The address firstExternalHop must return, or empty when no hop may be trusted.
    const char* hop;
};

const HopCase HopCases[] = {
    {"ProviderHopAboveForgedOnes",
     {"Received: from mail.sender.example (mail.sender.example [198.51.100.7])",
      "\tby mx.provider.example with ESMTPS id 1; Tue, 9 Mar 1999 10:20:30 +0100",
      "Received: from forged.example (forged.example [203.0.113.66]) by mail.sender.example", "Subject: hi"},
     "198.51.100.7"},
    {"InternalHopsPassedOver",
     {"Received: by mailstore.provider.example with LMTP id 9", "Received: from localhost (localhost [127.0.0.1])",
      " by filter.provider.example", "Received: from mx2 (mx2.provider.example [10.1.2.3]) by mx1",
      "Received: from out.sender.example ([198.51.100.8]) by mx2", "Received: from x [203.0.113.66] by y"},
     "198.51.100.8"},
    // The provider's field names no readable address: nothing below it may be trusted instead.
    {"UnreadableProviderHopEndsTheSearch",
     {"Received: from unknown (HELO sender) by mx.provider.example", "Received: from x ([203.0.113.66]) by y"},
     ""},
    {"AddressWithoutBrackets", {"Received: from sender.example (198.51.100.9) by mx.provider.example"}, "198.51.100.9"},
    {"ByInsideACommentIsNoEnd",
     {"Received: from host (authenticated by user) (host.example [198.51.100.10]) by mx"},
     "198.51.100.10"},
    {"IPv6", {"Received: from h (h.example [IPv6:2001:db8::25]) by mx"}, "2001:db8::25"},
    {"IPv4InIPv6Form", {"Received: from h (h.example [::ffff:198.51.100.11]) by mx"}, "198.51.100.11"},
    {"PrivateIPv6PassedOver",
     {"Received: from a ([fd00::1]) by b", "Received: from c ([2001:db8::26]) by d"},
     "2001:db8::26"},
    {"NoReceivedField", {"From: a@b.example", "Subject: hi"}, ""},
    {"OnlyInternalHops",
     {"Received: from localhost ([127.0.0.1]) by mx", "Received: from lan ([192.168.1.5]) by gw"},
     ""},
};

class FirstExternalHop : public ::testing::TestWithParam<HopCase> {};

TEST_P(FirstExternalHop, IsTheProvidersRecordOfTheSender) {
    EXPECT_EQ(firstExternalHop(GetParam().headers), GetParam().hop);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstExternalHop, ::testing::ValuesIn(HopCases), test::ParamName());

TEST(Blocklist, NamesAndZones) {
    EXPECT_EQ(listingName("192.0.2.1", "zen.example"), "1.2.0.192.zen.example");
    // Trace: 2001:db8::1 expands to 32 hex digits, 20010db8, then zeros, then 0001. They are
    // written out last digit first, one label each, before the zone.
    EXPECT_EQ(listingName("2001:db8::1", "z"), "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.z");
    EXPECT_EQ(listingName("not an address", "z"), "");
    // Spaces and dots around the zone are trimmed and letters lowered. A space inside, an empty
    // label or an empty text gives no zone.
    EXPECT_EQ(blocklistZone(" .Zen.Example. "), "zen.example");
    EXPECT_EQ(blocklistZone("two words.example"), "");
    EXPECT_EQ(blocklistZone("a..example"), "");
    EXPECT_EQ(blocklistZone(""), "");
}

// An answer is a listing only when it is an address in 127/8 and not a list's refusal.
TEST(Blocklist, OnlyALoopbackAnswerLists) {
    using V = ListingAnswer::Verdict;
    // Builds a resolver result the way MxResolver reports one, ok only for code 0 and with error
    // text only on failure, then classifies it.
    auto answer = [](int code, std::vector<std::string> addresses, bool timedOut = false) {
        MxLookupResult r;
        r.code = code;
        r.ok = code == 0;
        r.timedOut = timedOut;
        r.error = code == 0 ? "" : "failed";
        r.addresses = std::move(addresses);
        return listingAnswerOf(r);
    };
    // Code 3 is the server's word that the name does not exist, the usual reply for an unlisted
    // address; an empty successful answer is no listing either.
    EXPECT_EQ(answer(3, {}).verdict, V::NotListed);
    EXPECT_EQ(answer(0, {}).verdict, V::NotListed);
    EXPECT_EQ(answer(0, {"127.0.0.2"}).verdict, V::Listed);
    EXPECT_EQ(answer(0, {"127.0.0.2"}).detail, "127.0.0.2");
    // This address is still inside 127/8, but it is taken as the list refusing to serve, so
    // nothing is decided.
    EXPECT_EQ(answer(0, {"127.255.255.254"}).verdict, V::Undecided);
    EXPECT_EQ(answer(0, {"203.0.113.5"}).verdict, V::Undecided) << "a resolver filling in missing names";
    // A server failure, unlike a missing name, decides nothing, and a timed-out lookup reports
    // NoDnsAnswer as its detail.
    EXPECT_EQ(answer(2, {}).verdict, V::Undecided);
    EXPECT_EQ(answer(-1, {}, true).detail, NoDnsAnswer);
}

TEST(Blocklist, ZonesAndActionAreKeptInTheSettings) {
    // A settings file holding only a [Known] section, so the blocklist settings start from their
    // defaults.
    QTemporaryDir dir;
    const QString ini = dir.filePath("veltrane.ini");
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Known]\r\nValid=1\r\n");
    }
    EXPECT_TRUE(readRuleOptions(ini).blocklistZones.empty()) << "no zone unless the user adds one";
    RuleOptions options = readRuleOptions(ini);
    ASSERT_TRUE(writeRuleOptions(ini, options).ok());
    QFile written(ini);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_FALSE(written.readAll().contains("Blocklists")) << "a file without blocklists keeps none";
    written.close();

    // Two zones in a chosen order plus the delete choice must read back equal. Clearing the zones
    // must overwrite the stored list, not leave it in place.
    options.blocklistZones = {"zen.example", "bl.example"};
    options.blocklistDeletes = true;
    ASSERT_TRUE(writeRuleOptions(ini, options).ok());
    EXPECT_EQ(readRuleOptions(ini), options);
    options.blocklistZones.clear();
    ASSERT_TRUE(writeRuleOptions(ini, options).ok());
    EXPECT_EQ(readRuleOptions(ini), options) << "removing the last zone sticks";
}

// -- Against dnsmasq serving two blocklist zones -----------------------------------------------

// bl.example lists 192.0.2.2 and 192.0.2.4; bl2.example lists 192.0.2.4 and refuses to answer
// about 192.0.2.3, as a list does for a resolver it will not serve.
QStringList blocklistZones() {
    // Each --address makes dnsmasq answer one reversed-address name with a fixed address, and
    // --local keeps each zone on this server, so every other name in it gets no-such-name.
    return {"--address=/2.2.0.192.bl.example/127.0.0.2",
            "--address=/4.2.0.192.bl.example/127.0.0.4",
            "--address=/4.2.0.192.bl2.example/127.0.0.10",
            "--address=/3.2.0.192.bl2.example/127.255.255.254",
            "--local=/bl.example/",
            "--local=/bl2.example/"};
}

// A single Received field whose from part carries the address, so that address is the first
// external hop asked of the zones.
HeaderLines sentFrom(const std::string& address) {
    return {"Received: from sender.example (sender.example [" + address + "]) by mx.provider.example",
            "From: someone@sender.example", "Subject: hello"};
}

class BlocklistTest : public ::testing::Test {
protected:
    // One dnsmasq serves every test in the suite. It must be running before any fixture is built,
    // because the resolver member reads its address.
    static void SetUpTestSuite() {
        server_ = new test::DnsmasqServer;
        ASSERT_TRUE(server_->start(blocklistZones())) << server_->error().toStdString();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    // The domain check is off, so only the blocklists can mark; the zones are asked in this order,
    // bl.example first.
    void SetUp() override {
        book.options.domainCheckOn = false;
        book.options.blocklistZones = {"bl.example", "bl2.example"};
        classifier.setSenderChecks(&checks);
    }
    // Keeps entries and infos in step, so index i of one belongs to index i of the other.
    void message(const std::string& address) {
        MessageInfo info;
        info.size = 1000;
        info.headerLines = sentFrom(address);
        entries.push_back(FillEntry(info));
        infos.push_back(std::move(info));
    }
    // Every message's headers go to prepareSenderChecks before MarkForDeletion with -1 classifies
    // the whole list; the marks are then read back in entry order.
    std::vector<MarkState> classifyAll() {
        for (const MessageInfo& info : infos)
            classifier.prepareSenderChecks(info.headerLines);
        classifier.MarkForDeletion(entries, infos, -1);
        std::vector<MarkState> marks;
        for (const auto& e : entries)
            marks.push_back(e.mark);
        return marks;
    }

    static test::DnsmasqServer* server_;
    // Members are built in declaration order. The resolver needs server_, both checks hold the
    // resolver and book.options, and checks and classifier are built from those, so reordering
    // these lines would hand them unbuilt objects.
    MxResolver resolver{server_->address(), 5s};
    RuleBook book;
    lbKnown blacklist;
    DomainCheck domains{resolver, book.options};
    BlocklistCheck blocklists{resolver, book.options};
    SpamSenderChecks checks{blacklist, domains, &blocklists};
    Classifier classifier{book};
    std::vector<MessageEntry> entries;
    std::vector<MessageInfo> infos;
};
test::DnsmasqServer* BlocklistTest::server_ = nullptr;

TEST_F(BlocklistTest, ListedSendersAreMarkedAsChosenAndTheRestLeftAlone) {
    for (const char* address : {"192.0.2.2", "192.0.2.9", "192.0.2.3", "192.0.2.2", "192.0.2.4"})
        message(address);
    EXPECT_FALSE(blocklists.remembered(infos[0].headerLines)) << "the Why window asks nothing itself";
    EXPECT_EQ(classifyAll(),
              (std::vector<MarkState>{Mark::Question, Mark::None, Mark::None, Mark::Question, Mark::Question}));
    EXPECT_EQ(resolver.queriesSent(), 8) << "each address asked once of each zone in the run";
    EXPECT_TRUE(classifier.readyToClassify(infos[0].headerLines));
    ASSERT_TRUE(blocklists.remembered(infos[0].headerLines));
    EXPECT_EQ(blocklists.remembered(infos[0].headerLines)->zone, "bl.example");

    // The finding names the first zone, in the user's order, that lists the address.
    const auto both = blocklists.check(infos[4].headerLines);
    ASSERT_TRUE(both.has_value());
    EXPECT_TRUE(both->listed);
    EXPECT_EQ(both->zone, "bl.example");
    EXPECT_EQ(both->detail, "127.0.0.4");
    // A refusal leaves the address undecided and says why.
    const auto refused = blocklists.check(infos[2].headerLines);
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(refused->listed);
    EXPECT_EQ(refused->zone, "bl2.example");
    EXPECT_NE(refused->detail.find("127.255.255.254"), std::string::npos);

    book.options.blocklistDeletes = true;
    for (auto& e : entries)
        e.mark = Mark::None;
    EXPECT_EQ(classifyAll(),
              (std::vector<MarkState>{Mark::Delete, Mark::None, Mark::None, Mark::Delete, Mark::Delete}));
    EXPECT_EQ(resolver.queriesSent(), 8) << "answers are kept for the run";
}

TEST_F(BlocklistTest, TheReasonsNameTheHostAndTheZone) {
    message("192.0.2.2");
    message("192.0.2.3");
    // No classification ran first, yet the reason names the zone, so explain gets the answers it
    // needs on its own.
    const auto listed = classifier.explain(entries[0], infos[0].headerLines);
    EXPECT_EQ(listed.mark, Mark::Question);
    ASSERT_EQ(listed.reasons.size(), 1u);
    EXPECT_NE(listed.reasons[0].find("192.0.2.2"), std::string::npos) << listed.reasons[0];
    EXPECT_NE(listed.reasons[0].find("bl.example"), std::string::npos) << listed.reasons[0];
    const auto unchecked = classifier.explain(entries[1], infos[1].headerLines);
    EXPECT_EQ(unchecked.mark, Mark::None);
    ASSERT_EQ(unchecked.reasons.size(), 1u);
    EXPECT_EQ(unchecked.reasons[0].rfind("Note", 0), 0u) << unchecked.reasons[0];
}

TEST_F(BlocklistTest, NoZoneAsksNothing) {
    book.options.blocklistZones.clear();
    message("192.0.2.2");
    EXPECT_EQ(classifyAll(), std::vector<MarkState>{Mark::None});
    EXPECT_EQ(resolver.queriesSent(), 0);
}

// A DNS server that does not answer at all: nothing is marked, however long the wait.
TEST(BlocklistOutage, ASilentServerMarksNothing) {
    RuleBook book;
    book.options.domainCheckOn = false;
    book.options.blocklistZones = {"bl.example"};
    MxResolver resolver("127.0.0.1:9", 300ms); // the discard port: nothing answers
    lbKnown blacklist;
    DomainCheck domains(resolver, book.options);
    BlocklistCheck blocklists(resolver, book.options);
    SpamSenderChecks checks(blacklist, domains, &blocklists);
    Classifier classifier(book);
    classifier.setSenderChecks(&checks);
    MessageInfo info;
    info.headerLines = sentFrom("192.0.2.2");
    std::vector<MessageEntry> entries{FillEntry(info)};
    classifier.MarkForDeletion(entries, {info}, -1);
    EXPECT_EQ(entries[0].mark, Mark::None);
    // After the pass, check still returns a finding, one that records the address as not listed.
    const auto finding = blocklists.check(info.headerLines);
    ASSERT_TRUE(finding.has_value());
    EXPECT_FALSE(finding->listed);
}

} // namespace
} // namespace veltrane
