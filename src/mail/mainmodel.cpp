#include "mail/mainmodel.h"

#include "base/atomicfile.h"
#include "base/datafolder.h"
#include "base/messageboxes.h"
#include "base/number.h"
#include "base/text.h"
#include "mail/deletedmail.h"
#include "mail/failureplace.h"
#include "mail/mimebody.h"
#include "mail/refreshtokens.h"
#include "rules/blacklist.h"
#include "rules/blocklistcheck.h"
#include "rules/domaincheck.h"
#include "rules/domainresolver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

namespace veltrane {

namespace {
const char* const LaunchedText = "Mail program started - check again to list the mailbox";
} // namespace

MainModel::MainModel(MainWindowView& view, RuleBook& rules, GeneralSettings& settings, MailboxAccounts& accounts,
                     const Clock& clock)
    : view_(view), rules_(rules), settings_(settings), accounts_(accounts),
      serverMemory_(dataFile(QStringLiteral("pop3servers.txt")), &clock), classifier_(rules),
      log_([this] { return logFileOverride_.isEmpty() ? settings_.logFile : logFileOverride_; }, clock), clock_(clock),
      deletedFolder_(DeletedMailFolder::defaultFolder()) {
    client_.settings().messageDirectory = dataFolder() + "/";
    client_.settings().memory = &serverMemory_;
    classifier_.setMailboxNumber([this] { return serverToIndex(); });
    // Logging never stops a check; the window tells of a log it cannot write once, with the totals.
    log_.setFailureHandler([this](const std::string& text) { logWarning_ = text; });
    // The warning about a mailbox without TLS goes with the totals too, but it is no failure to save.
    plainWarning_ = [this](const std::string& text) { plainNotice_ += (plainNotice_.empty() ? "" : " - ") + text; };

    connect(&client_, &Pop3Client::OnOpen, this, &MainModel::msRemotePOP1Open, Qt::DirectConnection);
    connect(&client_, &Pop3Client::OnUpdatingInfo, this, &MainModel::msRemotePOP1UpdatingInfo, Qt::DirectConnection);
    connect(&client_, &Pop3Client::OnNextInfoUpdated, this, &MainModel::msRemotePOP1NextInfoUpdated,
            Qt::DirectConnection);
    connect(&client_, &Pop3Client::OnClosing, this, &MainModel::msRemotePOP1Closing, Qt::DirectConnection);
    connect(&client_, &Pop3Client::OnClosed, this, &MainModel::msRemotePOP1Closed, Qt::DirectConnection);
    connect(&client_, &Pop3Client::OnInfoUpdated, this, &MainModel::msRemotePOP1InfoUpdated, Qt::DirectConnection);
    connect(&client_, &Pop3Client::OnTransferringData, this, &MainModel::msRemotePOP1TransferringData,
            Qt::DirectConnection);
    connect(&client_, &Pop3Client::OnDataTransfered, this, &MainModel::msRemotePOP1DataTransfered,
            Qt::DirectConnection);
    connect(&client_, &Pop3Client::OnCancel, this, &MainModel::msRemotePOP1Cancel, Qt::DirectConnection);
    connect(&client_, &Pop3Client::OnError, this, &MainModel::msRemotePOP1Error, Qt::DirectConnection);
    connect(&client_, &Pop3Client::OnDeleting, this, &MainModel::msRemotePOP1Deleting, Qt::DirectConnection);
    connect(&client_, &Pop3Client::OnRetrieving, this, &MainModel::msRemotePOP1Retrieving, Qt::DirectConnection);
    connect(&client_, &Pop3Client::OnRetrieved, this, &MainModel::msRemotePOP1Retrieved, Qt::DirectConnection);
    connect(&client_, &Pop3Client::OnUserMessageSave, this, &MainModel::msRemotePOP1UserMessageSave,
            Qt::DirectConnection);
    launcher_ = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
}

MainModel::~MainModel() {
    // The bodies this window showed go with it.
    if (bodiesWritten_)
        CleanUpEMLFiles();
}

Status MainModel::applyMailbox(int n) {
    Pop3Settings& pop = client_.settings();
    Pop3ClientSettings account = pop.account();
    AccountChoices choices = pop.choices();
    Status status = GetRemotePOPSettings(n, account, cipher_, view_.messageBoxes(), &choices);
    if (accountOverride_)
        accountOverride_(account, choices);
    // A mailbox that signs in with OAuth2 gets a fresh access token before every login; the
    // client then logs in with OAUTHBEARER or XOAUTH2 instead of the password.
    account.accessToken.clear();
    OAuth2Choices oauth2;
    if (status.ok())
        status = readOAuth2Choices(n, oauth2);
    if (status.ok() && oauth2.used()) {
        KeyringRefreshTokens tokens(DesktopKeyring::instance(), [&account](int mailbox) {
            return SecretOwner{mailbox, account.userName, account.server};
        });
        status = obtainAccessToken({n, oauth2.provider, oauth2.tokenCommand}, tokens, account.accessToken);
    }
    pop.account() = account;
    pop.choices() = choices;
    pop.security =
        choices.security ? choices.security : SecurityOfStoredMailbox(account.server, pop.defaultPort, serverMemory_);
    return status;
}

void MainModel::warnIfPlain(int n) {
    const Pop3Settings& pop = client_.settings();
    const ConnectionSecurity security = SecurityFor(ServerFor(pop.server, pop.defaultPort, pop.security), pop.security);
    if (security == ConnectionSecurity::None && !IsBlank(pop.server) && warnedPlain_.insert(n).second && plainWarning_)
        plainWarning_("Mailbox " + std::to_string(n) + " (" + pop.userName + " on " + pop.server +
                      ") is checked without TLS: its password and mail cross the network readable by anyone on "
                      "the way. Choose TLS or STARTTLS in the settings if the server offers it.");
}

int MainModel::serverToIndex() const {
    return veltrane::serverToIndex(accounts_, client_.settings().server, client_.settings().userName);
}

int MainModel::markedCount() const {
    int count = 0;
    for (const auto& e : entries_)
        count += isMarkedForDeletion(e.mark) ? 1 : 0;
    return count;
}

void MainModel::ShowTotalCount(const std::string& note) {
    std::string text =
        "Message Total: " + std::to_string(entries_.size()) + " Number Marked: " + std::to_string(markedCount());
    if (!note.empty())
        text += " - " + note;
    if (!logWarning_.empty()) {
        noteSaveFailure(logWarning_);
        text += " - " + std::exchange(logWarning_, std::string());
    }
    if (!plainNotice_.empty())
        text += " - " + std::exchange(plainNotice_, std::string());
    for (const std::string& failure : unsaved_)
        if (text.find(failure) == std::string::npos)
            text += " - " + failure;
    view_.setStatusText(text);
}

void MainModel::noteSaveFailure(const std::string& text) {
    if (!text.empty() && std::find(unsaved_.begin(), unsaved_.end(), text) == unsaved_.end())
        unsaved_.push_back(text);
}

void MainModel::tellSaveFailures() {
    saveFailures_ = std::exchange(unsaved_, {});
    if (saveFailures_.empty()) {
        toldUnsaved_.clear();
        return;
    }
    // One box for each new failure: a full disk would otherwise ask for a click at every check.
    // A hidden unattended run leaves it to the status text and the next check in view.
    const bool news = std::any_of(saveFailures_.begin(), saveFailures_.end(), [this](const std::string& failure) {
        return std::find(toldUnsaved_.begin(), toldUnsaved_.end(), failure) == toldUnsaved_.end();
    });
    if (!news || (AutomaticRun && !view_.mainWindowVisible()))
        return;
    for (const std::string& failure : saveFailures_)
        if (std::find(toldUnsaved_.begin(), toldUnsaved_.end(), failure) == toldUnsaved_.end())
            toldUnsaved_.push_back(failure);
    std::string text = "Your data could not be saved:";
    for (const std::string& failure : saveFailures_)
        text += "\n" + failure;
    view_.messageBoxes().error(text);
}

void MainModel::enableAllButtons() {
    view_.setButtonsReady(!entries_.empty());
}
void MainModel::disableAllButtons() {
    view_.setButtonsBusy();
}
void MainModel::setExitFormNormal() {
    showCancelForm(false);
}
void MainModel::showCancelForm(bool on) {
    awaitingCancel_ = on;
    view_.setExitButtonCancelForm(on, SysTrayMode);
}
void MainModel::updateCheckButtonImage() {
    view_.setCheckButtonImage(entries_.empty());
}

void MainModel::MarkForDeletion(int index) {
    classifier_.MarkForDeletion(entries_, client_.Infos(), index);
    view_.rowChanged(index);
}

std::vector<std::string> MainModel::explain(int row) {
    Operation operation(*this);
    return explainHeld(operation, row);
}

std::vector<std::string> MainModel::explainHeld(const Operation& operation, int row) {
    if (!operation.acquired() || row < 0 || static_cast<size_t>(row) >= entries_.size())
        return {};
    static const HeaderLines none;
    const HeaderLines& headers = row < client_.InfoCount() ? client_.Info(row).headerLines : none;
    std::vector<std::string> reasons = classifier_.explain(entries_[static_cast<size_t>(row)], headers).reasons;
    if (row < client_.InfoCount() && client_.Info(row).headerCut)
        reasons.push_back(HeaderCutNote());
    return reasons;
}

namespace {
// The sender checks as they stand after the check: the blacklist, and the domains and addresses
// already judged. A domain not judged yet is not looked up.
class RememberedSenderChecks final : public SenderChecks {
public:
    RememberedSenderChecks(const lbKnown& blacklist, const DomainCheck& domains, const BlocklistCheck& blocklists)
        : blacklist_(blacklist), domains_(domains), blocklists_(blocklists) {}
    std::optional<BlocklistFinding> checkBlocklists(const HeaderLines& headers) override {
        return blocklists_.remembered(headers);
    }
    std::optional<DomainFinding> checkSenderDomain(const HeaderLines& headers) override {
        const std::string tested = testedDomain(headers);
        if (tested.empty())
            return std::nullopt;
        const std::string lower = LowerCase(tested); // the check keeps its verdicts in lower case
        if (domains_.lbBadDomains().count(lower))
            return DomainFinding{tested, true, {}};
        if (const auto undecided = domains_.undecidedDomains().find(lower);
            undecided != domains_.undecidedDomains().end())
            return DomainFinding{tested, false, undecided->second};
        return std::nullopt; // known, or not judged yet: nothing to say without a lookup
    }
    std::optional<KnownSpammer> knownSpammer(const std::string& senderAddress) override {
        return isInKnownList(blacklist_, senderAddress);
    }

private:
    const lbKnown& blacklist_;
    const DomainCheck& domains_;
    const BlocklistCheck& blocklists_;
};
} // namespace

std::vector<std::string> MainModel::rememberedReasons(int row, const lbKnown& blacklist, const DomainCheck& domains,
                                                      const BlocklistCheck& blocklists) {
    Operation operation(*this);
    if (!operation.acquired())
        return {};
    RememberedSenderChecks remembered(blacklist, domains, blocklists);
    SenderChecks* const live = classifier_.senderChecks();
    classifier_.setSenderChecks(&remembered);
    std::vector<std::string> lines = explainHeld(operation, row);
    classifier_.setSenderChecks(live);
    return lines;
}

void MainModel::clearList() {
    entries_.clear();
    ++listGeneration_;
    view_.listCleared();
}

bool MainModel::btListClick() {
    Operation operation(*this);
    return runCheck(operation);
}

bool MainModel::checkFromTray() {
    Operation operation(*this);
    if (!operation.acquired())
        return false; // an automatic run under way stays one
    AutomaticRun = false;
    return runCheck(operation);
}

bool MainModel::runCheck(const Operation& operation) {
    if (!operation.acquired())
        return false; // the busy buttons normally keep this from happening
    Status applied = applyMailbox(CurrentMailbox);
    view_.stopAlarm();
    if (!applied.ok()) {
        view_.messageBoxes().error(applied.error());
        return false;
    }
    const Pop3Settings& pop = client_.settings();
    if (IsBlank(pop.userName)) {
        view_.messageBoxes().error("You need to enter your e-mail username in the settings.");
        view_.openGeneralSettings();
        return false;
    }
    if (IsBlank(pop.server)) {
        view_.messageBoxes().error("You need to enter the name of your mail server in the settings.");
        view_.openGeneralSettings();
        return false;
    }

    if (MinutesLeft > 0 && (!AutomaticRun || view_.mainWindowVisible())) {
        const std::vector<int> inUse = accounts_.mailboxesInUse();
        const bool others = std::any_of(inUse.begin(), inUse.end(), [](int n) { return n >= 2; });
        if (others) {
            std::vector<std::string> choices;
            int preselected = -1;
            for (int n : inUse) {
                if (n == CurrentMailbox)
                    preselected = static_cast<int>(choices.size());
                choices.push_back(std::to_string(n) + ") Mailbox " + accounts_.account(n).userName + " - Server " +
                                  accounts_.account(n).server);
            }
            const std::optional<int> chosen = view_.chooseMailbox(choices, preselected);
            if (!chosen)
                return false; // cancelled: nothing happens, nothing is logged
            if (*chosen >= 0 && static_cast<size_t>(*chosen) < inUse.size())
                CurrentMailbox = inUse[static_cast<size_t>(*chosen)];
        }
        accounts_.selected = CurrentMailbox; // synchronizeIwhich
        if (Status again = applyMailbox(CurrentMailbox); !again.ok()) {
            view_.messageBoxes().error(again.error());
            return false;
        }
    }

    const bool triggerWasEnabled = view_.checkTriggerEnabled();
    view_.setCheckTriggerEnabled(false);
    clearList();
    classifiedOnArrival_ = 0;
    classifier_.UncheckedDomains.clear();
    classifier_.UncheckedBlocklists.clear();
    classifier_.PatternsOverLimit.clear();
    showCancelForm(true);
    disableAllButtons();
    if (view_.mainWindowVisible() || !AutomaticRun)
        view_.showProgress("Retrieving messages ... standby", client_.settings().server, client_.settings().userName);
    Checking = true;
    view_.setTrayMenuEnabled(false);

    listedMailbox_ = CurrentMailbox;
    failureSwallowed_ = false;
    warnIfPlain(CurrentMailbox);
    const Status listed = client_.ListHeaders();
    view_.setTrayMenuEnabled(true);
    if (!listed.ok()) {
        lastError_ = listed.error();
        if (!(AutomaticRun && !view_.mainWindowVisible())) {
            // Nothing is left to cancel: the window is ready again behind the box.
            endFailedCheck(triggerWasEnabled);
            const std::string failure = failureWithPlace(listed.error(), pop.server, pop.defaultPort, pop.userName,
                                                         CurrentMailbox, nextLoginText());
            view_.setStatusText(failure);
            view_.messageBoxes().error(failure);
            return false;
        }
        // A hidden automatic run goes on with whatever was listed.
        failureSwallowed_ = true;
    }
    classifyArrivedRows(true); // what was listed before a failure is classified all the same

    Checking = false;
    view_.hideProgress();
    enableAllButtons();
    setExitFormNormal();
    updateCheckButtonImage();
    view_.setCheckTriggerEnabled(triggerWasEnabled);

    log_.WriteMailCheck(static_cast<long long>(entries_.size()), client_.settings().userName,
                        client_.settings().server);

    if (entries_.empty() && !settings_.automatic && settings_.exit) {
        if (SysTrayMode)
            view_.hideToTray();
        else
            view_.closeMainWindow();
    }
    // A file that cannot be written keeps its old content; the user hears of it, since the hit
    // counts of this check and any change since the last save are lost with it.
    bool writeFailed = false;
    const Status saved = Savesettings(rules_, dataFolder(), &writeFailed);
    noteSaveFailure(writeFailed ? saved.error() : std::string());
    noteSaveFailure(serverMemory_.takeSaveFailure());
    // Messages the server counted and could not list are said where warnings go (the status bar,
    // stderr of veltrane-check); the list holds the others.
    if (const std::string unlisted = client_.unlistedNote(); !unlisted.empty() && plainWarning_)
        plainWarning_(unlisted);
    ShowTotalCount(uncheckedDomainsText());
    tellSaveFailures();
    return listed.ok();
}

void MainModel::endFailedCheck(bool triggerWasEnabled) {
    // A session a refusal left open ends with QUIT: no DELE was sent, so the server removes nothing,
    // and the next check logs in afresh.
    if (client_.Connected())
        (void)client_.Disconnect();
    Checking = false;
    clearList(); // as the Cancel that used to be needed here: no check record, no rows
    view_.hideProgress();
    enableAllButtons();
    setExitFormNormal();
    updateCheckButtonImage();
    view_.setCheckTriggerEnabled(triggerWasEnabled);
}

// Takes no Operation: the command holding the gate is the one to stop. It changes the list only
// through clearList(), so a command waiting on it sees a new generation.
void MainModel::cancelClick() {
    view_.stopAlarm();
    client_.Cancel();
    if (Checking) {
        clearList();
    }
    Checking = false;
    enableAllButtons();
    view_.hideProgress();
}

void MainModel::closeSession() {
    // The client's own state decides here: a command may hold the gate without a conversation
    // under way ("Why" waiting for a lookup), and a Cancel would log a cancellation of nothing.
    if (client_.busy())
        client_.Cancel();
    else if (client_.Connected())
        (void)client_.Disconnect(); // QUIT: the server keeps what was not deleted
}

// -- The POP3 client's events ----------------------------------------------------------------

void MainModel::msRemotePOP1Open() {
    view_.setProgressLabel("Opening connection ... ");
    view_.setProgressBar(false, 0, 0);
    view_.setStatusText("Opening connection for " + client_.settings().userName + " on " + client_.settings().server);
}

void MainModel::msRemotePOP1UpdatingInfo() {
    view_.setProgressLabel("Updating headers ... ");
    view_.setProgressBar(false, 0, 0);
    view_.setStatusText("Updating headers");
}

void MainModel::msRemotePOP1NextInfoUpdated(int index) {
    const int count = client_.MessageCount();
    entries_.push_back(FillEntry(client_.Info(index)));
    const int row = static_cast<int>(entries_.size()) - 1;
    view_.rowAppended(row);
    view_.setStatusText("Checking message " + std::to_string(index + 1) + " of " + std::to_string(count) +
                        " total waiting messages");
    classifier_.prepareSenderChecks(client_.Info(index).headerLines);
    classifyArrivedRows(false);
    view_.setProgressLabel("Message " + std::to_string(index + 1) + " of " + std::to_string(count));
    view_.setProgressBar(true, count, index + 1);
}

// A row is classified once its domain lookup has an answer, and never before the rows listed
// ahead of it: the lookups of many rows overlap the listing, while marks, hit counts and the
// unknown-domain counter come out exactly as if each row were classified the moment it arrived.
void MainModel::classifyArrivedRows(bool wait) {
    while (classifiedOnArrival_ < entries_.size()) {
        const size_t row = classifiedOnArrival_;
        const auto& infos = client_.Infos();
        if (!wait && row < infos.size() && !classifier_.readyToClassify(infos[row].headerLines))
            return;
        ++classifiedOnArrival_;
        MarkForDeletion(static_cast<int>(row));
    }
}

std::string MainModel::uncheckedDomainsText() const {
    // A list that refuses every question must not pass for a list that finds nothing.
    std::string notes;
    for (const auto& [zone, why] : classifier_.UncheckedBlocklists)
        notes += (notes.empty() ? "Blocklist not checked: " : ", ") + zone + " (" + why + ")";
    // A pattern that gave up on a header is said once for the whole check.
    if (const auto& over = classifier_.PatternsOverLimit; !over.empty())
        notes += (notes.empty() ? "" : "; ") + ("Pattern \"" + *over.begin() + "\"") +
                 (over.size() > 1 ? " and " + std::to_string(over.size() - 1) + " more" : std::string()) +
                 " gave up on a header (counted as no match)";
    const auto& unchecked = classifier_.UncheckedDomains;
    if (unchecked.empty())
        return notes;
    const bool silent = std::any_of(unchecked.begin(), unchecked.end(),
                                    [](const auto& domain) { return domain.second == NoDnsAnswer; });
    const auto count = static_cast<long long>(unchecked.size());
    return "Domain check skipped for " + std::to_string(count) + " domain" + PluralSuffix(count) + ": " +
           (silent ? std::string("no answer from the DNS server") : unchecked.begin()->second) +
           (notes.empty() ? std::string() : " - " + notes);
}

void MainModel::msRemotePOP1Closing() {
    view_.setStatusText("Closing connection");
}

void MainModel::msRemotePOP1Closed() {
    view_.setStatusText("Connection closed");
}

void MainModel::msRemotePOP1InfoUpdated() {
    view_.hideProgress();
    view_.setStatusText(std::to_string(client_.InfoCount()) + " msg(s) for " + client_.settings().userName + " on " +
                        client_.settings().server);
    classifyArrivedRows(true);
    MarkForDeletion(-1);
    enableAllButtons();
}

void MainModel::msRemotePOP1TransferringData() {
    view_.setProgressLabel("Transferring data ... ");
    view_.setStatusText("Transferring data");
}

void MainModel::msRemotePOP1DataTransfered() {
    // During a deletion: the QUIT that makes the server remove the messages is on its way.
    if (deleting_)
        commitSent_ = true;
    view_.setStatusText("Data has been transfered");
}

void MainModel::msRemotePOP1Cancel() {
    failureLogged_ = true;
    view_.setStatusText("Operation has been canceled");
    setExitFormNormal();
    view_.setTrayIconHammer();
    updateCheckButtonImage();
    log_.WriteCanceled(client_.settings().userName, client_.settings().server);
}

void MainModel::msRemotePOP1Error(std::string& text) {
    failureLogged_ = true;
    lastError_ = text;
    view_.setStatusText(text);
    updateCheckButtonImage();
    log_.WriteError(text, client_.settings().userName, client_.settings().server);
}

} // namespace veltrane

// -- Deleting marked messages ------------------------------------------------------------------

namespace veltrane {

bool MainModel::btDeleteClick() {
    Operation operation(*this);
    return runDeletion(operation);
}

bool MainModel::runDeletion(const Operation& operation) {
    if (!operation.acquired())
        return false;
    deleting_ = true;
    view_.stopAlarm();
    view_.setCheckTriggerEnabled(false);
    bool deleted = false;
    if (Status applied = applyListedMailbox(); !applied.ok())
        view_.messageBoxes().error(applied.error());
    else
        deleted = DeleteMessages(operation);
    deleting_ = false;
    UpdateAutomaticCaptions(settings_.automatic, settings_.minutes);
    return deleted;
}

bool MainModel::DeleteMessages(const Operation& operation) {
    const int marked = markedCount();
    const int total = static_cast<int>(entries_.size());
    if (marked == 0) {
        if (!settings_.automatic && settings_.ask)
            view_.messageBoxes().information("There were no messages marked to delete!");
        return false;
    }
    if (!settings_.automatic && settings_.ask &&
        !view_.messageBoxes().confirm("Really delete " + std::to_string(marked) + " messages from server?"))
        return false;

    for (int row = 0; row < total; ++row)
        if (isMarkedForDeletion(entries_[static_cast<size_t>(row)].mark))
            client_.FlagForDeletion(row);
    DeleteTotal = marked;
    DeleteProgress = 1;
    deletingRows_.clear();
    disableAllButtons();
    showCancelForm(true);
    const bool showProgress = view_.mainWindowVisible() || !AutomaticRun;
    if (showProgress)
        view_.showProgress("Deleting messages ... standby", client_.settings().server, client_.settings().userName);

    // A copy of each message goes to disk, synced, before its DELE is sent. It waits under a
    // pending name until the server has said what it removed: "Deleted mail" lists only messages
    // that are gone from the server.
    const QDateTime now = clock_.now();
    DeletedMailBatch copies(deletedFolder_, now, client_.settings().userName + "@" + client_.settings().server);
    if (settings_.keepDeleted) {
        client_.settings().copyLimit = static_cast<long long>(std::max(settings_.keepDeletedLimitKB, 0)) * 1024;
        client_.keepCopiesIn(&copies);
    }
    commitSent_ = false;
    failureLogged_ = false;
    const Status applied = client_.ApplyFlags();
    client_.keepCopiesIn(nullptr);
    const std::map<int, QString>& pendingCopies = copies.pending();
    // The items stay until the next listing (none follows when the mail program is launched); a
    // delete flag left on them must never reach another ApplyFlags.
    for (int row = 0; row < client_.InfoCount(); ++row)
        client_.ClearFlags(row);
    // The first marked row whose DELE never went out: where a run that stopped early stopped.
    int stoppedAt = -1;
    for (int row = 0; row < total && stoppedAt < 0; ++row)
        if (isMarkedForDeletion(entries_[static_cast<size_t>(row)].mark) && !deletingRows_.count(row))
            stoppedAt = row;
    settleCopies(pendingCopies);
    // Only what the server removed is logged and counted: a DELE it accepted, in a session whose
    // QUIT it accepted. A run cut short leaves every message on the server and nothing in the log
    // but its error or cancel record.
    const int deleted = recordDeletions();
    if (!applied.ok() && !failureLogged_)
        log_.WriteError(applied.error(), client_.settings().userName, client_.settings().server);
    if (!applied.ok() && deleted == 0) {
        // The run stops here: the rows keep their marks, and the window stays busy until the user
        // presses Cancel.
        lastError_ = applied.error();
        tellSaveFailures();
        view_.messageBoxes().error(applied.error());
        return false;
    }
    clearList();

    // A run that stopped after the server removed some messages is told as what happened, and the
    // list shows the mailbox as it is now.
    std::string report = "There were " + std::to_string(deleted) + " messages deleted";
    if (!applied.ok())
        report = std::to_string(deleted) + (deleted == 1 ? " message" : " messages") + " deleted; stopped" +
                 (stoppedAt >= 0 ? " at message " + std::to_string(stoppedAt + 1) : std::string()) + ": " +
                 applied.error();
    const bool mailLeft = total != marked || !applied.ok();
    // Launch with no mail program to start would leave an empty list and an error box: the
    // mailbox is listed again instead, and the status bar says why once.
    const bool noMailer = IsBlank(settings_.mailer.toStdString());
    const bool launching = settings_.launch && !noMailer;
    if (!mailLeft || settings_.automatic || !launching || !applied.ok()) {
        if (showProgress)
            view_.showProgress("Retrieving messages ... standby", client_.settings().server,
                               client_.settings().userName);
        if (Status listed = client_.ListHeaders(); !listed.ok()) {
            lastError_ = applied.ok() ? listed.error() : report + "\n" + listed.error();
            tellSaveFailures();
            view_.messageBoxes().error(lastError_);
            return applied.ok(); // deleted all the same; the window stays busy as after a failed check
        }
    }
    enableAllButtons();
    setExitFormNormal();
    std::string status = report;
    if (applied.ok() && mailLeft && showProgress && settings_.launch && noMailer && launchAllowed && !toldNoMailer_) {
        status += " - no mail program is set in the general settings to launch";
        toldNoMailer_ = true;
    }
    view_.setStatusText(status);
    view_.setTrayHint(std::to_string(deleted) + " spams deleted");
    updateCheckButtonImage();
    view_.hideProgress();
    tellSaveFailures();
    if (!applied.ok()) {
        lastError_ = report;
        view_.messageBoxes().error(report);
        return false;
    }
    if (mailLeft && showProgress && launching && launchAllowed) {
        if (runLaunch(operation))
            view_.setStatusText(report + " - " + LaunchedText);
    }
    return true;
}

void MainModel::settleCopies(const std::map<int, QString>& pendingCopies) {
    const DeletedMailFolder copies(deletedFolder_);
    const std::vector<int>& removed = client_.deletedItems();
    for (const auto& [index, path] : pendingCopies) {
        if (client_.removedOnServer()) {
            if (std::find(removed.begin(), removed.end(), index) != removed.end())
                (void)copies.confirm(path); // one that cannot be renamed stays, unlisted, until it expires
            else
                (void)copies.remove(path);
        } else if (!commitSent_) {
            (void)copies.remove(path); // no QUIT went out: the server removed nothing
        }
        // Else the QUIT went out and its answer never came: the server may have removed the
        // messages or not. Their copies stay unlisted until they expire, so none is lost.
    }
}

void MainModel::msRemotePOP1Deleting(int index) {
    const MessageEntry empty;
    const MessageEntry& entry =
        index >= 0 && static_cast<size_t>(index) < entries_.size() ? entries_[static_cast<size_t>(index)] : empty;
    view_.setProgressLabel("Deleting " + entry.subject);
    view_.setProgressBar(true, DeleteTotal, DeleteProgress);
    ++DeleteProgress;
    view_.setStatusText("Deleting " + std::to_string(index + 1) + " " + entry.subject);
    // Its block waits until the server has confirmed the deletion.
    deletingRows_[index] = entry;
}

int MainModel::recordDeletions() {
    std::vector<const MessageEntry*> removed;
    if (client_.removedOnServer())
        for (int index : client_.deletedItems())
            if (auto row = deletingRows_.find(index); row != deletingRows_.end())
                removed.push_back(&row->second);
    if (!removed.empty()) {
        log_.OpenLogFile();
        for (const MessageEntry* entry : removed)
            log_.WriteDeletedSpam(client_.settings().server, client_.settings().userName, entry->subject, entry->sender,
                                  entry->size, entry->date);
        log_.CloseLogFile();
        addToCount(settings_, static_cast<long long>(removed.size()));
        // A store that cannot be written loses the count, not the run.
        if (Status saved = SaveGeneralSettings(settings_); !saved.ok())
            noteSaveFailure(saved.error());
    }
    deletingRows_.clear();
    return static_cast<int>(removed.size());
}

void MainModel::UpdateAutomaticCaptions(bool on, int minutes) {
    std::string caption = "Veltrane";
    if (on) {
        view_.setCheckTriggerEnabled(true);
        caption += " - next e-mail check in " + std::to_string(minutes) + " minute" + (minutes == 1 ? "" : "s");
    } else {
        view_.setCheckTriggerEnabled(false);
    }
    view_.setCaption(caption);
    view_.setTitleLabel(caption);
    view_.setTrayHint(caption);
    view_.setAutomaticMenuChecks(on);
    view_.setTrayAnimated(on);
}

void MainModel::btLaunchClick() {
    Operation operation(*this);
    (void)runLaunch(operation);
}

bool MainModel::btRemarkClick() {
    view_.stopAlarm();
    Operation operation(*this);
    if (!operation.acquired())
        return false;
    remarkAndTell(operation);
    return true;
}

bool MainModel::btMarkClick() {
    view_.stopAlarm();
    Operation operation(*this);
    if (!operation.acquired())
        return false;
    const std::vector<int> rows = selectedRowsOrSay();
    if (rows.empty())
        return false;
    for (int row : rows) {
        if (row < 0 || static_cast<size_t>(row) >= entries_.size())
            continue;
        MarkState& mark = entries_[static_cast<size_t>(row)].mark;
        mark = isMarkedForDeletion(mark) ? Mark::None : Mark::Delete;
    }
    view_.rowsChanged();
    ShowTotalCount();
    return true;
}

bool MainModel::ResetButtonClick() {
    Operation operation(*this);
    if (!operation.acquired())
        return false;
    for (MessageEntry& e : entries_)
        e.mark = Mark::None;
    view_.rowsChanged();
    ShowTotalCount();
    return true;
}

bool MainModel::quickAdd(const QuickAdd& add) {
    Operation operation(*this);
    if (!operation.acquired())
        return false;
    const std::vector<int> rows = selectedRowsOrSay();
    if (rows.empty())
        return false;
    view_.stopAlarm();
    add(entries_, rows);
    remarkAndTell(operation); // the domain check may wait for the network here
    return true;
}

void MainModel::remarkAndTell(const Operation& operation) {
    if (!operation.acquired())
        return;
    for (MessageEntry& e : entries_)
        e.mark = Mark::None;
    MarkForDeletion(-1); // the domain check may wait for the network here
    const bool anyMatch = std::any_of(entries_.begin(), entries_.end(), [](const MessageEntry& e) {
        return e.mark == Mark::Delete || e.mark == Mark::Question || e.mark == Mark::KnownSpammer;
    });
    if (!anyMatch)
        view_.messageBoxes().information("None of the messages matched any of the spam criteria.");
    ShowTotalCount();
}

bool MainModel::runLaunch(const Operation& operation) {
    if (!operation.acquired())
        return false;
    bool launched = false;
    view_.setCheckTriggerEnabled(false);
    view_.stopAlarm();
    const std::string& mailer = settings_.mailer.toStdString();
    if (IsBlank(mailer)) {
        view_.messageBoxes().error("Mail program not specified in the general settings. ");
    } else {
        // The field holds a program, possibly with arguments of its own, as a shell would take it.
        QStringList words = QProcess::splitCommand(settings_.mailer);
        const QString program =
            QFile::exists(settings_.mailer) || words.isEmpty() ? settings_.mailer : words.takeFirst();
        if (QFile::exists(settings_.mailer))
            words.clear();
        if (settings_.mailer.contains("netscape"))
            words << "-mail";
        if (launcher_(program, words)) {
            // The mail program must be able to reach the mailbox: end any session still open.
            // Sessions end with their operation now, so there is rarely one; a Cancel without
            // one would log a cancellation that never happened.
            disableAllButtons();
            clearList();
            if (client_.Connected())
                (void)client_.Disconnect();
            enableAllButtons();
            // The totals of the list just emptied would describe mail no longer shown.
            view_.setStatusText(LaunchedText);
            launched = true;
        } else {
            view_.messageBoxes().error("Unable to launch mail program. ");
        }
    }
    if (settings_.automatic)
        view_.setCheckTriggerEnabled(true);
    return launched;
}

// -- Message inspection ------------------------------------------------------------------------

QString MainModel::bodyFile(int index) {
    return dataFolder() + "/msg_" + QString::number(index) + ".eml";
}

void MainModel::CleanUpEMLFiles() {
    // Every row's, however long the list was: a whole message is nobody's business after it was read.
    static const QRegularExpression body(QStringLiteral("^msg_[0-9]+\\.eml$"));
    const QString folder = dataFolder();
    for (const QString& name : QDir(folder).entryList({QStringLiteral("msg_*.eml")}, QDir::Files | QDir::System))
        if (body.match(name).hasMatch())
            QFile::remove(folder + "/" + name);
}

void MainModel::NadaSelected() {
    view_.messageBoxes().information(
        entries_.empty() ? "Either there are no e-mail messages waiting on the mail server or you have not yet "
                           "clicked on the \"Check E-Mail\" button."
                         : "No messages were selected.  To select one message click on a subject.  To select "
                           "multiple messages drag the mouse over the list of desired subjects.");
}

std::vector<int> MainModel::selectedRowsOrSay() {
    std::vector<int> rows = view_.selectedRows();
    if (rows.empty())
        NadaSelected();
    return rows;
}

void MainModel::pauseTrigger() {
    view_.stopAlarm();
    view_.setCheckTriggerEnabled(false);
}

void MainModel::resumeTrigger() {
    if (settings_.automatic)
        view_.setCheckTriggerEnabled(true);
}

std::optional<int> MainModel::oneSelectedRow() {
    const std::vector<int> rows = selectedRowsOrSay();
    if (rows.empty())
        return std::nullopt;
    if (rows.size() > 1)
        view_.messageBoxes().information("You have selected more than one message to view.  Only one message can "
                                         "be viewed at one time.  The first one selected will be displayed.");
    return rows.front();
}

std::string MainModel::headersText(const std::vector<int>& rows) const {
    const std::string stars(38, '*');
    std::string text;
    for (int row : rows) {
        if (row < 0 || static_cast<size_t>(row) >= entries_.size())
            continue;
        const MessageEntry& e = entries_[static_cast<size_t>(row)];
        text += stars + "\n" + "Subject : " + e.subject + " Sender : " + e.sender + "\n" + stars + "\n";
        if (row < client_.InfoCount())
            for (const std::string& line : client_.Info(row).headerLines)
                text += line + "\n";
    }
    return text;
}

// A command refused while another runs says so, rather than doing nothing at all.
void MainModel::tellBusy(const std::string& what) {
    view_.setStatusText("Busy with the mailbox: " + what + " can be shown when it is done");
}

void MainModel::ViewHeader1Click() {
    Operation operation(*this);
    if (!operation.acquired()) {
        tellBusy("its headers");
        return;
    }
    pauseTrigger();
    if (const std::vector<int> rows = selectedRowsOrSay(); !rows.empty())
        view_.showTextWindow(MainWindowView::TextWindowMode::Headers, headersText(rows));
    resumeTrigger();
}

std::string MainModel::reasonsText(int row) {
    if (row < 0 || static_cast<size_t>(row) >= entries_.size())
        return {};
    const unsigned long long generation = listGeneration_;
    const MessageEntry entry = entries_[static_cast<size_t>(row)];
    static const HeaderLines none;
    const HeaderLines headers = row < client_.InfoCount() ? client_.Info(row).headerLines : none;
    const Classifier::Explanation why = classifier_.explain(entry, headers);
    // The lookups ran the event loop: reasons for a row of a list no longer shown would describe
    // another message.
    if (generation != listGeneration_ || static_cast<size_t>(row) >= entries_.size())
        return {};
    std::vector<std::string> lines = {"Message from " + entry.sender, "Subject of   " + entry.subject, ""};
    lines.insert(lines.end(), why.reasons.begin(), why.reasons.end());
    if (lines.size() == 3)
        lines.emplace_back("Message was neither on the exception list nor on the list of matching criteria");
    if (entry.mark == Mark::Delete && why.mark != Mark::Delete)
        lines.emplace_back("** You marked this message **");
    if (entry.mark == Mark::None && why.mark != Mark::None)
        lines.emplace_back("** You un-marked this message **");
    if (row < client_.InfoCount() && client_.Info(row).headerCut)
        lines.push_back(HeaderCutNote());
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

void MainModel::Why1Click() {
    Operation operation(*this);
    if (!operation.acquired()) {
        tellBusy("why it was marked");
        return;
    }
    pauseTrigger();
    (void)applyListedMailbox(); // the rules of the mailbox the message waits in
    if (const auto row = oneSelectedRow())
        if (const std::string text = reasonsText(*row); !text.empty())
            view_.showTextWindow(MainWindowView::TextWindowMode::Reasons, text);
    resumeTrigger();
}

void MainModel::ViewMessages1Click() {
    Operation operation(*this);
    if (!operation.acquired()) {
        tellBusy("the message");
        return;
    }
    pauseTrigger();
    const std::optional<int> row = oneSelectedRow();
    if (!row || *row >= client_.InfoCount()) {
        resumeTrigger();
        return;
    }
    const MessageEntry& e = entries_[static_cast<size_t>(*row)];
    const long long size = parseNumber<long long>(e.size).value_or(0);
    if (size > 50000 &&
        !view_.messageBoxes().confirm("The message you have selected to view is quite large - " + e.size + " bytes. " +
                                      "Are you sure you wish to download and view it?")) {
        resumeTrigger();
        return;
    }
    if (Status applied = applyListedMailbox(); !applied.ok()) {
        view_.messageBoxes().error(applied.error());
        resumeTrigger();
        return;
    }
    client_.FlagForRetrieval(*row);
    client_.settings().messageDirectory = dataFolder() + "/";
    disableAllButtons();
    view_.showProgress("Retrieving messages ... standby", client_.settings().server, client_.settings().userName);
    const unsigned long long generation = listGeneration_;
    const Status applied = client_.ApplyFlags();
    if (!applied.ok()) {
        lastError_ = applied.error();
        client_.ClearFlags(*row);
        // Nothing is left to cancel: ready again behind the box, which says where it failed.
        view_.hideProgress();
        enableAllButtons();
        const Pop3Settings& pop = client_.settings();
        const std::string failure = failureWithPlace(applied.error(), pop.server, pop.defaultPort, pop.userName,
                                                     CurrentMailbox, nextLoginText());
        view_.setStatusText(failure);
        view_.messageBoxes().error(failure);
        resumeTrigger();
        return;
    }
    view_.hideProgress();
    enableAllButtons();
    for (int selected : view_.selectedRows())
        client_.ClearFlags(selected);
    client_.ClearFlags(*row);
    if (generation != listGeneration_) {
        resumeTrigger();
        return; // the row asked about is gone from the screen
    }

    std::string error;
    const std::optional<std::string> text = messageBodyText(bodyFile(*row), error);
    if (!text) {
        view_.setStatusText(error);
        view_.messageBoxes().error(error);
    } else {
        // The session's end was the last thing said; say what the user got.
        view_.setStatusText("Body of message " + std::to_string(*row + 1) + " shown - it stays on the server");
        view_.showTextWindow(MainWindowView::TextWindowMode::Body, *text);
    }
    resumeTrigger();
}

void MainModel::msRemotePOP1Retrieving(int index) {
    view_.setProgressLabel("Retrieving ... ");
    view_.setStatusText("Retrieving " + std::to_string(index + 1));
}

void MainModel::msRemotePOP1Retrieved(int index) {
    view_.setStatusText("Message " + std::to_string(index + 1) + " retrieved");
}

void MainModel::msRemotePOP1UserMessageSave(int index, const std::string& data) {
    bodiesWritten_ = true;
    if (Status written = writeFileAtomically(bodyFile(index), data); !written.ok())
        lastError_ = written.error(); // reading the file back reports it to the user
}

} // namespace veltrane
