/*
 * Helpers that run real POP3 servers for the tests: file reading and writing, loopback port
 * probing, a throwaway certificate chain made with the openssl tool, and starting and tracking
 * server processes. startServerProcess ties the server to the test process through the kernel and
 * can make it keep its descendants. processFamily then rebuilds that tree from /proc, so a caller
 * can kill every process the server left, detached daemons included.
 */
#include "servers/pop3/serverhelpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

extern char** environ;

namespace veltrane::test {

// Truncates first, and reports success only when every byte reached the file, so a short write
// counts as failure.
bool writeText(const QString& path, const std::string& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

// An unreadable file and an empty one both give an empty string, so callers cannot tell them
// apart.
std::string readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    return std::string(data.constData(), static_cast<size_t>(data.size()));
}

// A blocking connect: true only when a listener completes the handshake now; a refused connection
// or a failed socket gives false.
bool acceptsOnLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

// Binding to port 0 lets the kernel pick a free port, which getsockname then reports; the socket
// is closed again, so another process may take the port before the caller binds it, and a caller
// must be ready to retry. 0 when any step fails.
int freeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

bool makeTestCertificates(const QString& d, std::string& error) {
    // The extension file must exist before the third step, which reads it through -extfile when it
    // signs the server certificate.
    writeText(d + "/server.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                 "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // The steps run in order: a self-signed authority, then the server's key and signing request,
    // then the request signed by the authority; each needs the files of the one before. -nodes
    // leaves the keys unencrypted so a server can load them unattended.
    const QList<QStringList> steps{
        QStringList{"req", "-x509"} + ec +
            QStringList{"-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj",
                        "/CN=Veltrane test authority", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                        "keyUsage=critical,keyCertSign,cRLSign"},
        QStringList{"req"} + ec +
            QStringList{"-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=localhost"},
        QStringList{"x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
                    "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile", d + "/server.ext"},
    };
    // Stops at the first step that times out after 30 s, crashes or exits nonzero, and reports
    // that step's merged output.
    for (const QStringList& step : steps) {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start("openssl", step);
        if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
            openssl.exitCode() != 0) {
            error = "openssl failed: " + openssl.readAll().toStdString();
            return false;
        }
    }
    return true;
}

// Ownership: the returned pid is the caller's to reap, and the two descriptors opened here are
// closed in the parent once the child holds its copies.
pid_t startServerProcess(std::vector<std::string> args, const std::string& output, bool appendOutput,
                         bool keepDescendants) {
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (appendOutput ? O_APPEND : O_TRUNC), 0644);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec. A test that crashes takes its server along: the
        // kernel kills the process when the test goes, and a server's other processes follow it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (keepDescendants)
            prctl(PR_SET_CHILD_SUBREAPER, 1);
        // If the parent died before the death signal was set, it would never arrive, so the child
        // ends instead of running without an owner.
        if (getppid() != parent)
            _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        // The child runs args[0] by its path, with the test process's own environment; 127 means
        // exec failed.
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    close(in);
    close(out);
    return pid < 0 ? -1 : pid;
}

// One snapshot of /proc: a process started after the scan, or whose parent left before it, is
// missed.
std::vector<pid_t> processFamily(pid_t root) {
    std::vector<pid_t> found;
    if (root <= 0)
        return found;
    found.push_back(root);
    // Children of the root and of its children, from the parent ids in /proc.
    std::vector<std::pair<pid_t, pid_t>> table;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        const std::string stat = readText("/proc/" + entry + "/stat");
        // The command name in stat sits in parentheses and may itself hold spaces or ')', so the
        // last ')' marks its end reliably.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        pid_t parent = 0;
        // After ')' come the state letter, skipped by %*c, and then the parent pid.
        if (sscanf(stat.c_str() + close + 1, " %*c %d", &parent) == 1)
            table.emplace_back(pid, parent);
    }
    // found grows while it is walked, so each newly found child is searched in turn: root 100 with
    // child 101 and grandchild 102 gives 100, 101, 102.
    for (size_t i = 0; i < found.size(); ++i)
        for (const auto& [pid, parent] : table)
            if (parent == found[i] && std::find(found.begin(), found.end(), pid) == found.end())
                found.push_back(pid);
    return found;
}

} // namespace veltrane::test
