/*
 * Marks mail entries by the user's rule lists and the sender checks. compile turns the four lists
 * (exceptions, subject, sender, header) into Rule records, each list cached until its revision
 * changes. classify takes one message through prepare, then exceptions (which end the work), size
 * limits, subject, sender and header rules, the provider's DMARC verdict, and finally the domain,
 * blocklist and known-spammer checks of senderChecks_. A mark only rises, toward Delete. When
 * reasons_ is set, classification runs in explain mode: it collects reason lines, leaves hit
 * counts alone and goes on past a delete. ReasonsScope switches that pointer for explain and
 * MarkForDeletion.
 */
#include "rules/classifier.h"

#include "base/number.h"
#include "base/text.h"
#include "message/headers.h"
#include "message/markstate.h"

#include <algorithm>

namespace veltrane {

namespace {

// Reason-line prefixes; formatReasonLine adds one more space after each.
const char* const DeletePrefix = "Delete   : ";
const char* const QuestionPrefix = "Question : ";
const char* const ExceptionPrefix = "Exception : ";
const char* const NotePrefix = "Note     : ";

// The ranges depend on the order of Condition. Subject rows allow everything up to IsUppercase
// plus the pattern conditions, header rows everything up to EndsWith plus the pattern conditions,
// and exception rows only up to EndsWith. A condition outside its list's range is dropped in
// compileList, so that rule never matches.
bool allowedIn(RuleListKind kind, Condition c) {
    switch (kind) {
    case RuleListKind::Sender:
        return true;
    case RuleListKind::Subject:
        return c <= Condition::IsUppercase || c >= Condition::MatchesPattern;
    case RuleListKind::Header:
        return c <= Condition::EndsWith || c >= Condition::MatchesPattern;
    case RuleListKind::Exception:
        return c <= Condition::EndsWith;
    }
    return false;
}

// An address without "@" is returned whole; "a@b@c" gives "b@c".
std::string_view afterFirstAt(std::string_view address) {
    const size_t at = address.find('@');
    return at == std::string_view::npos ? address : address.substr(at + 1);
}

// Without "@", find gives npos and the whole address is kept.
std::string_view beforeFirstAt(std::string_view address) {
    return address.substr(0, address.find('@'));
}

std::optional<long long> decimal(const std::string& text) {
    return parseNumber<long long>(text);
}

} // namespace

// For example, prefix "Delete   : ", name "Size", condition "smaller than" and pattern "1000" give
// `Delete   :  Size smaller than "1000" `. The case mark is appended after that trailing space.
std::string formatReasonLine(const std::string& prefix, const std::string& name, const std::string& condition,
                             const std::string& pattern, bool caseSensitive) {
    if (pattern.empty())
        return prefix + " " + name + " " + condition;
    return prefix + " " + name + " " + condition + " \"" + pattern + "\" " + (caseSensitive ? " (Case Sensitive)" : "");
}

Classifier::Classifier(RuleBook& rules) : rules_(rules), mailboxNumber_([] { return 0; }) {}

// Reason lines are written only in explain mode. The pattern and condition arguments come in the
// reverse order of formatReasonLine's.
void Classifier::whyAdd(bool deletes, const std::string& name, bool caseSensitive, const std::string& matches,
                        const std::string& condition) {
    if (reasons_)
        reasons_->push_back(
            formatReasonLine(deletes ? DeletePrefix : QuestionPrefix, name, condition, matches, caseSensitive));
}

void Classifier::whyExcept(const std::string& name, const std::string& condition, bool caseSensitive,
                           const std::string& matches) {
    if (reasons_)
        reasons_->push_back(formatReasonLine(ExceptionPrefix, name, condition, matches, caseSensitive));
}

// Hit counts change only in a real classification, never in an explanation.
void Classifier::bump(RuleList& list, int row) {
    if (!explaining())
        BumpUpGrid(list, row);
}

// ---------------------------------------------------------------------------------------------
// Rules are read from their cells once and kept until their list changes; hit counts do not
// count as a change.

void Classifier::compileList(CompiledList& compiled, const RuleList& list) {
    // The cache is kept only while it is the same list object at the same revision.
    if (compiled.list == &list && compiled.revision == list.revision())
        return;
    compiled.list = &list;
    compiled.revision = list.revision();
    compiled.rules.clear();
    const RuleListKind kind = list.kind();
    // Rows are read from 1 onward.
    for (int row = 1; row < list.rowCount(); ++row) {
        Rule rule;
        rule.row = row;
        if (kind == RuleListKind::Exception) {
            rule.what = list.cell(ExceptionColumn::What, row);
            if (rule.what.empty())
                continue; // an empty exception row is skipped, the rows after it still count
            rule.conditionText = list.cell(ExceptionColumn::Condition, row);
            rule.pattern.raw = list.cell(ExceptionColumn::Matches, row);
            rule.caseSensitive = list.flag(ExceptionColumn::Case, row);
            // Any What text other than these four names a header field, read with GetHeader in
            // qIsInException.
            if (rule.what == RuleText::DomainName)
                rule.kind = Rule::Kind::Domain;
            else if (rule.what == RuleText::EmailAddress)
                rule.kind = Rule::Kind::Address;
            else if (rule.what == RuleText::Subject)
                rule.kind = Rule::Kind::Subject;
            else if (rule.what == RuleText::AnyHeader)
                rule.kind = Rule::Kind::AnyHeader;
            else
                rule.kind = Rule::Kind::Field;
        } else {
            rule.what = list.cell(1, row);
            if (rule.what.empty())
                break; // the first row without a "What" ends the list
            // The Delete flag is read from the subject column for sender and header lists as well.
            rule.deletes = list.flag(SubjectColumn::Delete, row);
            if (kind == RuleListKind::Sender) {
                rule.conditionText = list.cell(SenderColumn::Condition, row);
                rule.pattern.raw = list.cell(SenderColumn::Matches, row);
            } else {
                // In subject and header lists the What cell is itself the condition name.
                rule.conditionText = rule.what;
                rule.pattern.raw = list.cell(SubjectColumn::Matches, row);
                rule.caseSensitive = list.flag(SubjectColumn::Case, row);
            }
            // These three What texts turn a header row into a special rule that
            // specialHeaderMatches handles.
            if (kind == RuleListKind::Header && rule.what == RuleText::Sender) {
                rule.kind = rule.pattern.raw == RuleText::DoesNotMatchReplyTo ? Rule::Kind::SenderNotReplyTo
                                                                              : Rule::Kind::SenderIsTo;
            } else if (kind == RuleListKind::Header && rule.what == RuleText::AuthenticationResults) {
                rule.kind = Rule::Kind::AuthResult;
                rule.auth = parseAuthCondition(rule.pattern.raw);
            } else if (kind == RuleListKind::Header && rule.what == RuleText::ToDoesNotContain) {
                rule.kind = Rule::Kind::ToDoesNotContain;
                // "address - MailBox #n": a row without a readable number applies to no mailbox.
                const size_t sep = rule.pattern.raw.rfind(RuleText::MailboxSeparator);
                if (sep != std::string::npos) {
                    rule.mailbox = static_cast<int>(
                        decimal(rule.pattern.raw.substr(sep + RuleText::MailboxSeparator.size())).value_or(-1));
                    rule.pattern.raw.resize(sep);
                }
            }
        }
        // The folded pattern is made after any mailbox suffix is cut, so it matches the raw
        // pattern in use.
        rule.pattern.folded = FoldCase(rule.pattern.raw);
        // Only a non-blank pattern with no delimiter in it can ever stand as a whole word.
        rule.wholeWordPossible =
            !IsBlank(rule.pattern.raw) && std::none_of(rule.pattern.raw.begin(), rule.pattern.raw.end(), IsDelimiter);
        // An unknown condition name leaves the condition empty, and matches() then returns false.
        rule.condition = conditionFromName(rule.conditionText);
        if (rule.condition && !allowedIn(kind, *rule.condition))
            rule.condition.reset();
        // A regex is compiled only for plain rows with a pattern condition, and it carries the
        // case flag with it.
        if (rule.kind == Rule::Kind::Plain && rule.condition && conditionIsPattern(*rule.condition))
            rule.regex = TextPattern::compile(rule.pattern.raw, rule.caseSensitive);
        compiled.rules.push_back(std::move(rule));
    }
}

void Classifier::compile() {
    compileList(exceptions_, rules_.exceptions);
    compileList(subject_, rules_.subject);
    compileList(sender_, rules_.sender);
    compileList(header_, rules_.header);
}

bool Classifier::matches(const Rule& rule, std::string_view raw, std::string_view folded) {
    if (!rule.condition)
        return false;
    // Pattern and negated conditions are tried in their positive form and the result is inverted
    // when negated. For example, "does not contain x" on "abc" gives NoMatch, which becomes true.
    // A pattern that gives up counts as false either way.
    if (conditionIsPattern(*rule.condition) || conditionIsNegated(*rule.condition)) {
        // A rule of nothing matches nothing, negated or not: an empty pattern would match every text.
        if (rule.pattern.raw.empty())
            return false;
        const TextPattern::Result positive = positiveMatch(rule, raw, folded);
        if (positive == TextPattern::Result::OverLimit) {
            noteOverLimit(rule);
            return false;
        }
        return (positive == TextPattern::Result::Match) != conditionIsNegated(*rule.condition);
    }
    // Without the case flag both sides are compared in folded form, which is exactly what the
    // conditions do when they fold for themselves.
    // The conditions without a pattern look at the text itself ("Is UPPERCASE" would hold for
    // every folded text).
    const bool exact = rule.caseSensitive || conditionIgnoresPattern(*rule.condition);
    const std::string_view text = exact ? raw : folded;
    const std::string_view pattern = exact ? rule.pattern.raw : rule.pattern.folded;
    switch (*rule.condition) {
    case Condition::Contains:
        // An empty pattern never counts as contained.
        return !pattern.empty() && text.find(pattern) != std::string_view::npos;
    case Condition::ContainsWholeWord:
        // Same result as WholeWordCheck with the pattern's own checks done once per rule: a text
        // holding a non-blank word is never blank itself.
        if (!rule.wholeWordPossible)
            return false;
        // Every occurrence is tried: in "winner win", the first "win" is followed by "n" and is
        // passed over, while a later one counts when IsDelimiter holds on both sides or the text
        // ends there.
        for (size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + 1)) {
            const size_t end = at + pattern.size();
            if ((at == 0 || IsDelimiter(text[at - 1])) && (end == text.size() || IsDelimiter(text[end])))
                return true;
        }
        return false;
    default:
        return conditionHolds(*rule.condition, text, pattern, true);
    }
}

// The pattern conditions and the negated ones, as their positive form ("Matches pattern",
// "Contains").
TextPattern::Result Classifier::positiveMatch(const Rule& rule, std::string_view raw, std::string_view folded) const {
    using Result = TextPattern::Result;
    // A pattern condition runs the regex on the raw text; a rule whose regex was not compiled
    // never matches.
    if (conditionIsPattern(*rule.condition))
        return rule.regex ? rule.regex->match(raw) : Result::NoMatch;
    const std::string_view text = rule.caseSensitive ? raw : folded;
    const std::string_view pattern = rule.caseSensitive ? rule.pattern.raw : rule.pattern.folded;
    // The negated conditions reduce to a substring search in raw or folded form, chosen by the
    // case flag.
    return text.find(pattern) != std::string_view::npos ? Result::Match : Result::NoMatch;
}

// In explain mode the give-up becomes a note line; otherwise the pattern is recorded in
// PatternsOverLimit.
void Classifier::noteOverLimit(const Rule& rule) {
    if (explaining())
        reasons_->push_back(formatReasonLine(NotePrefix, "Pattern", "gave up on this message (counted as no match)",
                                             rule.pattern.raw, rule.caseSensitive));
    else
        PatternsOverLimit.insert(rule.pattern.raw);
}

void Classifier::prepare(const MessageEntry& entry, const HeaderLines& headers) {
    message_.entry = &entry;
    message_.authRead = false;
    message_.auth.reset();
    message_.headers = &headers;
    // Folded copies are made once per message so each rule does not fold the text again.
    message_.foldedSubject = entry.subject;
    for (char& c : message_.foldedSubject)
        c = FoldChar(c);
    // Every header line except the last is examined.
    message_.examinedLines = headers.empty() ? 0 : headers.size() - 1;
    // The folded-line buffer only grows and is reused from message to message; lines past
    // examinedLines are stale and never read.
    if (message_.foldedLines.size() < message_.examinedLines)
        message_.foldedLines.resize(message_.examinedLines);
    for (size_t i = 0; i < message_.examinedLines; ++i) {
        std::string& folded = message_.foldedLines[i];
        folded.assign(headers[i]);
        for (char& c : folded)
            c = FoldChar(c);
    }
}

// ---------------------------------------------------------------------------------------------

std::optional<int> Classifier::qIsInException() {
    const MessageEntry& entry = *message_.entry;
    const HeaderLines& headers = *message_.headers;
    // Exception rows are tried in order, and the first match decides.
    for (const Rule& rule : exceptions_.rules) {
        bool matched = false;
        switch (rule.kind) {
        case Rule::Kind::Domain:
        case Rule::Kind::Address:
            // Domain rows test how the sender ends and address rows how it begins; the condition
            // and case cells are not used for them.
            matched = rule.kind == Rule::Kind::Domain ? EndsWithText(entry.sender, rule.pattern.raw, false)
                                                      : StartsWithText(entry.sender, rule.pattern.raw, false);
            if (matched)
                whyExcept(rule.what, std::string(ConditionName::Equals), false, rule.pattern.raw);
            break;
        case Rule::Kind::Subject:
            matched = matches(rule, entry.subject, message_.foldedSubject);
            if (matched)
                whyExcept(rule.what, rule.conditionText, rule.caseSensitive, rule.pattern.raw);
            break;
        case Rule::Kind::AnyHeader:
            // Outside explain mode the first matching line is enough; an explanation lists every
            // matching line.
            for (size_t i = 0; i < message_.examinedLines; ++i) {
                if (!matches(rule, headers[i], message_.foldedLines[i]))
                    continue;
                matched = true;
                whyExcept(std::string(RuleText::AnyHeader) + " " + headers[i], rule.conditionText, rule.caseSensitive,
                          rule.pattern.raw);
                if (!explaining())
                    break;
            }
            break;
        default: {
            const std::string value = GetHeader(headers, rule.what);
            // A missing header gives an empty value, which is then tested like any other text.
            matched = matches(rule, value, FoldCase(value));
            if (matched)
                whyExcept(rule.what + " " + value, rule.conditionText, rule.caseSensitive, rule.pattern.raw);
            break;
        }
        }
        if (matched) {
            bump(rules_.exceptions, rule.row);
            // A value typed by hand that is no number still accepts the message, with the default icon.
            return exceptionIcon(rules_.exceptions, rule.row).value_or(Mark::FirstException);
        }
    }
    return std::nullopt;
}

Classifier::Verdict Classifier::tooBigSmall() {
    // A size that is not a number gives no verdict.
    const auto size = decimal(message_.entry->size);
    if (!size)
        return {};
    const RuleOptions& o = rules_.options;
    // Both comparisons are strict: with smallerLimit 1000, a size of 999 matches and a size of
    // 1000 does not. The smaller test is tried first.
    if (o.smallerOn && *size < o.smallerLimit) {
        whyAdd(o.smallerDeletes, "Size", false, std::to_string(o.smallerLimit), "smaller than");
        return {true, o.smallerDeletes};
    }
    if (o.largerOn && *size > o.largerLimit) {
        whyAdd(o.largerDeletes, "Size", false, std::to_string(o.largerLimit), "larger than");
        return {true, o.largerDeletes};
    }
    return {};
}

// The delete wish carries over: once any rule asks for deletion, the verdict keeps it.
void Classifier::scanResult(Verdict& verdict, bool deletes, bool& stop) const {
    verdict.matched = true;
    verdict.deletes = verdict.deletes || deletes;
    // A question does not stop the scan: a later rule may still ask for deletion.
    stop = !explaining() && deletes;
}

Classifier::Verdict Classifier::qMarkThisSubject() {
    Verdict verdict;
    for (const Rule& rule : subject_.rules) {
        if (!matches(rule, message_.entry->subject, message_.foldedSubject))
            continue;
        bump(rules_.subject, rule.row);
        // Conditions that ignore the pattern show none in the reason.
        whyAdd(rule.deletes, std::string(RuleText::Subject), rule.caseSensitive,
               conditionIgnoresPattern(*rule.condition) ? std::string() : rule.pattern.raw, rule.conditionText);
        bool stop = false;
        scanResult(verdict, rule.deletes, stop);
        if (stop)
            break;
    }
    return verdict;
}

Classifier::Verdict Classifier::qmarkThisSender() {
    Verdict verdict;
    const std::string& address = message_.entry->sender;
    // The address is folded once, not once for each rule.
    const std::string folded = FoldCase(address);
    for (const Rule& rule : sender_.rules) {
        if (!rule.condition)
            continue;
        // Sender rules ignore case. The domain rows test what follows the first at sign;
        // the address rows test the whole address, but the character-class conditions look at the
        // part before the at sign only.
        std::string_view raw = address, fold = folded;
        if (rule.what == RuleText::DomainName) {
            raw = afterFirstAt(raw);
            fold = afterFirstAt(fold);
        } else if (conditionOnCharacters(*rule.condition)) {
            raw = beforeFirstAt(raw);
            fold = beforeFirstAt(fold);
        }
        if (!matches(rule, raw, fold))
            continue;
        bump(rules_.sender, rule.row);
        whyAdd(rule.deletes,
               rule.what == RuleText::DomainName ? std::string(RuleText::DomainName)
                                                 : std::string(RuleText::EmailAddress),
               false, conditionIgnoresPattern(*rule.condition) ? std::string() : rule.pattern.raw, rule.conditionText);
        bool stop = false;
        scanResult(verdict, rule.deletes, stop);
        if (stop)
            break;
    }
    return verdict;
}

bool Classifier::specialHeaderMatches(const Rule& rule) {
    const HeaderLines& headers = *message_.headers;
    // The From address is split out once here and used by the sender rules below.
    const std::string from = SplitAddress(GetHeader(headers, "From")).address;
    switch (rule.kind) {
    case Rule::Kind::ToDoesNotContain: {
        if (rule.mailbox != mailboxNumber_())
            return false;
        const std::string to = GetHeader(headers, "To:");
        // A message with no To field is not marked.
        if (to.empty() || ContainsText(to, rule.pattern.raw, false))
            return false;
        whyAdd(rule.deletes, "Header \"" + to + "\"", rule.caseSensitive, rule.pattern.raw, rule.conditionText);
        return true;
    }
    case Rule::Kind::AuthResult: {
        const auto& header = providerHeader();
        // No match unless the row parsed and a trusted provider header gives exactly this method
        // its result.
        if (!rule.auth || !header || methodResult(*header, rule.auth->method) != rule.auth->result)
            return false;
        whyAdd(rule.deletes, "Provider's verdict " + rule.auth->method + "=" + rule.auth->result + " in header", false,
               header->text, std::string(RuleText::AuthenticationResults));
        return true;
    }
    case Rule::Kind::SenderNotReplyTo: {
        const std::string replyTo = GetHeader(headers, "Reply-to:");
        if (replyTo.empty() || ContainsText(replyTo, from, false) || ContainsText(from, replyTo, false))
            return false;
        whyAdd(rule.deletes, "Header", rule.caseSensitive, replyTo + " does not match Reply-to " + from,
               std::string(RuleText::Sender));
        return true;
    }
    default: {
        // This remaining case is SenderIsTo: it marks when the To and From addresses contain one
        // another.
        const std::string to = SplitAddress(GetHeader(headers, "To:")).address;
        if (to.empty() || !(ContainsText(to, from, false) || ContainsText(from, to, false)))
            return false;
        whyAdd(rule.deletes, "Header", rule.caseSensitive, to + " equals To field " + from,
               std::string(RuleText::Sender));
        return true;
    }
    }
}

// Tries one header rule; `stop` tells the scan to end (a delete rule that matched, outside
// explain mode).
bool Classifier::headerRowMatches(const Rule& rule, bool& stop) {
    stop = false;
    // Special rows are counted once each, however many lines they concern.
    if (rule.kind != Rule::Kind::Plain) {
        if (!specialHeaderMatches(rule))
            return false;
        bump(rules_.header, rule.row);
        stop = !explaining() && rule.deletes;
        return true;
    }
    bool matched = false;
    const HeaderLines& headers = *message_.headers;
    if (rule.condition && conditionIsNegated(*rule.condition)) {
        // Negated, the rule asks about the whole header: no line may hold the text. (Some line
        // lacks almost any text, so asking line by line would mark nearly every message.)
        if (message_.examinedLines == 0 || rule.pattern.raw.empty())
            return false;
        for (size_t i = 0; i < message_.examinedLines; ++i) {
            const TextPattern::Result positive = positiveMatch(rule, headers[i], message_.foldedLines[i]);
            if (positive == TextPattern::Result::OverLimit)
                noteOverLimit(rule);
            if (positive != TextPattern::Result::NoMatch)
                return false;
        }
        bump(rules_.header, rule.row);
        whyAdd(rule.deletes, "Header", rule.caseSensitive, rule.pattern.raw, rule.conditionText);
        stop = !explaining() && rule.deletes;
        return true;
    }
    // Plain rows test each examined line against the rule.
    for (size_t i = 0; i < message_.examinedLines; ++i) {
        if (!matches(rule, headers[i], message_.foldedLines[i]))
            continue;
        matched = true;
        // Every matching line counts: a question rule that matches three lines gets three hits.
        bump(rules_.header, rule.row);
        whyAdd(rule.deletes, "Header", rule.caseSensitive, rule.pattern.raw, rule.conditionText);
        if (!explaining() && rule.deletes) {
            stop = true;
            break;
        }
    }
    return matched;
}

Classifier::Verdict Classifier::qMarkThisHeader() {
    Verdict verdict;
    for (const Rule& rule : header_.rules) {
        bool stop = false;
        if (!headerRowMatches(rule, stop))
            continue;
        bool ignored = false;
        // headerRowMatches has already worked out when to stop, so scanResult's own stop flag is
        // ignored.
        scanResult(verdict, rule.deletes, ignored);
        if (stop)
            break;
    }
    return verdict;
}

// ---------------------------------------------------------------------------------------------

void Classifier::classify(std::vector<MessageEntry>& entries, size_t index, const HeaderLines& headers) {
    // The entry is taken again after each sender check, because those checks may change the vector
    // and invalidate the pointer.
    MessageEntry* entry = &entries[index];
    prepare(*entry, headers);
    if (const auto icon = qIsInException()) {
        entry->mark = *icon; // an exception beats every other test
        return;
    }
    // The size verdict sets the mark outright; later steps can only raise it.
    if (const Verdict size = tooBigSmall(); size.matched)
        entry->mark = size.deletes ? Mark::Delete : Mark::Question;

    // A question never lowers a Delete mark.
    auto apply = [&entry](const Verdict& verdict) {
        if (!verdict.matched)
            return;
        if (verdict.deletes)
            entry->mark = Mark::Delete;
        else if (entry->mark != Mark::Delete)
            entry->mark = Mark::Question;
    };
    // Once a message is to be deleted nothing more can change that; only explain mode goes on to
    // find every reason.
    auto stillOpen = [this, &entry] { return explaining() || entry->mark != Mark::Delete; };

    if (stillOpen())
        apply(qMarkThisSubject());
    if (stillOpen())
        apply(qmarkThisSender());
    if (stillOpen())
        apply(qMarkThisHeader());
    if (stillOpen())
        apply(providerVerdicts());
    // Explanations do not vote on the provider id.
    if (!explaining())
        learnProvider(headers);
    if (stillOpen() && rules_.options.domainCheckOn && senderChecks_) {
        const auto finding = senderChecks_->checkSenderDomain(headers);
        // The lookup ran the event loop: a Cancel may have emptied the list meanwhile, and the
        // header lines may be gone with it.
        if (index >= entries.size())
            return;
        entry = &entries[index];
        if (finding && finding->unknown) {
            const bool deletes = rules_.options.domainCheckDeletes;
            whyAdd(deletes, "Reply to or From (" + finding->domain + ") ", false, "Unknown domain", "is an");
            apply({true, deletes});
        } else if (finding) {
            noteUncheckedDomain(*finding);
        }
    }
    if (stillOpen() && !rules_.options.blocklistZones.empty() && senderChecks_) {
        const auto finding = senderChecks_->checkBlocklists(headers);
        if (index >= entries.size())
            return; // as above: the wait may have emptied the list
        entry = &entries[index];
        if (finding && finding->listed) {
            const bool deletes = rules_.options.blocklistDeletes;
            whyAdd(deletes, "Sending host (" + finding->address + ") ", false, finding->zone,
                   "is listed (" + finding->detail + ") in the blocklist");
            apply({true, deletes});
        } else if (finding && explaining()) {
            // Like an unchecked domain: no verdict, the mark stays as it is.
            reasons_->push_back(formatReasonLine(NotePrefix, "Sending host (" + finding->address + ") ",
                                                 "not checked in " + finding->zone + ": " + finding->detail, {},
                                                 false));
        } else if (finding) {
            UncheckedBlocklists.emplace(finding->zone, finding->detail);
        }
    }
    if (stillOpen() && rules_.options.blacklistOn && senderChecks_) {
        // A known spammer is marked KnownSpammer unless it is already to be deleted, and the
        // reason line is written as a delete.
        if (const auto known = senderChecks_->knownSpammer(entry->sender)) {
            if (entry->mark != Mark::Delete)
                entry->mark = Mark::KnownSpammer;
            whyAdd(true, known->kind, false, std::string(),
                   "\"" + known->matched + "\" is on the KNOWN SPAMMER BLACKLIST (you may edit if this is in error)");
        }
    }
}

// The starter rule on the provider's verdicts, switched on in the options.
Classifier::Verdict Classifier::providerVerdicts() {
    // The DMARC starter rule only asks a question; it never deletes.
    if (!rules_.options.dmarcFailOn)
        return {};
    const auto& header = providerHeader();
    if (!header || methodResult(*header, "dmarc") != "fail")
        return {};
    whyAdd(false, "Provider's verdict dmarc=fail in header", false, header->text,
           std::string(RuleText::AuthenticationResults));
    return {true, false};
}

std::string Classifier::providerId() const {
    // The provider id is looked up by the current mailbox number; it is empty when none is known.
    const auto& ids = rules_.options.providerIds;
    const auto found = ids.find(mailboxNumber_());
    return found == ids.end() ? std::string() : found->second;
}

const std::optional<AuthResults>& Classifier::providerHeader() {
    // The header is read at most once per message; prepare clears authRead for each new message.
    if (!message_.authRead) {
        message_.authRead = true;
        message_.auth = trustedAuthResults(*message_.headers, providerId());
    }
    return message_.auth;
}

// A mailbox whose provider is not named yet learns it from the mail itself: the authserv-id of the
// topmost Authentication-Results header, once three messages in a row agree on it. One message
// alone could carry a forged header on top when its provider wrote none.
void Classifier::learnProvider(const HeaderLines& headers) {
    // For example, authserv-ids a, a, a in mailbox 2 set providerIds[2] to "a" on the third
    // message, while a, b, a never gets past one vote. A change of mailbox also starts the count
    // again.
    constexpr int VotesNeeded = 3;
    const int mailbox = mailboxNumber_();
    // Mailbox numbers below 1, including the default 0, never learn a provider, and a named
    // provider is never replaced.
    if (mailbox < 1 || !providerId().empty())
        return;
    const std::vector<AuthResults> found = authResultsHeaders(headers);
    if (found.empty())
        return;
    const std::string& top = found.front().authservId;
    if (mailbox == providerMailbox_ && top == providerCandidate_) {
        ++providerVotes_;
    } else {
        providerMailbox_ = mailbox;
        providerCandidate_ = top;
        providerVotes_ = 1;
    }
    if (providerVotes_ >= VotesNeeded)
        rules_.options.providerIds[mailbox] = providerCandidate_;
}

// A failed lookup is no verdict: the mark stays as it is, and the caller learns which domains
// went unchecked so it can say so once.
void Classifier::noteUncheckedDomain(const DomainFinding& finding) {
    if (explaining()) {
        reasons_->push_back(formatReasonLine(NotePrefix, "Reply to or From (" + finding.domain + ") ",
                                             "domain not checked: " + finding.notChecked, {}, false));
        return;
    }
    // The domain is lowercased so that spellings in different case share one key.
    UncheckedDomains.emplace(LowerCase(finding.domain), finding.notChecked);
}

// Starts the lookups ahead of time so that classify finds their answers already in.
void Classifier::prepareSenderChecks(const HeaderLines& headers) {
    if (rules_.options.domainCheckOn && senderChecks_)
        senderChecks_->prepareSenderDomain(headers);
    if (!rules_.options.blocklistZones.empty() && senderChecks_)
        senderChecks_->prepareBlocklists(headers);
}

// Without sender checks, or with both checks switched off, a message is always ready.
bool Classifier::readyToClassify(const HeaderLines& headers) const {
    if (!senderChecks_)
        return true;
    return (!rules_.options.domainCheckOn || senderChecks_->senderDomainReady(headers)) &&
           (rules_.options.blocklistZones.empty() || senderChecks_->blocklistsReady(headers));
}

namespace {

// Points the classifier's reason lines somewhere for one call and back when it returns, also when
// the call is nested inside another's wait for a lookup.
class ReasonsScope {
public:
    // The pointer in effect before is kept and restored on exit, so an explanation nested in
    // another's wait gives the slot back as it found it.
    ReasonsScope(std::vector<std::string>*& slot, std::vector<std::string>* reasons) : slot_(slot), outer_(slot) {
        slot_ = reasons;
    }
    ~ReasonsScope() { slot_ = outer_; }
    ReasonsScope(const ReasonsScope&) = delete;
    ReasonsScope& operator=(const ReasonsScope&) = delete;

private:
    std::vector<std::string>*& slot_;
    std::vector<std::string>* outer_;
};

} // namespace

Classifier::Explanation Classifier::explain(const MessageEntry& entry, const HeaderLines& headers) {
    Explanation explanation;
    // A copy with no mark is classified, so the entry shown is left unchanged and the result does
    // not depend on its old mark.
    std::vector<MessageEntry> one{entry};
    one.front().mark = Mark::None;
    {
        ReasonsScope scope(reasons_, &explanation.reasons);
        compile();
        classify(one, 0, headers);
    }
    explanation.mark = one.front().mark;
    return explanation;
}

void Classifier::MarkForDeletion(std::vector<MessageEntry>& entries, const std::vector<MessageInfo>& infos, int index) {
    ReasonsScope scope(reasons_, nullptr); // a real classification, even inside an explanation's wait
    compile();
    // Entries beyond infos are classified against this empty set of header lines.
    static const HeaderLines NoHeaders;
    auto headersOf = [&infos](size_t i) -> const HeaderLines& {
        return i < infos.size() ? infos[i].headerLines : NoHeaders;
    };
    // An index of -1 classifies every entry; an index outside the list does nothing.
    if (index == -1) {
        for (size_t i = 0; i < entries.size(); ++i) {
            // The domain check may run the event loop; a rule edited meanwhile is picked up here.
            compile();
            classify(entries, i, headersOf(i));
        }
    } else if (index >= 0 && static_cast<size_t>(index) < entries.size()) {
        classify(entries, static_cast<size_t>(index), headersOf(static_cast<size_t>(index)));
    }
}

} // namespace veltrane
