#pragma once

#include "message/messageentry.h"
#include "rules/rulebook.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace veltrane {

// The messages now in the main window's list, as a rule being written is tried on them.
struct ListedMessages {
    const std::vector<MessageEntry>* entries = nullptr;
    const std::vector<MessageInfo>* infos = nullptr; // the header lines, item i for entry i
    std::function<int()> mailboxNumber;              // the mailbox they were listed from (1 to 12)
    // The providers whose Authentication-Results headers are trusted, by mailbox; none when null.
    const std::map<int, std::string>* providerIds = nullptr;

    int count() const { return entries ? static_cast<int>(entries->size()) : 0; }
};

// How many listed messages the rules of the book would mark, by the classification itself: the
// book's lists and size tests, not the blacklist or the domain check. Neither the listed messages
// nor any hit count changes.
int countMarked(RuleBook rules, const ListedMessages& listed);

// "Matches 3 of the 40 listed messages", or a note that nothing is listed.
std::string matchSentence(int matched, int listed);

} // namespace veltrane
