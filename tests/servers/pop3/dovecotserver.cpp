/*
 * Runs a real Dovecot POP3 server for tests out of a temporary folder. The constructor picks the
 * ids that own mail and run the services. addUser and writeUsers keep a passwd-file and the
 * maildirs, and writeConfig fills a configuration template. start launches /usr/sbin/dovecot and
 * waits until its ports accept connections. Messages are delivered and read by touching the
 * maildir files directly, with file names that keep delivery order. pause, resume and stop signal
 * the process family found from the master pid, and the destructor calls stop.
 */
#include "servers/pop3/dovecotserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace veltrane::test {

namespace {

// Converts a QString to std::string (UTF-8, through toStdString) for the configuration text and
// the passwd lines.
std::string path(const QString& text) {
    return text.toStdString();
}

} // namespace

DovecotServer::DovecotServer() : DovecotServer(Options{}) {}

// The trailing XXXXXX is the QTemporaryDir template and is replaced by a unique name; if the
// folder cannot be made, start reports "no temporary folder".
DovecotServer::DovecotServer(Options options) : options_(options), dir_(QDir::tempPath() + "/veltrane-dovecot-XXXXXX") {
    // The server's own users (login, internal, mail owner) must be able to reach their files.
    chmod(dir_.path().toLocal8Bit().constData(), 0755);
    // As root, mail belongs to "nobody" (with fixed ids when that account is missing) and the
    // services run as their own users. Otherwise everything runs and is owned under the caller's
    // uid and gid, since an ordinary user cannot switch ids.
    if (getuid() == 0) {
        loginUser_ = "dovenull";
        internalUser_ = "dovecot";
        const passwd* owner = getpwnam("nobody");
        mailUid_ = owner ? owner->pw_uid : 65534;
        mailGid_ = owner ? owner->pw_gid : 65534;
    } else {
        const passwd* me = getpwuid(getuid());
        loginUser_ = internalUser_ = me ? me->pw_name : "";
        mailUid_ = getuid();
        mailGid_ = getgid();
    }
    // run and state become base_dir and state_dir in writeConfig; mail holds one home per user.
    QDir(dir_.path()).mkpath("mail");
    QDir(dir_.path()).mkpath("run");
    QDir(dir_.path()).mkpath("state");
}

DovecotServer::~DovecotServer() {
    stop();
}

QString DovecotServer::caFile() const {
    return dir_.path() + "/ca.pem";
}

QString DovecotServer::maildir(const std::string& user) const {
    return dir_.path() + "/mail/" + QString::fromStdString(user) + "/Maildir";
}

// Each call appends to users_ and rewrites the whole passwd file, so a user added after start is
// found on the next login without a restart. Adding the same name twice writes two lines for it.
void DovecotServer::addUser(const std::string& name, const std::string& password) {
    users_.emplace_back(name, password);
    const QString home = dir_.path() + "/mail/" + QString::fromStdString(name);
    // The empty suffix makes Maildir itself; each folder is chowned so the mail owner can deliver
    // and move files in it.
    for (const char* sub : {"", "/new", "/cur", "/tmp"}) {
        const QString folder = maildir(name) + sub;
        QDir().mkpath(folder);
        chown(folder.toLocal8Bit().constData(), mailUid_, mailGid_);
    }
    chown(home.toLocal8Bit().constData(), mailUid_, mailGid_);
    writeUsers();
}

// Each line follows the passwd-file layout name:{PLAIN}password:uid:gid::home. For example, bob
// with password pw and uid and gid 1000 gives "bob:{PLAIN}pw:1000:1000::<dir>/mail/bob", and
// mail_location then finds ~/Maildir under that home.
void DovecotServer::writeUsers() {
    std::string text;
    for (const auto& [name, password] : users_)
        text += name + ":{PLAIN}" + password + ":" + std::to_string(mailUid_) + ":" + std::to_string(mailGid_) +
                "::" + path(dir_.path()) + "/mail/" + name + "\n";
    // Written beside and moved in, so the server never reads half a file.
    const QString file = dir_.path() + "/passwd";
    writeText(file + ".new", text);
    chmod((file + ".new").toLocal8Bit().constData(), 0644);
    // QFile::rename does not replace an existing file, so the old one is removed first.
    QFile::remove(file);
    QFile::rename(file + ".new", file);
}

// Called from start only when options_.tls is set; a failure leaves its reason in error_.
bool DovecotServer::makeCertificates() {
    return makeTestCertificates(dir_.path(), error_);
}

// Edits the template in a fixed order: first the mechanisms, the OAuth2 passdb, the ssl lines and
// the internal group, and only then the @NAME@ placeholders. Because of that order, text added by
// the earlier steps may use @DIR@ too.
bool DovecotServer::writeConfig() {
    const bool root = getuid() == 0;
    std::string config = R"(base_dir = @DIR@/run
state_dir = @DIR@/state
log_path = @DIR@/dovecot.log
protocols = pop3
listen = 127.0.0.1
disable_plaintext_auth = no
auth_mechanisms = plain
auth_failure_delay = 0
default_login_user = @LOGIN@
default_internal_user = @INTERNAL@
first_valid_uid = 1
mail_location = maildir:~/Maildir
mail_fsync = never
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u @DIR@/passwd
}
userdb {
  driver = passwd-file
  args = username_format=%u @DIR@/passwd
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = @PORT@
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = @TLSPORT@
    @SSLLISTENER@
  }
  @CHROOT@
}
# No growing delay after failed logins: the tests log in wrongly on purpose.
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
  @CHROOT@
}
)";
    // The passwords are stored in clear, so every mechanism can check them, SCRAM's included.
    std::string mechanisms = mechanisms_.empty() ? std::string("plain") : mechanisms_;
    // APOP and the two token mechanisms are added to whatever set was chosen: "cram-md5" with APOP
    // and an introspection URL gives "cram-md5 apop xoauth2 oauthbearer".
    if (apop_)
        mechanisms += " apop";
    if (!oauth2IntrospectionUrl_.empty())
        mechanisms += " xoauth2 oauthbearer";
    // 23 is the length of "auth_mechanisms = plain", so the whole template line is replaced.
    config.replace(config.find("auth_mechanisms = plain"), 23, "auth_mechanisms = " + mechanisms);
    if (!oauth2IntrospectionUrl_.empty()) {
        // Inserted before the passwd-file passdb, so tokens are checked by introspection first;
        // its mechanisms line keeps this passdb to the two token mechanisms.
        config.insert(config.find("passdb {"), "passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n"
                                               "  args = @DIR@/dovecot-oauth2.conf.ext\n"
                                               // else a token refused here goes on to be tried as a password
                                               "  result_failure = return-fail\n}\n");
        // The introspection settings go to the separate file named in the passdb args. A failed
        // write makes writeConfig fail before dovecot.conf is written.
        if (!writeText(dir_.path() + "/dovecot-oauth2.conf.ext",
                       "introspection_url = " + oauth2IntrospectionUrl_ +
                           "\nintrospection_mode = post\nforce_introspection = yes\nusername_attribute = username\n"
                           "active_attribute = active\nactive_value = true\n"))
            return false;
    }
    // With TLS, STLS on the plain port comes from these global ssl settings, while @SSLLISTENER@
    // makes the second listener TLS from the first byte.
    if (options_.tls)
        config += "ssl = yes\nssl_cert = <@DIR@/server.pem\nssl_key = <@DIR@/server.key\n";
    else
        config += "ssl = no\n";
    if (!root) {
        // Without root the server's sockets can only belong to the user's own group.
        const group* own = getgrgid(getgid());
        config += "default_internal_group = " + std::string(own ? own->gr_name : "") + "\n";
    }
    // When not root, "chroot =" clears the chroot for the login and anvil services, since chroot
    // needs root.
    const std::pair<std::string, std::string> values[] = {
        {"@DIR@", path(dir_.path())},
        {"@LOGIN@", loginUser_},
        {"@INTERNAL@", internalUser_},
        {"@PORT@", std::to_string(port_)},
        {"@TLSPORT@", std::to_string(tlsPort_)},
        {"@SSLLISTENER@", options_.tls ? "ssl = yes" : ""},
        {"@CHROOT@", root ? "" : "chroot ="},
    };
    // After every replacement each name is searched again from the start until none is left, so
    // every occurrence is replaced.
    for (const auto& [name, value] : values)
        for (size_t at; (at = config.find(name)) != std::string::npos;)
            config.replace(at, name.size(), value);
    return writeText(dir_.path() + "/dovecot.conf", config);
}

// Returns true once the plain port, and with TLS the TLS port too, accepts a connection. On
// failure error_ holds the reason and any process it started has been stopped.
bool DovecotServer::start() {
    if (!dir_.isValid()) {
        error_ = "no temporary folder";
        return false;
    }
    if (options_.tls && !makeCertificates())
        return false;
    // Ports are picked before Dovecot binds them, so another process can take one in between. Up
    // to 3 attempts are made, but a retry happens only when the output or the log mentions "in
    // use".
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = freeLoopbackPort();
        tlsPort_ = options_.tls ? freeLoopbackPort() : 0;
        if (!writeConfig()) {
            error_ = "cannot write the configuration";
            return false;
        }
        const std::string config = path(dir_.path()) + "/dovecot.conf";
        const std::string output = path(dir_.path()) + "/output.txt";
        std::vector<std::string> args{"/usr/sbin/dovecot", "-F", "-c", config};
        // -F keeps the master in the foreground, so the pid returned is the one waitpid watches
        // for an early exit.
        master_ = startServerProcess(args, output, false, false);
        if (master_ < 0) {
            error_ = "cannot start dovecot";
            return false;
        }

        // Polls every 20 ms for up to 20 s; if the master exits in that time, the wait ends at
        // once.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (waitpid(master_, &status, WNOHANG) == master_) {
                master_ = -1;
                // Exit status 127 is taken to mean the binary could not be run, which no retry can
                // help.
                if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
                    error_ = "cannot run /usr/sbin/dovecot (is dovecot-pop3d installed?)";
                    return false;
                }
                break;
            }
            if (acceptsOnLoopback(port_) && (!options_.tls || acceptsOnLoopback(tlsPort_)))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The output file and the Dovecot log are read before stop, and together they form the
        // error text that is searched for "in use".
        const std::string said = readText(QString::fromStdString(output)) + log();
        stop();
        error_ = "dovecot did not start: " + said;
        if (said.find("in use") == std::string::npos)
            return false;
    }
    return false;
}

std::vector<pid_t> DovecotServer::processes() const {
    return processFamily(master_);
}

// SIGSTOP cannot be caught, so every process stops answering while its sockets stay open; paused_
// makes stop thaw them before ending them.
void DovecotServer::pause() {
    for (pid_t pid : processes())
        kill(pid, SIGSTOP);
    paused_ = true;
}

void DovecotServer::resume() {
    for (pid_t pid : processes())
        kill(pid, SIGCONT);
    paused_ = false;
}

// Does nothing while no master runs (-1 before start and after stop), so the destructor may call
// it after stop or after a failed start.
void DovecotServer::stop() {
    if (master_ <= 0)
        return;
    // Stopped processes do not act on SIGTERM until they are continued, so a paused server is
    // thawed first.
    if (paused_)
        resume();
    // The family is captured before any signal, so the sweep at the end still has the children's
    // pids after the master is gone.
    const std::vector<pid_t> family = processes();
    // Every process at once: the master would otherwise wait for its children to notice.
    for (pid_t pid : family)
        kill(pid, SIGTERM);
    // A master that takes its time (after a pause it may wait seconds for its children) is not
    // waited for: nothing of this server needs to outlive the test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < until) {
        int status = 0;
        ended = waitpid(master_, &status, WNOHANG) == master_;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // If the master has not ended after 1 s, every process still found is killed and the master is
    // reaped with a blocking wait, so no zombie is left.
    if (!ended) {
        for (pid_t pid : processes())
            kill(pid, SIGKILL);
        int status = 0;
        waitpid(master_, &status, 0);
    }
    // Anything of it still about (it should be gone with its master) is ended too.
    for (pid_t pid : family) {
        // The master is already reaped. For the others, the cmdline check keeps a pid now used by
        // an unrelated program from being killed.
        if (pid == master_)
            continue;
        const std::string name = readText("/proc/" + QString::number(pid) + "/cmdline");
        if (name.find("dovecot") != std::string::npos)
            kill(pid, SIGKILL);
    }
    master_ = -1;
}

// The name starts with 1000000000 plus the delivery count, so every name has the same number of
// digits and names sort in delivery order. The 9th gives 1000000009 and the 10th 1000000010,
// whereas plain 9 and 10 would sort "10" before "9".
void DovecotServer::addMessage(const std::string& user, const std::string& bytes) {
    ++delivered_;
    const QString name = QString("%1.M%2P%3.veltrane").arg(1000000000UL + delivered_).arg(delivered_).arg(getpid());
    // The message is written under tmp and renamed into new, so the server never sees a partly
    // written message; the chown lets the mail owner move it later.
    const QString draft = maildir(user) + "/tmp/" + name;
    writeText(draft, bytes);
    chown(draft.toLocal8Bit().constData(), mailUid_, mailGid_);
    QFile::rename(draft, maildir(user) + "/new/" + name);
}

// Files from new and cur are merged, since the server may move a message from one to the other.
// Sorting compares only the file name, not the folder.
std::vector<QString> DovecotServer::messageFiles(const std::string& user) const {
    std::vector<QString> files;
    for (const char* sub : {"/new", "/cur"})
        for (const QString& name : QDir(maildir(user) + sub).entryList(QDir::Files))
            files.push_back(maildir(user) + sub + "/" + name);
    // Names begin with the delivery number, so their order is the mailbox's.
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return a.section('/', -1) < b.section('/', -1); });
    return files;
}

std::vector<std::string> DovecotServer::messages(const std::string& user) const {
    std::vector<std::string> found;
    for (const QString& file : messageFiles(user))
        found.push_back(readText(file));
    return found;
}

// place counts from 0 in the same order as messages(); a place past the end does nothing.
void DovecotServer::removeMessage(const std::string& user, size_t place) {
    const std::vector<QString> files = messageFiles(user);
    if (place < files.size())
        QFile::remove(files[place]);
}

// Reads the log_path set in writeConfig, holding only what Dovecot has written so far.
std::string DovecotServer::log() const {
    return readText(dir_.path() + "/dovecot.log");
}

} // namespace veltrane::test
