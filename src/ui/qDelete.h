#pragma once

#include "message/messageentry.h"
#include "rules/rulebook.h"
#include "rules/rulepreview.h"
#include "ui/ruledialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QTableWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

class MessageBoxes;

// The mark-for-deletion dialog: the selected messages' subjects and senders, to become delete rules.
class TfrmMarkForDeletion final : public QDialog {
    Q_OBJECT
public:
    static constexpr int Rows = 249;

    TfrmMarkForDeletion(RuleBook& rules, QWidget* parent = nullptr);

    // One grid row per message (subject, sender), the first Rows of them.
    void setMessages(const std::vector<std::pair<std::string, std::string>>& messages);
    // The messages the new rules are tried on; none shows no count.
    void setListedMessages(const ListedMessages* listed);
    // The rules of one message, as the check boxes ask.
    void addToList(const std::string& subject, const std::string& sender);
    // The rules of every grid row with a subject, first to last.
    void addRules();

    HeadingLabel* lblHeading;
    QTableWidget* grid;
    QCheckBox* cbSubject;
    QCheckBox* cbFrom;
    QLabel* lblMatches;
    QPushButton* btOK;
    QPushButton* btCancel;

private:
    void updateMatches();

    RuleBook& rules_;
    const ListedMessages* listed_ = nullptr;
};

// Writes the rule files; a file that cannot be written is named in one error box. True when saved.
bool saveRuleFiles(const RuleBook& rules, MessageBoxes& boxes);

// The quick-add commands of the message list's menu, on the selected rows (in list order, never
// empty). Both save the rule files; the caller marks the list afresh afterwards.
// `run` shows the dialog modally (tests answer it).
void AddtoSPAMlist1Click(RuleBook& rules, MessageBoxes& boxes, const std::vector<MessageEntry>& entries,
                         const std::vector<int>& rows, const ListedMessages& listed, QWidget* parent,
                         const std::function<int(QDialog&)>& run);
void AddtoExceptions1Click(RuleBook& rules, MessageBoxes& boxes, const std::vector<MessageEntry>& entries,
                           const std::vector<int>& rows);

} // namespace veltrane
