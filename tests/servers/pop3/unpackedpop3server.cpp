/*
 * Runs a real POP3 server (Courier, GNU Mailutils or popa3d) from an unpacked tree, over the
 * system in a private mount namespace. The constructor builds a temporary root with etc, run, home
 * and mail folders, and addUser adds accounts and mail stores. start writes the accounts, the
 * certificates and a run.sh that mounts overlays and then execs command(), and it retries on fresh
 * ports when a port was taken. Mail is read and written straight in the Maildir or mbox files.
 * Users must be added before start, which reads users_ once to write passwd and shadow.
 */
#include "servers/pop3/unpackedpop3server.h"

#include "servers/pop3/serverhelpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace veltrane::test {

namespace {

// The owner of every test mailbox: the servers switch to it after the login.
constexpr uid_t MailUid = 65534;
constexpr gid_t MailGid = 65534;

// Drops a CR only when an LF follows it: "a\r\nb\r" becomes "a\nb\r".
std::string withLf(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            text += bytes[i];
    return text;
}

// Every mail folder and file goes to the one owner the servers switch to after login.
void own(const QString& path) {
    chown(path.toLocal8Bit().constData(), MailUid, MailGid);
}

// Returns the merged output even on failure; ok is false on a timeout, a crash or a nonzero exit.
std::string run(const QString& program, const QStringList& args, bool& ok, int seconds = 60) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    ok = process.waitForFinished(seconds * 1000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
    return process.readAll().toStdString();
}

// Written before every message by writeMbox; messages() accepts any "From " line in its place.
const char* const MboxSeparator = "From veltrane@localhost Sat Jan  1 00:00:00 2000\n";

} // namespace

// An out-of-range value gives an empty name.
const char* UnpackedPop3Server::name(Kind kind) {
    switch (kind) {
    case Kind::Courier:
        return "courier";
    case Kind::Mailutils:
        return "mailutils";
    case Kind::Popa3d:
        return "popa3d";
    }
    return "";
}

// popa3d is the only kind without TLS; start refuses TLS for it.
bool UnpackedPop3Server::hasTls(Kind kind) {
    return kind != Kind::Popa3d;
}

// Creates the folders and permissions only; the servers and accounts are prepared by start.
UnpackedPop3Server::UnpackedPop3Server(Kind kind, Options options)
    : kind_(kind), options_(options), dir_(QDir::tempPath() + "/veltrane-" + name(kind) + "-XXXXXX"),
      unpacked_(VELTRANE_POP3_SERVERS_DIR) {
    // The servers' own users (the mailbox owner, popa3d's) must be able to reach their files.
    chmod(dir_.path().toLocal8Bit().constData(), 0755);
    for (const char* sub : {"etc", "run", "home", "mail"})
        QDir(dir_.path()).mkpath(sub);
    chmod((dir_.path() + "/run").toLocal8Bit().constData(), 0755);
    // The spool must let popa3d, as the mailbox owner, write beside the mailbox.
    chmod((dir_.path() + "/mail").toLocal8Bit().constData(), 01777);
}

UnpackedPop3Server::~UnpackedPop3Server() {
    stop();
}

QString UnpackedPop3Server::caFile() const {
    return dir_.path() + "/ca.pem";
}

// The kind's part of the unpacked tree, for example the tree's courier/usr for "usr".
QString UnpackedPop3Server::layer(const char* part) const {
    return unpacked_ + "/" + name(kind_) + "/" + part;
}

QString UnpackedPop3Server::home(const std::string& user) const {
    return dir_.path() + "/home/" + QString::fromStdString(user);
}

QString UnpackedPop3Server::maildir(const std::string& user) const {
    return home(user) + "/Maildir";
}

QString UnpackedPop3Server::mbox(const std::string& user) const {
    return dir_.path() + "/mail/" + QString::fromStdString(user);
}

void UnpackedPop3Server::addUser(const std::string& name, const std::string& password) {
    users_.emplace_back(name, password);
    QDir().mkpath(home(name));
    own(home(name));
    // popa3d reads an mbox in the spool, so it gets an empty mbox, owned and mode 0600. The other
    // kinds get a Maildir whose new, cur and tmp folders are each owned by the mail user.
    if (kind_ == Kind::Popa3d) {
        writeMbox(name, {});
        return;
    }
    for (const char* sub : {"", "/new", "/cur", "/tmp"}) {
        QDir().mkpath(maildir(name) + sub);
        own(maildir(name) + sub);
    }
}

// The files go into the temporary etc folder, which run.sh places above the unpacked etc and the
// system's /etc, so these copies win.
bool UnpackedPop3Server::writeAccounts() {
    // The system's own accounts stay (PAM and the servers look up root and their own users); the
    // test users are added, all owning their mail as "nobody".
    std::string passwd = readText("/etc/passwd");
    std::string shadow = readText("/etc/shadow");
    std::string group = readText("/etc/group");
    for (const auto& [user, password] : users_) {
        bool ok = false;
        // SHA-512 crypt hashes from openssl; its failure output becomes the error.
        std::string hash = run("openssl", {"passwd", "-6", QString::fromStdString(password)}, ok);
        if (!ok) {
            error_ = "openssl passwd failed: " + hash;
            return false;
        }
        // openssl ends the hash with a newline, which would otherwise break the shadow line.
        hash.erase(hash.find_last_not_of("\r\n") + 1);
        passwd += user + ":x:" + std::to_string(MailUid) + ":" + std::to_string(MailGid) +
                  "::" + home(user).toStdString() + ":/bin/sh\n";
        shadow += user + ":" + hash + ":19000:0:99999:7:::\n";
    }
    // The servers' own users, which their packages would have added.
    passwd += "popa3d:x:65533:65533::/var/lib/popa3d:/usr/sbin/nologin\n"
              "courier:x:65532:65532::/var/lib/courier:/usr/sbin/nologin\n";
    group += "popa3d:x:65533:\ncourier:x:65532:\n";
    const QString etc = dir_.path() + "/etc/";
    const bool written =
        writeText(etc + "passwd", passwd) && writeText(etc + "shadow", shadow) && writeText(etc + "group", group);
    // The modes are set whether or not the writes succeeded; shadow stays unreadable to others.
    chmod((etc + "passwd").toLocal8Bit().constData(), 0644);
    chmod((etc + "group").toLocal8Bit().constData(), 0644);
    chmod((etc + "shadow").toLocal8Bit().constData(), 0640);
    if (!written)
        error_ = "cannot write the accounts";
    return written;
}

// Ports are written into the files, so this must run again after every new port choice in start.
bool UnpackedPop3Server::writeServerFiles() {
    const std::string d = dir_.path().toStdString();
    const std::string port = std::to_string(port_);
    const std::string tlsPort = std::to_string(tlsPort_);
    // The unpacked server lies over the system, which still provides everything else (PAM, the C
    // library, the locale); the server's fixed paths under /run and /var/mail are folders of ours.
    std::string script = "set -e\n"
                         "mount --make-rprivate /\n"
                         "mount -t overlay overlay -o lowerdir=" +
                         layer("usr").toStdString() + ":" + unpacked_.toStdString() +
                         "/libs/usr:/usr /usr\n"
                         "mount -t overlay overlay -o lowerdir=" +
                         d + "/etc:" + layer("etc").toStdString() +
                         ":/etc /etc\n"
                         "mount -t overlay overlay -o lowerdir=" +
                         layer("var").toStdString() +
                         ":/var /var\n"
                         "mount --bind " +
                         d + "/mail /var/mail\nmount --bind " + d +
                         "/run /run\n"
                         "mkdir -p /run/lock/subsys/mail\nchmod -R 1777 /run/lock\n";
    // In an overlay's lowerdir the leftmost folder lies on top, so the unpacked server's files
    // hide the system's and the test's etc hides both. set -e stops the script at the first
    // failing mount. The private propagation keeps these mounts from reaching the rest of the
    // system.
    switch (kind_) {
    case Kind::Courier: {
        script += "export TCPDOPTS='-nodnslookup -noidentlookup' POP3AUTH='' POP3AUTH_TLS='' MAILDIRPATH=Maildir\n"
                  "export COURIERTLS=/usr/bin/couriertls TLS_CERTFILE=" +
                  d +
                  "/courier.pem TLS_VERIFYPEER=NONE TLS_CACHEFILE=''\n"
                  "export POP3_STARTTLS=" +
                  std::string(options_.tls ? "YES" : "NO") +
                  "\n"
                  "mkdir -p /run/courier/authdaemon\n"
                  "/usr/lib/courier/courier-authlib/authdaemond &\n"
                  "for i in $(seq 200); do [ -S /run/courier/authdaemon/socket ] && break; sleep 0.05; done\n";
        // With TLS, a second listener on tlsPort wraps each connection in couriertls from its
        // first byte, beside the STARTTLS service on the main port.
        if (options_.tls)
            script += "(POP3_STARTTLS=NO POP3_TLS=1 exec /usr/sbin/couriertcpd -address=127.0.0.1 -nodnslookup "
                      "-noidentlookup " +
                      tlsPort +
                      " /usr/bin/couriertls -server -tcpd /usr/lib/courier/courier/courierpop3login "
                      "/usr/lib/courier/courier/courierpop3d Maildir) &\n";
        if (options_.tls) {
            // The PEM that TLS_CERTFILE names holds the key followed by the certificate.
            const std::string pem = readText(dir_.path() + "/server.key") + readText(dir_.path() + "/server.pem");
            if (!writeText(dir_.path() + "/courier.pem", pem))
                return false;
        }
        break;
    }
    case Kind::Mailutils: {
        std::string config = "logging { syslog off; };\n"
                             "locking { type null; };\n"
                             "mailbox { mailbox-pattern \"maildir://" +
                             d +
                             "/home/${user}/Maildir\"; };\n"
                             "pam { service \"other\"; };\n"
                             "auth { authorization system; authentication system; };\n"
                             "apop-database-file \"" +
                             d +
                             "/apop.db\";\n"
                             "server 127.0.0.1:" +
                             port + " { tls-mode " + (options_.tls ? "stls" : "false") + "; };\n";
        if (options_.tls)
            config += "tls-file-checks { key-file none; cert-file none; ca-file none; };\n"
                      "tls { ssl-certificate-file \"" +
                      d + "/server.pem\"; ssl-key-file \"" + d +
                      "/server.key\"; };\n"
                      "server 127.0.0.1:" +
                      tlsPort + " { tls-mode connection; };\n";
        // With TLS, the main port offers STLS and a second server block speaks TLS on tlsPort from
        // the start.
        if (!writeText(dir_.path() + "/pop3d.conf", config))
            return false;
        // Every user may also log in with APOP (the greeting always carries its timestamp).
        std::string secrets;
        for (const auto& [user, password] : users_)
            secrets += user + " " + password + "\n";
        if (!writeText(dir_.path() + "/apop.txt", secrets))
            return false;
        // The APOP database is rebuilt from the plain list on every start, so it always matches
        // users_.
        script += "rm -f " + d + "/apop.db\n/usr/bin/popauth -c -f " + d + "/apop.txt -o " + d + "/apop.db -P 600\n";
        break;
    }
    case Kind::Popa3d:
        break;
    }
    // The shell replaces itself with the server command, which start appends as the script's
    // arguments.
    script += "exec \"$@\"\n";
    return writeText(dir_.path() + "/run.sh", script);
}

// The server's command line for the current port_; the TLS listener, where there is one, comes
// from run.sh.
std::vector<std::string> UnpackedPop3Server::command() const {
    const std::string port = std::to_string(port_);
    switch (kind_) {
    case Kind::Courier:
        return {"/usr/sbin/couriertcpd",
                "-address=127.0.0.1",
                "-nodnslookup",
                "-noidentlookup",
                port,
                "/usr/lib/courier/courier/courierpop3login",
                "/usr/lib/courier/courier/courierpop3d",
                "Maildir"};
    case Kind::Mailutils:
        return {"/usr/sbin/pop3d", "--daemon", "--foreground",
                "--config-file=" + dir_.path().toStdString() + "/pop3d.conf"};
    case Kind::Popa3d:
        // popa3d serves one session on its standard input and output, as inetd starts it.
        return {VELTRANE_SPAWN_PER_CONNECTION, port, "/usr/sbin/popa3d"};
    }
    return {};
}

// Order matters: certificates and accounts must exist before run.sh mounts etc, and ports are
// chosen anew on each attempt.
bool UnpackedPop3Server::start() {
    if (!dir_.isValid()) {
        error_ = "no temporary folder";
        return false;
    }
    if (needsRoot()) {
        error_ = std::string(name(kind_)) + " runs in a private mount namespace, which needs root";
        return false;
    }
    bool ok = false;
    // Unpacks the servers into the tree, allowing up to 900 s for a download.
    const std::string fetched = run("bash", {VELTRANE_FETCH_POP3_SERVERS, unpacked_}, ok, 900);
    if (!ok) {
        error_ = "cannot unpack the servers: " + fetched;
        return false;
    }
    if (options_.tls && !hasTls(kind_)) {
        error_ = std::string(name(kind_)) + " has no TLS";
        return false;
    }
    if (options_.tls && !makeTestCertificates(dir_.path(), error_))
        return false;
    if (!writeAccounts())
        return false;
    // Up to three attempts, repeated only when the server's output says a port was in use, which
    // can happen after freeLoopbackPort closes its probe.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = freeLoopbackPort();
        tlsPort_ = options_.tls ? freeLoopbackPort() : 0;
        if (!writeServerFiles()) {
            error_ = "cannot write the server's files";
            return false;
        }
        std::vector<std::string> args{"/usr/bin/unshare", "-m", "/bin/sh", dir_.path().toStdString() + "/run.sh"};
        for (const std::string& arg : command())
            args.push_back(arg);
        // Output is appended, so log() keeps every attempt's messages; descendants are kept so
        // daemons the script starts in the background can be found and killed.
        leader_ = startServerProcess(args, dir_.path().toStdString() + "/output.txt", true, true);
        if (leader_ < 0) {
            error_ = "cannot fork";
            return false;
        }
        // Waits up to 20 s, checking every 20 ms, until each port it needs accepts connections.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            // A leader that has ended is reaped here and forgotten, so stop() has nothing left to
            // kill.
            if (waitpid(leader_, &status, WNOHANG) == leader_) {
                leader_ = -1;
                break;
            }
            // With TLS, both ports must accept before the server counts as started.
            if (acceptsOnLoopback(port_) && (!options_.tls || acceptsOnLoopback(tlsPort_)))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const std::string said = log();
        stop();
        error_ = std::string(name(kind_)) + " did not start: " + said;
        // Any other failure is final.
        if (said.find("in use") == std::string::npos)
            return false;
    }
    return false;
}

// Repeat calls and the destructor do nothing once leader_ is -1.
void UnpackedPop3Server::stop() {
    if (leader_ <= 0)
        return;
    // Nothing of a test server needs a graceful end: the mailbox is read from its files.
    for (pid_t pid : processFamily(leader_))
        kill(pid, SIGKILL);
    // Only the leader is waited for here; the other killed processes are the leader's descendants
    // or are reparented.
    int status = 0;
    waitpid(leader_, &status, 0);
    leader_ = -1;
}

void UnpackedPop3Server::addMessage(const std::string& user, const std::string& bytes) {
    ++delivered_;
    // For an mbox the whole file is read, extended and written again.
    if (kind_ == Kind::Popa3d) {
        std::vector<std::string> list = messages(user);
        list.push_back(withLf(bytes));
        writeMbox(user, list);
        return;
    }
    // The first part is 1000000000 plus the delivery number, so names sort in delivery order: the
    // third message is "1000000003.M3P<pid>.veltrane".
    const QString file = QString("%1.M%2P%3.veltrane").arg(1000000000UL + delivered_).arg(delivered_).arg(getpid());
    const QString draft = maildir(user) + "/tmp/" + file;
    writeText(draft, withLf(bytes));
    own(draft);
    // Written in tmp and then renamed into new, so a server never sees a half-written message.
    QFile::rename(draft, maildir(user) + "/new/" + file);
}

// Messages in new and cur are merged and sorted by file name alone, so a message keeps its place
// whichever folder it is in.
std::vector<QString> UnpackedPop3Server::messageFiles(const std::string& user) const {
    std::vector<QString> files;
    for (const char* sub : {"/new", "/cur"})
        for (const QString& file : QDir(maildir(user) + sub).entryList(QDir::Files))
            files.push_back(maildir(user) + sub + "/" + file);
    // Names begin with the delivery number, so their order is the mailbox's.
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return a.section('/', -1) < b.section('/', -1); });
    return files;
}

// Maildir messages come back as stored, with LF line ends, in messageFiles order.
std::vector<std::string> UnpackedPop3Server::messages(const std::string& user) const {
    std::vector<std::string> found;
    if (kind_ != Kind::Popa3d) {
        for (const QString& file : messageFiles(user))
            found.push_back(readText(file));
        return found;
    }
    // An mbox: a message begins at a "From " line that opens the file or follows an empty line;
    // that empty line is the separator, and a quoted ">From " in a body loses one '>'.
    const std::string text = readText(mbox(user));
    size_t at = 0;
    bool afterEmpty = true;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        // For "From a\nHi\n\nFrom b\n>From c\n\n" this gives "Hi\n" and "From c\n": the empty line
        // before each "From " line is dropped, and the quoted line loses one '>'. Lines before the
        // first "From " line are ignored.
        if (afterEmpty && line.rfind("From ", 0) == 0) {
            if (!found.empty() && !found.back().empty() && found.back().size() >= 2 &&
                found.back().compare(found.back().size() - 2, 2, "\n\n") == 0)
                found.back().pop_back();
            found.emplace_back();
        } else if (!found.empty()) {
            // Only lines that begin with at least one '>' followed by "From " are unquoted.
            const size_t quotes = line.find_first_not_of('>');
            if (quotes != std::string::npos && quotes > 0 && line.compare(quotes, 5, "From ") == 0)
                line.erase(0, 1);
            found.back() += line;
        }
        afterEmpty = line == "\n";
        at = end;
    }
    // The last message loses the empty line that writeMbox adds after it.
    if (!found.empty() && found.back().size() >= 2 && found.back().compare(found.back().size() - 2, 2, "\n\n") == 0)
        found.back().pop_back();
    return found;
}

// Rewrites the whole mbox: each message behind MboxSeparator, followed by an empty line.
void UnpackedPop3Server::writeMbox(const std::string& user, const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& message : list) {
        text += MboxSeparator;
        size_t at = 0;
        while (at < message.size()) {
            size_t end = message.find('\n', at);
            end = end == std::string::npos ? message.size() : end + 1;
            const std::string line = message.substr(at, end - at);
            // Adds one '>' to any line that, after any run of '>', begins with "From ", unquoted
            // ones included, so messages() can undo it and a body line never looks like a
            // separator.
            const size_t quotes = line.find_first_not_of('>');
            if (quotes != std::string::npos && line.compare(quotes, 5, "From ") == 0)
                text += '>';
            text += line;
            at = end;
        }
        // A message without a final newline gets one, so it comes back from messages() ending in
        // "\n".
        if (!message.empty() && message.back() != '\n')
            text += '\n';
        text += '\n';
    }
    writeText(mbox(user), text);
    own(mbox(user));
    chmod(mbox(user).toLocal8Bit().constData(), 0600);
}

// place counts from 0 in messages() order; a place past the end removes nothing.
void UnpackedPop3Server::removeMessage(const std::string& user, size_t place) {
    if (kind_ == Kind::Popa3d) {
        std::vector<std::string> list = messages(user);
        if (place < list.size())
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(place));
        writeMbox(user, list);
        return;
    }
    // The place-th file in messageFiles order, from new or cur, is deleted.
    const std::vector<QString> files = messageFiles(user);
    if (place < files.size())
        QFile::remove(files[place]);
}

// Everything the server wrote to its output, over every start attempt, because the file is opened
// for appending.
std::string UnpackedPop3Server::log() const {
    return readText(dir_.path() + "/output.txt");
}

} // namespace veltrane::test
