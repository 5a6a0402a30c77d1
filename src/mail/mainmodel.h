#pragma once

#include "activity/activitylog.h"
#include "base/soundplayer.h"
#include "mail/mainwindowview.h"
#include "mail/pop3client.h"
#include "message/messageentry.h"
#include "rules/classifier.h"
#include "settings/generalsettings.h"
#include "settings/mailboxaccounts.h"
#include "settings/textcipher.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace veltrane {

class BlocklistCheck;
class DomainCheck;
class lbKnown;

// The main window's state and its mail sequences, without a widget in sight: the message list,
// the POP3 client, the classification and the activity log, and the flags of a check. The window
// is a thin view over it; tests drive it with a recording view against real servers.
class MainModel : public QObject {
    Q_OBJECT
public:
    // The rules, the general settings and the accounts belong to their windows; the model reads
    // them live whenever it needs them.
    MainModel(MainWindowView& view, RuleBook& rules, GeneralSettings& settings, MailboxAccounts& accounts,
              const Clock& clock);
    ~MainModel() override;

    int CurrentMailbox = 1;
    bool Checking = false;
    bool AutomaticRun = false;
    bool SysTrayMode = false;
    int MinutesLeft = 0;

    // The gate: one command at a time. Commands wait for the network by running the event loop,
    // so without it a check could start while "Why" waits for a lookup, or a deletion while a check
    // lists. Every command below takes an Operation first (check, delete, mark, reset, auto-mark,
    // why, headers, body, launch, quick-add, the automatic run) and is refused when it cannot; the
    // steps it runs (runCheck, runDeletion, ...) take the Operation as an argument, so the compiler
    // sees that whoever calls them holds the gate. Cancel alone goes through while the gate is
    // held: it is how the command holding it is stopped.
    class Operation {
    public:
        // Who asks: a command of the user is also refused while a failed deletion waits for the
        // user's Cancel (the window shows Cancel); the automatic run is not, so that a run left
        // out of sight carries on at its next tick as it always has.
        enum class Starter { User, Timer };
        explicit Operation(MainModel& model, Starter starter = Starter::User)
            : model_(model),
              acquired_(!model.operationRunning_ && (starter == Starter::Timer || !model.awaitingCancel_)) {
            if (acquired_)
                model_.operationRunning_ = true;
        }
        ~Operation() {
            if (acquired_)
                model_.operationRunning_ = false;
        }
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;
        bool acquired() const { return acquired_; }

    private:
        MainModel& model_;
        bool acquired_;
    };
    // Whether a command of the user would be refused now: one runs, or the window shows Cancel
    // (a deletion that failed keeps it until the user presses it).
    bool busy() const { return operationRunning_ || awaitingCancel_; }
    // Changes whenever the list is emptied for new contents. A command that waited compares it
    // with the value it started with: a different list on screen means its rows are not the ones
    // it was asked about, and it changes nothing.
    unsigned long long listGeneration() const { return listGeneration_; }

    // The rows, as the list shows them. Only the model's commands change them; test fixtures set
    // rows up through entriesForTest().
    const std::vector<MessageEntry>& entries() const { return entries_; }
    std::vector<MessageEntry>& entriesForTest() { return entries_; }
    Pop3Client& client() { return client_; }
    Classifier& classifier() { return classifier_; }
    ActivityLog& log() { return log_; }
    TextCipher& cipher() { return cipher_; }

    // Checks the current mailbox. Returns false when the check did not run to its end (refused,
    // cancelled, failed); the reason has been shown through the view.
    bool btListClick();
    // The tray menu's check: the user's own, even when the automatic run's countdown is on.
    bool checkFromTray();
    // The exit button in its Cancel form and the progress window's Cancel: stops what the client
    // does, empties the list of a check it stopped and returns to ready.
    void cancelClick();
    // The window closes: a conversation under way is cancelled, an open session ends with QUIT.
    void closeSession();

    // Deletes the marked rows on the server, logs them, counts them and lists the mailbox again.
    // Returns false when nothing was deleted (nothing marked, No, or a failure that was shown).
    bool btDeleteClick();
    // Starts the user's mail program (the general settings' Mailer).
    void btLaunchClick();
    // "&Auto mark msgs": every row unmarked, then classified again. Says so when no rule matched.
    // Returns false when refused.
    bool btRemarkClick();
    // "&Mark msgs" and a double click: the selected rows between marked for deletion and not.
    // Returns false when refused or nothing was selected.
    bool btMarkClick();
    // "&Reset all marks": every row unmarked. Returns false when refused.
    bool ResetButtonClick();
    // The list's quick-add commands: `add` turns the selected rows (never empty) into rules and
    // saves them, then the list is marked afresh. The gate is held from the first step to the new
    // marks, so no check or automatic run replaces the rows while add's dialog is open.
    using QuickAdd = std::function<void(const std::vector<MessageEntry>& entries, const std::vector<int>& rows)>;
    bool quickAdd(const QuickAdd& add);
    // How a program is started; tests put in their own. Returns whether it started.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
    void setLauncher(Launcher launcher) { launcher_ = std::move(launcher); }
    // Whether a deletion may start the mail program when mail is left (not from a terminal).
    bool launchAllowed = true;
    void UpdateAutomaticCaptions(bool on, int minutes);

    // The unattended check: the one-minute tick of the countdown, and the run over every
    // configured mailbox when the countdown is through.
    void tmCheckForMailTimer();
    void CheckAllMailBoxes();
    // The alarm that a run which found mail sounds; off stops whatever plays.
    void playAlarmSound(bool on);
    void setSoundPlayer(SoundPlayer* player) { sound_ = player; }
    // The mailbox the list on screen was read from (0: none). Deletion and inspection act on its
    // account, whichever mailbox is current since.
    int listedMailbox() const { return listedMailbox_; }

    // The context menu's inspection commands on the view's selected rows.
    void ViewHeader1Click();
    void ViewMessages1Click();
    void Why1Click();
    // What those commands show, for the rows given.
    std::string headersText(const std::vector<int>& rows) const;
    std::string reasonsText(int row);
    // The body file of a row index ("msg_" + index + ".eml" in the data folder).
    static QString bodyFile(int index);
    // Deletes the body files of every row (msg_N.eml in the data folder).
    static void CleanUpEMLFiles();
    // Where the copies of deleted messages go (deleted/ in the data folder unless set).
    void setDeletedMailFolder(QString folder) { deletedFolder_ = std::move(folder); }
    const QString& deletedMailFolder() const { return deletedFolder_; }
    void NadaSelected();
    // The rows selected in the list; when there are none, the user is told how to select one.
    std::vector<int> selectedRowsOrSay();

    // Applies mailbox n's account to the client (the password deciphered).
    Status applyMailbox(int n);
    // Lets a caller put other account fields into the client after each applyMailbox (the
    // headless checker's --server, --user and --password-file).
    void setAccountOverride(std::function<void(Pop3ClientSettings&, AccountChoices&)> override) {
        accountOverride_ = std::move(override);
    }
    // Told once per run, when a mailbox is first checked without TLS: by default the status bar
    // shows it with the next totals.
    void setPlainWarningHandler(std::function<void(const std::string&)> handler) { plainWarning_ = std::move(handler); }
    // What servers offered at their last sessions (kept in the data folder).
    const ServerMemory& serverMemory() const { return serverMemory_; }
    // Writes this run's activity log to another file than the settings name (nothing is saved).
    void setLogFileOverride(QString path) { logFileOverride_ = std::move(path); }
    // The reasons why row `row` is marked; the rows and the rules' hit counts stay as they are.
    std::vector<std::string> explain(int row);
    // The same from what the check already knows (a tooltip's): the blacklist, and the domains and
    // addresses already judged; nothing not judged yet is looked up. Empty while busy.
    std::vector<std::string> rememberedReasons(int row, const lbKnown& blacklist, const DomainCheck& domains,
                                               const BlocklistCheck& blocklists);
    bool OnlyOneMailbox() const { return accounts_.OnlyOneMailbox(); }
    int serverToIndex() const;

    int markedCount() const;
    // The totals in the status text, with a note on the check when there is one.
    void ShowTotalCount(const std::string& note = {});
    void enableAllButtons();
    void disableAllButtons();
    void setExitFormNormal();
    void updateCheckButtonImage();
    // Classifies row `index`, or every row for -1, and shows the new marks.
    void MarkForDeletion(int index);

    // When the current account's server asks for a delay between logins that has not passed since
    // our last login to it: the text that says the mailbox waits, and until when. An unattended
    // run leaves such a mailbox for a later run; a check the user asks for is never held back.
    std::optional<std::string> loginWaitNote() const;
    // When the current mailbox's server takes the next login, as the user reads times; empty when
    // the server set no delay or it has passed.
    std::string nextLoginText() const;

    // The last failure of the client, for callers without a message box (the headless checker).
    const std::string& lastError() const { return lastError_; }
    // The user's files that the last check or deletion could not save (each a text naming the file
    // and the reason); they kept their previous content. Empty when everything was saved.
    const std::vector<std::string>& saveFailures() const { return saveFailures_; }

private:
    // The steps of the commands, for callers that hold the gate (a command, the automatic run).
    bool runCheck(const Operation& operation);
    bool runDeletion(const Operation& operation);
    bool runLaunch(const Operation& operation); // whether the program started
    void remarkAndTell(const Operation& operation);
    std::vector<std::string> explainHeld(const Operation& operation, int row);
    void tellBusy(const std::string& what); // in the status bar: a command waits for the running one
    void showCancelForm(bool on);

    void msRemotePOP1Open();
    void msRemotePOP1UpdatingInfo();
    void msRemotePOP1NextInfoUpdated(int index);
    void msRemotePOP1Closing();
    void msRemotePOP1Closed();
    void msRemotePOP1InfoUpdated();
    void msRemotePOP1TransferringData();
    void msRemotePOP1DataTransfered();
    void msRemotePOP1Cancel();
    void msRemotePOP1Error(std::string& text);
    void msRemotePOP1Deleting(int index);
    void msRemotePOP1Retrieving(int index);
    void msRemotePOP1Retrieved(int index);
    void msRemotePOP1UserMessageSave(int index, const std::string& data);
    bool DeleteMessages(const Operation& operation);
    // A check that failed in view of the user: back to the ready state, the trigger as it was.
    void endFailedCheck(bool triggerWasEnabled);
    // Logs and counts the messages the last ApplyFlags removed from the server; returns how many.
    int recordDeletions();
    // The copies a deletion kept, by item index: made final for the messages the server removed,
    // removed for those it kept.
    void settleCopies(const std::map<int, QString>& pendingCopies);
    // Classifies, in order, the listed rows not classified yet: those whose lookups have answered,
    // or all of them when `wait` (waiting for the lookups).
    void classifyArrivedRows(bool wait);
    // The status text's note on the sender domains this check could not look up; empty if none.
    std::string uncheckedDomainsText() const;
    // The inspection commands pause the automatic check and give it back when they end.
    void pauseTrigger();
    void resumeTrigger();
    std::optional<int> oneSelectedRow();
    // Empties the list for new contents (a new generation).
    void clearList();

    // Gathers the failures to save of the running command; tellSaveFailures shows them (the status
    // text has them through ShowTotalCount) and keeps them as saveFailures().
    void noteSaveFailure(const std::string& text);
    void tellSaveFailures();
    // Puts the account of the mailbox the list came from into the client, for commands on its rows.
    Status applyListedMailbox();
    // Tells, once per run, that mailbox n (applied to the client) is about to be checked without TLS.
    void warnIfPlain(int n);
    // A caption shown in the window's title, the title label and the tray hint alike.
    void announce(const std::string& caption);

    SoundPlayer* sound_ = nullptr;
    int listedMailbox_ = 0;
    // The last check failed, and the failure was swallowed (a hidden automatic run goes on).
    bool failureSwallowed_ = false;
    MainWindowView& view_;
    RuleBook& rules_;
    GeneralSettings& settings_;
    MailboxAccounts& accounts_;
    TextCipher cipher_{std::string(PasswordKey)};
    ServerMemory serverMemory_;
    Pop3Client client_;
    Classifier classifier_;
    ActivityLog log_;
    std::vector<MessageEntry> entries_;
    std::string lastError_;
    std::function<void(Pop3ClientSettings&, AccountChoices&)> accountOverride_;
    Launcher launcher_;
    QString logFileOverride_;
    std::string logWarning_;                // the log's failure, until the status bar has shown it
    bool toldNoMailer_ = false;             // a deletion said that Launch has no mail program to start
    std::vector<std::string> unsaved_;      // the running command's failures to save
    std::vector<std::string> saveFailures_; // the last command's
    std::vector<std::string> toldUnsaved_;  // shown in a box since everything was last saved
    std::function<void(const std::string&)> plainWarning_;
    std::string plainNotice_;        // that warning, until the status bar has shown it
    std::set<int> warnedPlain_;      // mailboxes told of as checked without TLS this run
    size_t classifiedOnArrival_ = 0; // rows of this check classified as they arrived
    int DeleteTotal = 0;
    int DeleteProgress = 0;
    // The rows of the running deletion whose DELE went out, as they were shown, by item index.
    std::map<int, MessageEntry> deletingRows_;
    bool commitSent_ = false;    // the running deletion's QUIT went out
    bool failureLogged_ = false; // the running command's failure has its log record
    bool bodiesWritten_ = false; // a body was downloaded to view: its file goes with the model
    const Clock& clock_;
    QString deletedFolder_;
    bool operationRunning_ = false;
    bool awaitingCancel_ = false; // the window shows Cancel
    bool deleting_ = false;       // a deletion runs: its QUIT going out is noted
    unsigned long long listGeneration_ = 0;
};

} // namespace veltrane
