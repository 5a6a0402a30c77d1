/*
 * Tries the rule book on the messages now listed, counting the ones a Classifier would mark, and
 * words that count for display. The classification runs on copies, so the caller's rules and
 * entries are left as they were.
 */
#include "rules/rulepreview.h"

#include "rules/classifier.h"
#include "rules/textmatch.h"

#include <algorithm>

namespace veltrane {

int countMarked(RuleBook rules, const ListedMessages& listed) {
    if (listed.count() == 0)
        return 0;
    // Marks the list already carries are cleared so that only this run's marks are counted.
    std::vector<MessageEntry> entries = *listed.entries;
    for (MessageEntry& entry : entries)
        entry.mark = Mark::None;
    if (listed.providerIds)
        rules.options.providerIds = *listed.providerIds;
    static const std::vector<MessageInfo> NoInfos;
    Classifier classifier(rules);
    if (listed.mailboxNumber)
        classifier.setMailboxNumber(listed.mailboxNumber);
    classifier.MarkForDeletion(entries, listed.infos ? *listed.infos : NoInfos, -1);
    return static_cast<int>(
        std::count_if(entries.begin(), entries.end(), [](const MessageEntry& e) { return e.mark != Mark::None; }));
}

std::string matchSentence(int matched, int listed) {
    if (listed <= 0)
        return "No messages are listed to try it on";
    return "Matches " + std::to_string(matched) + " of the " + std::to_string(listed) + " listed message" +
           PluralSuffix(listed);
}

} // namespace veltrane
