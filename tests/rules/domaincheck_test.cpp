/*
 * Tests DomainCheck against fake resolvers: which address domain it takes from From and Reply-To
 * lines, that each domain is asked for once per run whatever its case, and that only domains found
 * not to exist raise the unknownDomains counter in RuleOptions. Lookups go out through the
 * resolver's ask, and the check waits for answers through waitFor with a condition. The deferred
 * and reentrant resolvers test answers that arrive late, in another order, or while the same
 * domain is being judged again.
 */
#include "rules/domaincheck.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace veltrane {
namespace {

using Verdict = DomainAnswer::Verdict;

// Answers from a fixed table (compared as DNS does, without regard to case; names not in it do
// not exist) and keeps every name it was asked for. Answers come at once, or, when `deferred`,
// only while someone waits, last question first.
class FakeResolver : public DomainResolver {
public:
    // Table keys must be lower case, because answerFor lowercases the question before the lookup.
    explicit FakeResolver(std::map<std::string, DomainAnswer> answers) : answers_(std::move(answers)) {}
    // Every call is recorded, repeats included, so a test can prove that the check did not ask
    // twice.
    void ask(const std::string& domain, Done done) override {
        asked.push_back(domain);
        if (deferred)
            open_.emplace_back(domain, std::move(done));
        else
            done(answerFor(domain));
    }
    void waitFor(const std::function<bool()>& enough) override {
        // Answers are delivered from the back of the queue and stop as soon as enough() holds.
        // With questions one, good and two queued, waiting for one delivers two, then good, then
        // one.
        while (!enough() && !open_.empty()) {
            // The entry is moved out and removed before done runs, so the queue stays consistent
            // if done asks again.
            auto [domain, done] = std::move(open_.back());
            open_.pop_back();
            done(answerFor(domain));
        }
    }
    // The unsigned char cast keeps std::tolower defined for bytes above 127; any name not in the
    // table answers Missing.
    DomainAnswer answerFor(const std::string& domain) const {
        std::string lower = domain;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto found = answers_.find(lower);
        return found == answers_.end() ? DomainAnswer{Verdict::Missing, {}} : found->second;
    }

    std::vector<std::string> asked;
    bool deferred = false;

private:
    std::map<std::string, DomainAnswer> answers_;
    std::vector<std::pair<std::string, Done>> open_;
};

// Two kinds of Undecided answer: one carries NoDnsAnswer and the other carries a server's own
// text.
const std::map<std::string, DomainAnswer> Answers = {
    {"good.example", {Verdict::Exists, {}}},
    {"silent.example", {Verdict::Undecided, std::string(NoDnsAnswer)}},
    {"failing.example", {Verdict::Undecided, "Domain server failure"}},
};

// finding is nullopt when nothing is reported, and asked is the exact list of lookups expected, in
// order.
struct DomainCase {
    const char* name;
    HeaderLines headers;
    std::optional<DomainFinding> finding;
    std::vector<std::string> asked;
};

} // namespace

// Lets gtest print a DomainFinding readably when an expectation fails.
void PrintTo(const DomainFinding& f, std::ostream* os) {
    *os << f.domain << (f.unknown ? " unknown" : " not checked: ") << f.notChecked;
}

namespace {

// Reply-To wins over From when present, and the reported domain keeps the spelling of the header
// it came from. Both headers in the first case ask only for good.example. Undecided answers give
// unknown false and the reason in notChecked.
TEST(DomainCheck, TestsTheReplyToDomainWhenThereIsOne) {
    const DomainCase cases[] = {
        {"Reply-to valid, From unknown: From is not tested",
         {"From: Spam <a@nowhere.example>", "Reply-To: b@good.example"},
         std::nullopt,
         {"good.example"}},
        {"Reply-to unknown",
         {"From: a@good.example", "Reply-to: <b@Nowhere.example>"},
         DomainFinding{"Nowhere.example", true, {}},
         {"Nowhere.example"}},
        {"no Reply-to, From unknown",
         {"From: \"A\" <a@nowhere.example>"},
         DomainFinding{"nowhere.example", true, {}},
         {"nowhere.example"}},
        {"the same domain in both, in other case",
         {"From: a@GOOD.example", "Reply-to: b@good.EXAMPLE"},
         std::nullopt,
         {"good.EXAMPLE"}},
        {"an address without at sign is its own domain",
         {"From: nowhere"},
         DomainFinding{"nowhere", true, {}},
         {"nowhere"}},
        {"no addresses at all", {"Subject: hello", "From: Someone <>"}, std::nullopt, {}},
        {"no answer from the server",
         {"From: a@Silent.example"},
         DomainFinding{"Silent.example", false, "the DNS server did not answer"},
         {"Silent.example"}},
        {"a server failure",
         {"From: a@failing.example"},
         DomainFinding{"failing.example", false, "Domain server failure"},
         {"failing.example"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeResolver resolver(Answers);
        RuleOptions options;
        DomainCheck check(resolver, options);
        EXPECT_EQ(check.CheckDomain(c.headers), c.finding);
        EXPECT_EQ(resolver.asked, c.asked);
        // A fresh counter reads "0", and becomes "1" only when the finding is an unknown domain.
        EXPECT_EQ(options.unknownDomains, c.finding && c.finding->unknown ? "1" : "0");
    }
}

TEST(DomainCheck, EachDomainIsLookedUpOnceAndOnlyNonExistentOnesAreCounted) {
    FakeResolver resolver(Answers);
    RuleOptions options;
    // Worked count: 41, plus nowhere.example and other.invalid, gives 43. The NoWhere.Example
    // repeat is answered from the cache and is not counted again.
    options.unknownDomains = "41";
    DomainCheck check(resolver, options);

    EXPECT_TRUE(check.qUnknownDomain("nowhere.example"));
    EXPECT_TRUE(check.qUnknownDomain("NoWhere.Example"));
    EXPECT_FALSE(check.qUnknownDomain("good.example"));
    EXPECT_FALSE(check.qUnknownDomain("GOOD.example"));
    EXPECT_TRUE(check.qUnknownDomain("other.invalid"));
    // An outage decides nothing, is not counted, and is not asked again in this run.
    EXPECT_FALSE(check.qUnknownDomain("silent.example"));
    std::string why;
    // A different case hits the cached Undecided verdict and its reason without a new lookup.
    EXPECT_EQ(check.judge("SILENT.example", &why), Verdict::Undecided);
    EXPECT_EQ(why, NoDnsAnswer);

    EXPECT_EQ(resolver.asked,
              (std::vector<std::string>{"nowhere.example", "good.example", "other.invalid", "silent.example"}));
    EXPECT_EQ(options.unknownDomains, "43");
    // The found and missing sets hold one entry per domain, in lower case.
    EXPECT_EQ(check.lbOkDomains(), (std::unordered_set<std::string>{"good.example"}));
    EXPECT_EQ(check.lbBadDomains(), (std::unordered_set<std::string>{"nowhere.example", "other.invalid"}));
    EXPECT_EQ(check.undecidedDomains().size(), 1u);

    // A counter that is no number starts again from nothing.
    options.unknownDomains = "many";
    // A counter that does not parse as a number restarts, so one new unknown domain makes it "1".
    EXPECT_TRUE(check.qUnknownDomain("third.invalid"));
    EXPECT_EQ(options.unknownDomains, "1");
}

TEST(DomainCheck, LookupsStartedAheadAreCountedWhenTheCheckMeetsThem) {
    FakeResolver resolver(Answers);
    // With deferred set, prepare only queues questions, and nothing is answered until the check
    // waits.
    resolver.deferred = true;
    RuleOptions options;
    DomainCheck check(resolver, options);
    const HeaderLines first = {"From: a@one.invalid"}, again = {"From: b@ONE.invalid"},
                      second = {"From: c@good.example"}, never = {"From: d@two.invalid"}, none = {"Subject: x"};

    // again differs from first only in case, and none holds no address, so three lookups go out
    // for five header sets.
    for (const HeaderLines* headers : {&first, &again, &second, &never, &none})
        check.prepare(*headers);
    EXPECT_EQ(resolver.asked, (std::vector<std::string>{"one.invalid", "good.example", "two.invalid"}));
    // A message is not ready while its domain is unanswered, but one with no domain is ready at
    // once.
    EXPECT_FALSE(check.ready(first));
    EXPECT_TRUE(check.ready(none));

    // The answers come in last first; the first message's verdict still comes out right, and
    // nothing is counted before the check asks for it.
    EXPECT_EQ(check.CheckDomain(first), (DomainFinding{"one.invalid", true, {}}));
    EXPECT_TRUE(check.ready(second));
    EXPECT_TRUE(check.ready(never));
    // Only one.invalid has been counted, although two.invalid was also answered Missing.
    EXPECT_EQ(options.unknownDomains, "1");
    // The finding carries this message's spelling, and the answer comes from the cache with no new
    // lookup.
    EXPECT_EQ(check.CheckDomain(again), (DomainFinding{"ONE.invalid", true, {}}));
    EXPECT_EQ(check.CheckDomain(second), std::nullopt);
    EXPECT_EQ(options.unknownDomains, "1") << "a domain no message was checked against is not counted";
    EXPECT_EQ(resolver.asked.size(), 3u);
}

// A lookup lets other work run meanwhile; here that work judges the same domain first.
class ReentrantResolver : public DomainResolver {
public:
    // Holds only the latest callback and domain, and answers nothing until waitFor runs.
    void ask(const std::string& domain, Done done) override {
        ++lookups;
        pending_ = std::move(done);
        domain_ = domain;
    }
    // Before delivering the answer, judges the same domain again through the check. Clearing
    // nested stops that inner judgement from nesting once more, and clearing pending_ keeps the
    // Missing answer from being delivered twice.
    void waitFor(const std::function<bool()>&) override {
        if (DomainCheck* check = std::exchange(nested, nullptr))
            check->qUnknownDomain(domain_);
        if (pending_)
            std::exchange(pending_, nullptr)({Verdict::Missing, {}});
    }
    DomainCheck* nested = nullptr;
    int lookups = 0;

private:
    Done pending_;
    std::string domain_;
};

// The domain is judged twice during one lookup, yet the counter rises by one and the resolver is
// asked once.
TEST(DomainCheck, ADomainJudgedDuringItsOwnLookupIsCountedOnce) {
    ReentrantResolver resolver;
    RuleOptions options;
    DomainCheck check(resolver, options);
    resolver.nested = &check;
    EXPECT_TRUE(check.qUnknownDomain("nowhere.example"));
    EXPECT_EQ(options.unknownDomains, "1");
    EXPECT_EQ(resolver.lookups, 1);
}

} // namespace
} // namespace veltrane
