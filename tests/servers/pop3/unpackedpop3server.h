#pragma once

#include <QString>
#include <QTemporaryDir>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace veltrane::test {

// A real POP3 server other than Dovecot, on free loopback ports, for the interop tests. Debian
// marks these servers as conflicting with one another and with Dovecot, so they are not installed:
// their packages are unpacked once per build folder (fetch-pop3-servers.sh) and each server runs
// in a private mount namespace where the unpacked files, and a passwd and shadow of its own that
// hold the test users, lie over /usr and /etc. That needs root: without it start() fails, so
// callers ask needsRoot() first. GNU mailutils also lets its users log in with APOP.
class UnpackedPop3Server {
public:
    enum class Kind { Courier, Mailutils, Popa3d };
    struct Options {
        // Also serve POP3 over TLS on a second port and offer STLS on the plain one, with the
        // certificate the Dovecot starter makes (a throwaway authority; see caFile()).
        bool tls = false;
    };

    UnpackedPop3Server(Kind kind, Options options);
    ~UnpackedPop3Server();
    UnpackedPop3Server(const UnpackedPop3Server&) = delete;
    UnpackedPop3Server& operator=(const UnpackedPop3Server&) = delete;

    static const char* name(Kind kind);
    // Whether the server can speak TLS at all (popa3d cannot).
    static bool hasTls(Kind kind);
    // Whether starting needs privileges this process lacks.
    static bool needsRoot() { return ::getuid() != 0; }

    // Users must be added before start().
    void addUser(const std::string& name, const std::string& password);
    bool start();
    const std::string& error() const { return error_; }

    int port() const { return port_; }
    int tlsPort() const { return tlsPort_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    QString caFile() const;

    // Delivers a message (line ends LF or CRLF) to the end of the user's mailbox.
    void addMessage(const std::string& user, const std::string& bytes);
    // The messages now in the user's mailbox, in mailbox order, with LF line ends.
    std::vector<std::string> messages(const std::string& user) const;
    // Takes the message at this place (counted from 0) out of the mailbox behind the server's back.
    void removeMessage(const std::string& user, size_t place);

    std::string log() const;

private:
    bool writeAccounts();
    bool writeServerFiles();
    std::vector<std::string> command() const;
    QString layer(const char* name) const;
    QString home(const std::string& user) const;
    QString maildir(const std::string& user) const;
    QString mbox(const std::string& user) const;
    std::vector<QString> messageFiles(const std::string& user) const;
    void writeMbox(const std::string& user, const std::vector<std::string>& list);
    void stop();

    Kind kind_;
    Options options_;
    QTemporaryDir dir_;
    QString unpacked_;
    std::string error_;
    std::vector<std::pair<std::string, std::string>> users_;
    int port_ = 0;
    int tlsPort_ = 0;
    pid_t leader_ = -1;
    unsigned long delivered_ = 0;
};

} // namespace veltrane::test
