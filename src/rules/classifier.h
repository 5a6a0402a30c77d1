#pragma once

#include "message/messageentry.h"
#include "rules/authresults.h"
#include "rules/rulebook.h"
#include "rules/senderchecks.h"
#include "rules/textmatch.h"
#include "rules/textpattern.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace veltrane {

// Decides each message's mark from the rule book: exceptions, size, subject, sender and header
// rules, the domain check and the blacklist, in that order. Counts hits on the rules that match
// and, in explain mode, counts nothing and writes one reason line per match instead.
class Classifier {
public:
    explicit Classifier(RuleBook& rules);

    // Steps 6 and 7; without them only the rule lists and the size limits decide.
    void setSenderChecks(SenderChecks* checks) { senderChecks_ = checks; }
    SenderChecks* senderChecks() const { return senderChecks_; }
    // The number (1 to 12) of the mailbox being checked, for "To does not contain" rules.
    void setMailboxNumber(std::function<int()> serverToIndex) { mailboxNumber_ = std::move(serverToIndex); }

    // The sender domains no lookup could decide (lower case, with the reason), met outside
    // an explanation; cleared and read by the caller.
    std::map<std::string, std::string> UncheckedDomains;
    // The same for the blocklist zones that could not be asked (by zone, with the reason).
    std::map<std::string, std::string> UncheckedBlocklists;
    // The patterns that gave up on a header (too much backtracking) outside an explanation: each
    // such match counted as no match. Cleared and read by the caller, which says so once.
    std::set<std::string> PatternsOverLimit;

    // Starts, without waiting, the DNS lookup the classification of a message will need, so the
    // lookups of many messages run side by side.
    void prepareSenderChecks(const HeaderLines& headers);
    // Whether a message can be classified now without waiting for a lookup.
    bool readyToClassify(const HeaderLines& headers) const;

    // Classifies entry `index` (0-based), or every entry in order when it is -1. Entry i reads the
    // header lines of infos[i]; the mark it has now is where the classification starts.
    void MarkForDeletion(std::vector<MessageEntry>& entries, const std::vector<MessageInfo>& infos, int index);

    // Why a message is marked: every test runs on it, starting unmarked, and each rule that
    // applies gives a reason line. A query: no entry changes and no hit is counted, and a
    // classification run while it waits for a lookup is not affected by it.
    struct Explanation {
        MarkState mark = -1; // the mark the rules give the message on their own
        std::vector<std::string> reasons;
    };
    Explanation explain(const MessageEntry& entry, const HeaderLines& headers);

private:
    bool explaining() const { return reasons_ != nullptr; }
    void whyAdd(bool deletes, const std::string& name, bool caseSensitive, const std::string& matches,
                const std::string& condition);
    void whyExcept(const std::string& name, const std::string& condition, bool caseSensitive,
                   const std::string& matches);

    struct Verdict {
        bool matched = false;
        bool deletes = false;
    };
    // The single tests on the message being classified, in the order MarkForDeletion runs them.
    std::optional<int> qIsInException();
    Verdict tooBigSmall();
    Verdict qMarkThisSubject();
    Verdict qmarkThisSender();
    Verdict qMarkThisHeader();
    Verdict providerVerdicts();

    struct Pattern {
        std::string raw;
        std::string folded;
    };
    // A rule row read once from its list, kept until the list changes.
    struct Rule {
        int row = 0;
        std::string what;          // column 1 (column 0 of an exception)
        std::string conditionText; // the stored condition name
        std::optional<Condition> condition;
        Pattern pattern;
        bool caseSensitive = false;
        bool deletes = false;
        bool wholeWordPossible = false; // the pattern is no blank text and holds no delimiter
        // The compiled pattern of a pattern condition; null when it does not compile, and such a
        // rule matches nothing.
        std::shared_ptr<const TextPattern> regex;
        std::optional<AuthCondition> auth; // an Authentication-Results rule
        // Header list specials and exception targets.
        enum class Kind {
            Plain,
            ToDoesNotContain,
            SenderNotReplyTo,
            SenderIsTo,
            AuthResult,
            Domain,
            Address,
            Subject,
            AnyHeader,
            Field
        };
        Kind kind = Kind::Plain;
        int mailbox = -1; // "To does not contain": the mailbox number after the separator
    };
    struct CompiledList {
        const RuleList* list = nullptr;
        uint64_t revision = UINT64_MAX;
        std::vector<Rule> rules;
    };
    // The message being classified, with the folded forms the rules compare against.
    struct Message {
        const MessageEntry* entry = nullptr;
        const HeaderLines* headers = nullptr;
        std::string foldedSubject;
        std::vector<std::string> foldedLines; // reused between messages
        size_t examinedLines = 0;             // every header line but the last
        // The provider's Authentication-Results header, read when a rule first asks for it.
        bool authRead = false;
        std::optional<AuthResults> auth;
    };

    void compile();
    void compileList(CompiledList& compiled, const RuleList& list);
    void prepare(const MessageEntry& entry, const HeaderLines& headers);
    void classify(std::vector<MessageEntry>& entries, size_t index, const HeaderLines& headers);
    bool headerRowMatches(const Rule& rule, bool& stop);
    bool specialHeaderMatches(const Rule& rule);
    void bump(RuleList& list, int row);
    void scanResult(Verdict& verdict, bool deletes, bool& stop) const;
    void noteUncheckedDomain(const DomainFinding& finding);

    // Whether the rule's condition holds; a pattern that gave up is no verdict either way.
    bool matches(const Rule& rule, std::string_view raw, std::string_view folded);
    TextPattern::Result positiveMatch(const Rule& rule, std::string_view raw, std::string_view folded) const;
    void noteOverLimit(const Rule& rule);
    const std::optional<AuthResults>& providerHeader();
    std::string providerId() const;
    void learnProvider(const HeaderLines& headers);

    RuleBook& rules_;
    SenderChecks* senderChecks_ = nullptr;
    std::function<int()> mailboxNumber_;
    CompiledList subject_, sender_, header_, exceptions_;
    Message message_;
    // Where the reason lines of the running explanation go; null outside one.
    std::vector<std::string>* reasons_ = nullptr;
    // Learning the provider's authserv-id: the topmost id seen, and how many messages in a row
    // carried it on top.
    int providerMailbox_ = 0;
    std::string providerCandidate_;
    int providerVotes_ = 0;
};

// One reason line: the prefix, name and condition, and the quoted pattern with the case suffix
// when there is a pattern.
std::string formatReasonLine(const std::string& prefix, const std::string& name, const std::string& condition,
                             const std::string& pattern, bool caseSensitive);

} // namespace veltrane
