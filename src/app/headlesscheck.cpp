#include "app/headlesscheck.h"

#include "base/atomicfile.h"
#include "base/datafolder.h"
#include "base/displaytext.h"
#include "base/folderlock.h"
#include "base/messageboxes.h"
#include "base/text.h"
#include "dns/mxresolver.h"
#include "mail/deletedmail.h"
#include "mail/failureplace.h"
#include "mail/mainmodel.h"
#include "mail/stalefiles.h"
#include "rules/blacklist.h"
#include "rules/domaincheck.h"
#include "rules/spamsenderchecks.h"

#include <QCommandLineParser>
#include <QTimer>
#include <optional>
#include <ostream>

namespace veltrane {

namespace {

// Strings from the network go out as UTF-8, on one line each: control bytes would break the columns.
std::string oneLine(const std::string& bytes) {
    std::string text = displayText(bytes).toStdString();
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            c = ' ';
    return text;
}

class ConsoleBoxes final : public MessageBoxes {
public:
    explicit ConsoleBoxes(std::ostream& err) : err_(err) {}
    void error(const std::string& text) override { lastError = text; }
    void warning(const std::string& text) override { err_ << "warning: " << text << "\n"; }
    void information(const std::string& text) override { err_ << text << "\n"; }
    bool confirm(const std::string& text) override {
        // Nobody to ask: --delete is the user's yes, anything else gets the cautious answer.
        err_ << text << (yes ? " (yes)\n" : " (no)\n");
        return yes;
    }
    std::string lastError;
    bool yes = false;

private:
    std::ostream& err_;
};

// The main window of a program without one: it keeps the status text and answers nothing.
class ConsoleView final : public MainWindowView {
public:
    explicit ConsoleView(std::ostream& err) : boxes(err) {}
    MessageBoxes& messageBoxes() override { return boxes; }
    void setStatusText(const std::string& text) override { status = text; }
    void setCaption(const std::string&) override {}
    void showProgress(const std::string&, const std::string&, const std::string&) override {}
    void hideProgress() override {}
    void setProgressLabel(const std::string&) override {}
    void setProgressBar(bool, int, int) override {}
    void setButtonsBusy() override {}
    void setButtonsReady(bool) override {}
    void setExitButtonCancelForm(bool, bool) override {}
    void setCheckButtonImage(bool) override {}
    void setTrayIconHammer() override {}
    void setTrayMenuEnabled(bool) override {}
    void listCleared() override {}
    void rowAppended(int) override {}
    void rowsChanged() override {}
    bool checkTriggerEnabled() const override { return false; }
    void setCheckTriggerEnabled(bool) override {}
    std::optional<int> chooseMailbox(const std::vector<std::string>&, int) override { return std::nullopt; }
    void openGeneralSettings() override {}
    bool mainWindowVisible() const override { return true; }
    void hideToTray() override {}
    void closeMainWindow() override {}
    void stopAlarm() override {}

    ConsoleBoxes boxes;
    std::string status;
};

// What the lines of a run mean; printed after the options by --help.
const char* const OutputHelp = R"(
Output: one tab-separated line per message, in the server's order:
  number  mark  size  sender  subject  date
then the status line ("Message Total: N Number Marked: M").

Marks:
  -1       not marked
   0       marked for deletion by a rule
   1       questionable: a rule asks you to look at it (never deleted)
   2       known spammer (the blacklist); deleted like 0
   3..14   accepted by an exception rule (the number is the rule's picture)
With --delete, the messages marked 0 or 2 are deleted on the server.

The rules, known.lst and the log live in the data folder ($VELTRANE_HOME, else
~/.local/share/Quorvell/Veltrane); the settings and mailboxes in
$XDG_CONFIG_HOME/Quorvell/Veltrane.conf ($XDG_CONFIG_HOME is ~/.config when unset).

Exit status: 0 done; 1 the check or the deletion failed, took longer than --timeout,
found the data folder in use by another Veltrane run, or a file of yours could not be
saved (it keeps its old content); 2 wrong arguments.
)";

struct Options {
    bool help = false;
    int mailbox = 0; // 0: the selected one
    std::optional<std::string> server, user, password;
    std::optional<ConnectionSecurity> security;
    std::optional<LoginMethod> login;
    int explain = 0;
    bool remove = false;
    bool all = false;
    bool listDeleted = false;
    QString logFile;
    std::string helpText;
    int timeoutSeconds = DefaultTimeout;
    static constexpr int DefaultTimeout = 600;
};

// How long a run waits for another one that holds the data folder, at most.
constexpr std::chrono::seconds LockWait{60};

std::optional<Options> parse(const QStringList& arguments, std::ostream& err) {
    QCommandLineParser parser;
    parser.setApplicationDescription("Checks a POP3 mailbox for spam with the rules of Veltrane.");
    parser.addOptions({
        {"mailbox", "The mailbox to check (1 to 12); the selected one by default.", "N"},
        {"server", "Use this server for the run (HOST[:PORT], pop3s://HOST[:PORT]).", "HOST"},
        {"user", "Use this user name for the run.", "NAME"},
        {"password-file", "Read the password for the run from this file (its first line).", "FILE"},
        {"security",
         "Protect the connection of the run with tls (POP3S, port 995 unless the server names "
         "one), starttls (the password goes out only once STLS succeeded) or none (plain text).",
         "MODE"},
        {"login",
         "Log in with automatic (the strongest login the server offers), scram-sha-256, scram-sha-1, cram-md5, "
         "apop, plain, user, oauthbearer or xoauth2 for the run.",
         "METHOD"},
        {"explain", "Print the reasons why message N was marked.", "N"},
        {"log", "Write the activity log of this run to FILE.", "FILE"},
        {"delete", "After the check, delete the marked messages on the server."},
        {"all", "Check every configured mailbox in order, as an unattended run would; a failing mailbox is "
                "reported and the others are still checked, and one whose server wants more time between "
                "logins is left until then."},
        {"deleted", "List the kept copies of deleted messages (no check): deleted at, mailbox, sender, subject, "
                    "size, file."},
        {"timeout",
         "Stop the run after this many seconds, however slowly the servers answer (default " +
             QString::number(Options::DefaultTimeout) +
             "; 0: no limit). A run waits up to a minute of it for "
             "another one that is using the data folder.",
         "SECONDS"},
    });
    parser.addHelpOption();
    if (!parser.parse(arguments)) {
        err << parser.errorText().toStdString() << "\n";
        return std::nullopt;
    }
    if (parser.isSet("help") || parser.isSet("help-all")) {
        Options o;
        o.help = true;
        o.helpText = parser.helpText().toStdString() + OutputHelp;
        return o;
    }
    if (!parser.positionalArguments().isEmpty()) {
        err << "Unexpected argument: " << parser.positionalArguments().first().toStdString() << "\n";
        return std::nullopt;
    }
    Options o;
    bool ok = true;
    if (parser.isSet("mailbox")) {
        o.mailbox = parser.value("mailbox").toInt(&ok);
        if (!ok || o.mailbox < 1 || o.mailbox > MailboxAccountsView::Count) {
            err << "--mailbox takes a number from 1 to 12\n";
            return std::nullopt;
        }
    }
    if (parser.isSet("explain")) {
        o.explain = parser.value("explain").toInt(&ok);
        if (!ok || o.explain < 1) {
            err << "--explain takes a message number from 1 on\n";
            return std::nullopt;
        }
    }
    if (parser.isSet("server"))
        o.server = parser.value("server").toStdString();
    if (parser.isSet("user"))
        o.user = parser.value("user").toStdString();
    if (parser.isSet("password-file")) {
        const auto bytes = readWholeFile(parser.value("password-file"));
        if (!bytes) {
            err << "Cannot read the password file " << parser.value("password-file").toStdString() << "\n";
            return std::nullopt;
        }
        o.password = bytes->substr(0, bytes->find_first_of("\r\n"));
    }
    if (parser.isSet("security")) {
        const std::string word = parser.value("security").toLower().toStdString();
        o.security = word == "tls"        ? std::optional(ConnectionSecurity::Tls)
                     : word == "starttls" ? std::optional(ConnectionSecurity::StartTls)
                     : word == "none"     ? std::optional(ConnectionSecurity::None)
                                          : std::nullopt;
        if (!o.security) {
            err << "--security takes tls, starttls or none\n";
            return std::nullopt;
        }
    }
    if (parser.isSet("login")) {
        // The stored words, so that what a settings file holds works here too.
        o.login = loginFromWord(parser.value("login").toStdString());
        if (!o.login) {
            err << "--login takes automatic, scram-sha-256, scram-sha-1, cram-md5, apop, plain, user, "
                   "oauthbearer or xoauth2\n";
            return std::nullopt;
        }
    }
    o.logFile = parser.value("log");
    o.remove = parser.isSet("delete");
    o.all = parser.isSet("all");
    if (o.all) {
        for (const char* single : {"mailbox", "server", "user", "password-file", "explain", "security", "login"}) {
            if (parser.isSet(single)) {
                err << "--all checks every mailbox; it does not go with --" << single << "\n";
                return std::nullopt;
            }
        }
    }
    o.listDeleted = parser.isSet("deleted");
    if (parser.isSet("timeout")) {
        o.timeoutSeconds = parser.value("timeout").toInt(&ok);
        if (!ok || o.timeoutSeconds < 0) {
            err << "--timeout takes a number of seconds (0: no limit)\n";
            return std::nullopt;
        }
    }
    return o;
}

// One mailbox: the check, its lines, the reasons asked for and the deletion; returns the exit status.
int checkMailbox(MainModel& model, ConsoleView& view, const Options& options, std::ostream& out, std::ostream& err) {
    const bool done = model.btListClick();
    if (!done) {
        const std::string& text = view.boxes.lastError.empty() ? model.lastError() : view.boxes.lastError;
        err << (text.empty() ? std::string("The check failed") : text) << "\n";
        return 1;
    }

    // Files that could not be saved kept their old content; the run says which and fails, after
    // its lines, since the check itself was done.
    auto unsaved = [&model, &err] {
        for (const std::string& failure : model.saveFailures())
            err << "Not saved: " << failure << "\n";
        return model.saveFailures().empty() ? 0 : 1;
    };
    const int checkSaved = unsaved();

    const auto& entries = model.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const MessageEntry& e = entries[i];
        out << (i + 1) << '\t' << e.mark << '\t' << e.size << '\t' << oneLine(e.sender) << '\t' << oneLine(e.subject)
            << '\t' << oneLine(e.date) << '\n';
    }
    out << view.status << '\n';

    if (options.explain) {
        if (static_cast<size_t>(options.explain) > entries.size()) {
            err << "There is no message " << options.explain << ": the mailbox holds " << entries.size()
                << (entries.size() == 1 ? " message\n" : " messages\n");
            return 2;
        }
        const MessageEntry& e = entries[static_cast<size_t>(options.explain - 1)];
        out << "Message " << options.explain << ", " << oneLine(e.subject) << ", from " << oneLine(e.sender) << ":\n";
        const std::vector<std::string> reasons = model.explain(options.explain - 1);
        if (reasons.empty())
            out << "No rule matches this message\n";
        for (const std::string& line : reasons)
            out << oneLine(line) << '\n';
    }

    if (options.remove) {
        view.boxes.yes = true;
        model.launchAllowed = false; // no mail program is started from a terminal
        view.status.clear();
        const bool deleted = model.btDeleteClick();
        if (!deleted && !view.boxes.lastError.empty()) {
            const Pop3Settings& pop = model.client().settings();
            err << failureWithPlace(view.boxes.lastError, pop.server, pop.defaultPort, pop.userName,
                                    model.CurrentMailbox, model.nextLoginText())
                << "\n";
            return 1;
        }
        if (!view.status.empty() && deleted)
            out << view.status << '\n';
        if (unsaved() != 0)
            return 1;
    }
    return checkSaved;
}

} // namespace

int runHeadlessCheck(const QStringList& arguments, std::ostream& out, std::ostream& err) {
    const std::optional<Options> options = parse(arguments, err);
    if (!options)
        return 2;
    if (options->help) {
        out << options->helpText;
        return 0;
    }
    if (options->listDeleted) {
        for (const DeletedCopy& copy : DeletedMailFolder(DeletedMailFolder::defaultFolder()).list())
            out << copy.deleted.toString(Qt::ISODate).toStdString() << '\t' << oneLine(copy.mailbox) << '\t'
                << oneLine(copy.sender) << '\t' << oneLine(copy.subject) << '\t' << copy.size
                << (copy.complete ? "" : " (header only)") << '\t' << copy.path.toStdString() << '\n';
        return 0;
    }

    // One run that writes at a time per data folder, the window's included: two would log the
    // same deletions twice and write over each other's hit counts.
    const auto limit = std::chrono::seconds(options->timeoutSeconds);
    DataFolderLock lock(dataFolder());
    if (!lock.acquire(limit.count() > 0 ? std::min<std::chrono::milliseconds>(limit, LockWait) : LockWait)) {
        err << lock.busyText() << "\n";
        return 1;
    }
    // The whole run stops at its time limit: a server that drips its replies cannot hold it.
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);

    removeStaleTemporaryFiles();
    tightenDataFolder(dataFolder());
    GeneralSettings settings;
    MailboxAccounts accounts;
    TextCipher cipher{std::string(PasswordKey)};
    RuleBook rules;
    for (const Status& status : {ReadGeneralSettings(settings), readServerSettings(settings, accounts, cipher)}) {
        if (!status.ok()) {
            err << status.error() << "\n";
            return 1;
        }
    }
    if (const Status read = readSettings(rules, dataFolder()); !read.ok()) {
        // With every file read, the failure is a rule whose pattern does not compile: that rule
        // matches nothing and the others still work.
        if (!rules.unread.empty()) {
            err << read.error() << "\n";
            return 1;
        }
        err << "warning: " << read.error() << "\n";
    }

    lbKnown blacklist;
    if (Status loaded = LoadUpKnownList(blacklist); !loaded.ok())
        err << "warning: " << loaded.error() << "\n";
    MxResolver resolver;
    DomainCheck domains(resolver, rules.options);
    BlocklistCheck blocklists(resolver, rules.options);
    SpamSenderChecks senderChecks(blacklist, domains, &blocklists);

    SystemClock clock;
    ConsoleView view(err);
    MainModel model(view, rules, settings, accounts, clock);
    model.classifier().setSenderChecks(&senderChecks);
    model.setLogFileOverride(options->logFile);
    // The log is the user's data too: a run that could not write it ends with exit status 1.
    bool logFailed = false;
    model.log().setFailureHandler([&err, &logFailed](const std::string& text) {
        err << "warning: " << text << "\n";
        logFailed = true;
    });
    model.setPlainWarningHandler([&err](const std::string& text) { err << "warning: " << text << "\n"; });
    model.CurrentMailbox = options->mailbox ? options->mailbox : accounts.selected;

    // A mailbox in use whose password neither the settings file nor the keyring gave (and the command
    // line gives none) would only be refused by the server: say why instead.
    if (!options->all && !options->password) {
        const MailboxAccount& stored = accounts.account(model.CurrentMailbox);
        if (stored.password.empty() && !stored.server.empty() && !stored.userName.empty() &&
            !accounts.oauth2(model.CurrentMailbox).used()) {
            const SecretRead kept = DesktopKeyring::instance().read(
                SecretOwner{model.CurrentMailbox, stored.userName, stored.server}, SecretKind::Password);
            if (kept.unavailable()) {
                err << unreadablePasswordText(model.CurrentMailbox, kept.reason) << "\n";
                return 1;
            }
        }
    }

    // The replacements stand in the account for this run only, so that the rules that name a
    // mailbox see the run as a check of that mailbox; nothing is saved.
    MailboxAccount& account = accounts.account(model.CurrentMailbox);
    if (options->server)
        account.server = *options->server;
    if (options->user)
        account.userName = *options->user;
    if (options->password)
        account.password = *options->password;
    AccountChoices& choices = accounts.choices(model.CurrentMailbox);
    if (options->security)
        choices.security = *options->security;
    if (options->login)
        choices.login = *options->login;
    if (!options->all) {
        model.setAccountOverride([&account, &choices](Pop3ClientSettings& client, AccountChoices& chosen) {
            client.server = account.server;
            client.userName = account.userName;
            client.password = account.password;
            chosen = choices;
        });
    }

    // However the run ends, a session still open (kept for a deletion that does not come) ends
    // with QUIT, so the server logs the user out instead of seeing the connection dropped.
    struct SessionEnd {
        Pop3Client& client;
        ~SessionEnd() {
            if (client.Connected())
                (void)client.Disconnect();
        }
    } sessionEnd{model.client()};

    QObject::connect(&deadline, &QTimer::timeout, [&timedOut, &model] {
        timedOut = true;
        model.client().Cancel();
    });
    if (limit.count() > 0)
        deadline.start(limit);
    auto timeText = [&options] {
        return "The run was stopped after " + std::to_string(options->timeoutSeconds) + " seconds (--timeout)\n";
    };

    if (!options->all) {
        const int status = checkMailbox(model, view, *options, out, err);
        if (timedOut) {
            err << timeText();
            return 1;
        }
        return status == 0 && logFailed ? 1 : status;
    }

    // Every configured mailbox in turn, as an unattended run: one that fails is told and the
    // others are still checked.
    bool allDone = true;
    for (int n = 1; n <= MailboxAccountsView::Count; ++n) {
        const MailboxAccount& configured = accounts.account(n);
        if (IsBlank(configured.server) || IsBlank(configured.userName))
            continue;
        model.CurrentMailbox = n;
        out << "# mailbox " << n << '\t' << oneLine(configured.userName) << '\t' << oneLine(configured.server) << '\n';
        view.boxes.lastError.clear();
        view.status.clear();
        // A server that wants more time between logins would refuse this one: it waits for a later run.
        if (model.applyMailbox(n).ok())
            if (const std::optional<std::string> note = model.loginWaitNote()) {
                out << oneLine(*note) << '\n';
                continue;
            }
        if (checkMailbox(model, view, *options, out, err) != 0)
            allDone = false;
        if (timedOut) {
            err << timeText();
            return 1;
        }
    }
    return allDone && !logFailed ? 0 : 1;
}

} // namespace veltrane
