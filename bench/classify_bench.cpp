// Classifying a mailbox: 10,000 messages with realistic headers against 1,000 rules over the four
// lists, every condition represented. Reports messages per second and the resident memory growth
// across the run (it should stay flat: nothing is kept per message).
//
//   make bench            (or: build/bench/classify_bench)
//
// On the development machine (2 cores, Debian 12): 18,400 messages/s both for the whole list at
// once and one message at a time; resident memory growth across the run 0 kB.
//
// Argument 1 turns 100 of the 1,000 rules into pattern and negated rules. Five runs of /1 and /0 in
// turn on the same machine under a build's load (medians, messages/s): whole list 14,570 with
// patterns against 15,180 plain, one at a time 14,610 against 15,980; pair by pair /1 ran at 0.93
// of /0 (0.75 to 1.19), and no run with patterns fell below 12,400.

#include "message/messageentry.h"
#include "rules/classifier.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace veltrane {
namespace {

constexpr int MessageCount = 10000;

long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

const std::vector<std::string> Words = {
    "offer",   "meeting", "invoice", "report", "weekend", "lottery", "winner", "cheap",  "pharmacy", "project",
    "budget",  "family",  "photos",  "dinner", "urgent",  "account", "verify", "bonus",  "casino",   "review",
    "release", "notes",   "holiday", "ticket", "update",  "free",    "money",  "credit", "loan",     "diet"};

std::string word(std::mt19937& rng) {
    return Words[rng() % Words.size()];
}

std::string phrase(std::mt19937& rng, int words) {
    std::string s = word(rng);
    for (int i = 1; i < words; ++i)
        s += " " + word(rng);
    return s;
}

MessageInfo makeMessage(std::mt19937& rng, int n) {
    MessageInfo info;
    info.size = 500 + static_cast<long long>(rng() % 60000);
    HeaderLines& h = info.headerLines;
    const std::string domain = "host" + std::to_string(rng() % 500) + ".example";
    h.push_back("Return-Path: <sender" + std::to_string(n) + "@" + domain + ">");
    const int hops = 2 + static_cast<int>(rng() % 4);
    for (int i = 0; i < hops; ++i) {
        h.push_back("Received: from relay" + std::to_string(i) + "." + domain + " (relay" + std::to_string(i) + "." +
                    domain + " [192.0.2." + std::to_string(rng() % 250) + "])");
        h.push_back("\tby mx.provider.example (Postfix) with ESMTP id " + std::to_string(rng()) + ";");
        h.push_back("\tTue, 9 Mar 2021 10:" + std::to_string(10 + rng() % 50) + ":30 +0100");
    }
    h.push_back("Message-ID: <" + std::to_string(rng()) + "." + std::to_string(n) + "@" + domain + ">");
    h.push_back("Date: Tue, 9 Mar 2021 10:20:30 +0100");
    h.push_back("From: \"" + phrase(rng, 2) + "\" <" + word(rng) + "." + word(rng) + std::to_string(rng() % 10) + "@" +
                domain + ">");
    h.push_back("To: me@home.example");
    if (rng() % 3 == 0)
        h.push_back("Subject: =?utf-8?Q?" + word(rng) + "_" + word(rng) + "_=C3=A9t=C3=A9?= " + phrase(rng, 2));
    else if (rng() % 5 == 0)
        h.push_back("Subject: =?utf-8?B?SGVsbG8gV29ybGQ=?= " + phrase(rng, 3));
    else
        h.push_back("Subject: " + phrase(rng, 5));
    h.push_back("MIME-Version: 1.0");
    h.push_back("Content-Type: multipart/alternative;");
    h.push_back("\tboundary=\"----=_Part_" + std::to_string(rng()) + "\"");
    h.push_back("X-Mailer: Mailer " + std::to_string(rng() % 9));
    if (rng() % 2)
        h.push_back("Reply-To: reply@" + domain);
    h.push_back("X-Priority: 3");
    return info;
}

// With `patterns`, 100 of the 1,000 rules become pattern and negated rules (40 subject, 30 sender, 30
// header) that, like the others, mostly miss.
void fillRules(RuleBook& book, std::mt19937& rng, bool patterns) {
    const char* subjectConditions[] = {"Contains", "Contains (whole word)", "Equals", "Starts with", "Ends with",
                                       "Is blank", "Is UPPERCASE"};
    const char* senderConditions[] = {
        "Contains", "Contains (whole word)", "Equals",      "Starts with", "Ends with",
        "Is blank", "Is UPPERCASE",          "All numeric", "50% numeric", "First char numeric"};
    const char* lineConditions[] = {"Contains", "Contains (whole word)", "Equals", "Starts with", "Ends with"};
    auto yes = [&rng](int oneIn) { return rng() % oneIn == 0 ? "Yes" : "No"; };
    // The patterns mostly miss, as real rules do for most mail: every message goes a long way.
    for (int i = 0; i < 100; ++i) {
        const char* what[] = {"E-mail address", "Domain name", "Subject", "Subject:", "Any Header", "CC:"};
        const std::string w = what[i % 6];
        const std::string pattern = (w == "E-mail address") ? "friend" + std::to_string(i) + "@home.example"
                                    : (w == "Domain name")  ? "trusted" + std::to_string(i) + ".example"
                                                            : "Project-" + std::to_string(i);
        book.exceptions.addRule({w, lineConditions[i % 5], pattern, yes(3), "0", "", std::to_string(3 + i % 12)});
    }
    for (int i = 0; i < 400; ++i) {
        if (patterns && i % 10 == 0) {
            const std::string p =
                i % 20 ? "^(" + word(rng) + "|" + word(rng) + ") \\d{2,}" : "\\b" + word(rng) + "[0-9]+\\b";
            // The negated ones ask for what nearly every subject has, so they rarely hold.
            book.subject.addRule(
                {"", i % 40 ? "Matches pattern" : "Does not match pattern", i % 40 ? p : "[a-z]", yes(4), yes(2), "0"});
            continue;
        }
        const char* c = subjectConditions[i % 7];
        book.subject.addRule(
            {"", c, phrase(rng, 1 + static_cast<int>(rng() % 3)) + std::to_string(i % 10), yes(4), yes(2), "0"});
    }
    for (int i = 0; i < 300; ++i) {
        if (patterns && i % 10 == 0) {
            book.sender.addRule({"", i % 2 ? "Domain name" : "E-mail address",
                                 i % 30 ? "Matches pattern" : "Does not contain",
                                 i % 30 ? "^spam" + std::to_string(i) + "[a-z]*\\.example$" : "@", yes(2), "0"});
            continue;
        }
        const char* c = senderConditions[i % 10];
        book.sender.addRule(
            {"", i % 2 ? "Domain name" : "E-mail address", c, "spam" + std::to_string(i) + ".example", yes(2), "0"});
    }
    for (int i = 0; i < 197; ++i) {
        if (patterns && i % 6 == 0 && i < 6 * 30) {
            const std::string p = i % 12 ? "^X-Spam-Tool: " + word(rng) + "\\d+" : "^Received: from .*\\[10\\.6\\.";
            book.header.addRule(
                {"", i % 18 ? "Matches pattern" : "Does not contain", i % 18 ? p : "Date:", yes(4), yes(2), "0"});
            continue;
        }
        book.header.addRule(
            {"", lineConditions[i % 5], "X-Spam-Tool: " + word(rng) + std::to_string(i), yes(4), yes(2), "0"});
    }
    book.header.addRule({"", "Sender", "does not match Reply-to", "No", "No", "0"});
    book.header.addRule({"", "Sender", "equals To field", "No", "Yes", "0"});
    book.header.addRule({"", "To does not contain", "me@home.example - MailBox #1", "No", "No", "0"});
}

struct Mailbox {
    RuleBook book;
    std::vector<MessageInfo> infos;
    std::vector<MessageEntry> entries;

    explicit Mailbox(bool patterns) {
        std::mt19937 ruleRng(20261211);
        fillRules(book, ruleRng, patterns);
        std::mt19937 rng(20261212); // the same messages for both rule books
        for (int n = 0; n < MessageCount; ++n) {
            infos.push_back(makeMessage(rng, n));
            entries.push_back(FillEntry(infos.back()));
        }
    }
};

// Argument 0: today's plain rules; 1: the same count with 100 pattern and negated rules among them.
Mailbox& mailbox(const benchmark::State& state) {
    static Mailbox plain(false), withPatterns(true);
    return state.range(0) ? withPatterns : plain;
}

// The "&Auto mark msgs" and end-of-check pass: every row at once.
void BM_ClassifyMailbox(benchmark::State& state) {
    Mailbox& box = mailbox(state);
    Classifier classifier(box.book);
    classifier.setMailboxNumber([] { return 1; });
    classifier.MarkForDeletion(box.entries, box.infos, -1); // warm: rules compiled, buffers grown
    const long before = residentKilobytes();
    for (auto _ : state) {
        for (auto& e : box.entries)
            e.mark = Mark::None;
        classifier.MarkForDeletion(box.entries, box.infos, -1);
    }
    state.counters["msgs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * MessageCount, benchmark::Counter::kIsRate);
    state.counters["rss_growth_kB"] = static_cast<double>(residentKilobytes() - before);
    int accepted = 0, marked = 0;
    for (const auto& e : box.entries) {
        accepted += e.mark >= Mark::FirstException;
        marked += e.mark == Mark::Delete || e.mark == Mark::Question;
    }
    state.counters["accepted"] = accepted;
    state.counters["marked"] = marked;
}
BENCHMARK(BM_ClassifyMailbox)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// As during a check: one message at a time, as each arrives.
void BM_ClassifyOneByOne(benchmark::State& state) {
    Mailbox& box = mailbox(state);
    Classifier classifier(box.book);
    classifier.setMailboxNumber([] { return 1; });
    for (auto _ : state) {
        for (int i = 0; i < MessageCount; ++i) {
            box.entries[static_cast<size_t>(i)].mark = Mark::None;
            classifier.MarkForDeletion(box.entries, box.infos, i);
        }
    }
    state.counters["msgs/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * MessageCount, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClassifyOneByOne)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
} // namespace veltrane

BENCHMARK_MAIN();
