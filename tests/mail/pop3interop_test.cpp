// The same user story against every real POP3 server we know of, plain and over TLS: a check of a
// varied mailbox, the reasons for a mark, a deletion that removes exactly the marked messages and
// keeps a copy of each, and a mailbox that shrinks and grows behind our back between checks.
// Driven through the main window's model, as a user meets it.
#include "mail/deletedmail.h"
#include "mail/mainmodel.h"
#include "mail/recordingview.h"
#include "servers/pop3/dovecotserver.h"
#include "servers/pop3/tcpproxy.h"
#include "servers/pop3/unpackedpop3server.h"
#include "settings/settingskeys.h"
#include "settings/settingsstore.h"
#include "settings/storedaccounts.h"
#include "settings/tempconfighome.h"
#include "support/tempfolder.h"

#include <QFile>
#include <gtest/gtest.h>
#include <memory>

namespace veltrane {
namespace {

using test::DovecotServer;
using test::TcpProxy;
using test::UnpackedPop3Server;
using Kind = UnpackedPop3Server::Kind;

enum class Server { Dovecot, Courier, Mailutils, Popa3d };
// How the row's mailbox reaches the server: in clear, with STLS, TLS from the first byte, or in
// clear with an APOP login.
enum class Transport { Plain, Stls, Pop3s, Apop };

struct Row {
    Server server;
    Transport transport;
};

std::string rowName(const ::testing::TestParamInfo<Row>& info) {
    const char* servers[] = {"Dovecot", "Courier", "Mailutils", "Popa3d"};
    const char* transports[] = {"Plain", "Stls", "Pop3s", "Apop"};
    return std::string(servers[static_cast<int>(info.param.server)]) +
           transports[static_cast<int>(info.param.transport)];
}

// Dovecot and the unpacked servers behind one face.
class AnyServer {
public:
    virtual ~AnyServer() = default;
    virtual void addUser(const std::string& name, const std::string& password) = 0;
    virtual bool start() = 0;
    virtual std::string error() const = 0;
    virtual int port() const = 0;
    virtual int tlsPort() const = 0;
    virtual QString caFile() const = 0;
    virtual void addMessage(const std::string& user, const std::string& bytes) = 0;
    virtual std::vector<std::string> messages(const std::string& user) const = 0;
    virtual void removeMessage(const std::string& user, size_t place) = 0;
    virtual std::string log() const = 0;
};

template <class S>
class Adapted : public AnyServer {
public:
    template <class... Args>
    explicit Adapted(Args&&... args) : s_(std::forward<Args>(args)...) {}
    void addUser(const std::string& name, const std::string& password) override { s_.addUser(name, password); }
    bool start() override { return s_.start(); }
    std::string error() const override { return s_.error(); }
    int port() const override { return s_.port(); }
    int tlsPort() const override { return s_.tlsPort(); }
    QString caFile() const override { return s_.caFile(); }
    void addMessage(const std::string& user, const std::string& bytes) override { s_.addMessage(user, bytes); }
    std::vector<std::string> messages(const std::string& user) const override { return s_.messages(user); }
    void removeMessage(const std::string& user, size_t place) override { s_.removeMessage(user, place); }
    std::string log() const override { return s_.log(); }

private:
    S s_;
};

std::string withLf(const std::string& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            text += bytes[i];
    return text;
}

std::string messageId(const std::string& bytes) {
    const size_t at = bytes.find("Message-ID: <");
    return at == std::string::npos ? "" : bytes.substr(at + 13, bytes.find('>', at) - at - 13);
}

// GNU mailutils writes the unique id it gives a message into the message (X-UIDL), and serves it so.
std::string withoutServerFields(std::string bytes) {
    const size_t end = bytes.find("\n\n");
    const size_t at = bytes.find("\nX-UIDL: ");
    if (at != std::string::npos && at < end)
        bytes.erase(at + 1, bytes.find('\n', at + 1) - at);
    return bytes;
}

struct Mail {
    std::string id;
    std::string bytes;   // as delivered, LF line ends
    std::string subject; // as the list shows it
    bool spam = false;
};

// Message n of a mailbox with what real mail carries: encoded and folded subjects, a 1,500
// character header line, body lines that begin with a dot, no subject, no date, 1 MB and 2.5 MB.
// A message is spam when its subject, as shown, says "free".
Mail variedMail(int n) {
    Mail m;
    m.id = "m" + std::to_string(n) + "@veltrane.test";
    const std::string plain = n % 4 == 1 ? "Win a free prize " + std::to_string(n) : "Note " + std::to_string(n);
    std::string subject = "Subject: " + plain + "\n";
    m.subject = plain;
    std::string extra;
    std::string date = "Date: Tue, 9 Mar 1999 10:20:30 +0100\n";
    std::string body = "Hello,\nline of message " + std::to_string(n) + "\n";
    switch (n % 10) {
    case 2:
        subject = "Subject: =?UTF-8?B?R3LDvMOfZSBhdXMgS8O2bG4=?=\n";
        m.subject = "Gr\xC3\xBC\xC3\x9F"
                    "e aus K\xC3\xB6ln";
        break;
    case 3:
        subject = "Subject: A long subject\n\tthat is folded " + std::to_string(n) + "\n";
        m.subject = "A long subject that is folded " + std::to_string(n);
        break;
    case 4:
        extra = "X-Long: " + std::string(1500 - 8, 'L') + "\n";
        break;
    case 5:
        subject = "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_free_" + std::to_string(n) + "?=\n";
        m.subject = "Gr\xC3\xBC\xC3\x9F"
                    "e free " +
                    std::to_string(n);
        break;
    case 6:
        body += ".a line that begins with a dot\n..two dots\n.\nafter a lone dot\n";
        break;
    case 7:
        subject.clear();
        m.subject.clear();
        break;
    case 8:
        date.clear();
        break;
    case 9:
        subject = "Subject: An offer\n for a free trip " + std::to_string(n) + "\n";
        m.subject = "An offer for a free trip " + std::to_string(n);
        break;
    default:
        break;
    }
    m.spam = m.subject.find("free") != std::string::npos;
    // Both spam: the first is kept whole before its deletion, the second (past the 2 MB limit of a
    // kept copy) by its header alone.
    const size_t large = n == 21 ? 1024 * 1024 : n == 29 ? 2560 * 1024 : 0;
    for (int line = 0; body.size() < large; ++line)
        body += "A large message, line " + std::to_string(line) + " ....................................\n";
    m.bytes = "From: Sender " + std::to_string(n) + " <s" + std::to_string(n) +
              "@example.org>\nTo: alice@example.net\n" + subject + date + "Message-ID: <" + m.id + ">\n" + extra +
              "\n" + body;
    return m;
}

class Pop3Interop : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        const Row row = GetParam();
        const bool tls = row.transport == Transport::Stls || row.transport == Transport::Pop3s;
        if (row.server == Server::Dovecot) {
            server_ = std::make_unique<Adapted<DovecotServer>>(DovecotServer::Options{tls});
        } else {
            const Kind kind = row.server == Server::Courier     ? Kind::Courier
                              : row.server == Server::Mailutils ? Kind::Mailutils
                                                                : Kind::Popa3d;
            if (UnpackedPop3Server::needsRoot())
                GTEST_SKIP() << UnpackedPop3Server::name(kind)
                             << " runs in a private mount namespace, which needs root";
            server_ = std::make_unique<Adapted<UnpackedPop3Server>>(kind, UnpackedPop3Server::Options{tls});
        }
        server_->addUser("alice", "secret");
        ASSERT_TRUE(server_->start()) << server_->error();
        for (int n = 0; n < 30; ++n)
            deliver(variedMail(n));

        // Every byte the client sends passes a recording proxy, to see what went in clear.
        proxy_ = std::make_unique<TcpProxy>(row.transport == Transport::Pop3s ? server_->tlsPort() : server_->port());
        std::string address = "127.0.0.1:" + std::to_string(proxy_->port());
        if (row.transport == Transport::Pop3s)
            address = "pop3s://" + address;
        if (tls)
            qputenv("VELTRANE_CA_FILE", server_->caFile().toUtf8());
        AccountChoices& choices = accounts.choices(1);
        choices.security = row.transport == Transport::Pop3s  ? ConnectionSecurity::Tls
                           : row.transport == Transport::Stls ? ConnectionSecurity::StartTls
                                                              : ConnectionSecurity::None;
        if (row.transport == Transport::Apop)
            choices.login = LoginMethod::Apop;
        test::storeAccounts(accounts, cipher, {{address, "alice", "secret"}});

        settings.logFile = data.file("logfile.txt");
        settings.ask = false;
        settings.automatic = false;
        settings.launch = false;
        settings.keepDeleted = true;
        rules.subject.addRule({"", "Contains", "free", "No", "Yes", "0"});
        model.MinutesLeft = 0;
        // Loopback servers answer at once; a server that stops answering fails the row soon.
        model.client().settings().timeOut = std::chrono::seconds(20);
    }

    void TearDown() override { qunsetenv("VELTRANE_CA_FILE"); }

    void deliver(const Mail& mail) {
        mailbox_.push_back(mail);
        server_->addMessage("alice", mail.bytes);
    }

    void removeBehindOurBack(size_t place) {
        server_->removeMessage("alice", place);
        mailbox_.erase(mailbox_.begin() + static_cast<std::ptrdiff_t>(place));
    }

    std::vector<std::string> idsOnServer() const {
        std::vector<std::string> ids;
        for (const std::string& bytes : server_->messages("alice"))
            ids.push_back(messageId(bytes));
        return ids;
    }

    // Checks the mailbox and compares the list with what it holds, row by row.
    void checkListsTheMailbox(const std::string& step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(model.btListClick()) << view.status << "\n" << server_->log();
        ASSERT_EQ(model.entries().size(), mailbox_.size());
        for (size_t i = 0; i < mailbox_.size(); ++i) {
            const MessageEntry& entry = model.entries()[i];
            EXPECT_EQ(entry.subject, mailbox_[i].subject) << mailbox_[i].id;
            EXPECT_EQ(entry.mark == Mark::Delete, mailbox_[i].spam) << mailbox_[i].id;
        }
    }

    std::unique_ptr<AnyServer> server_;
    std::unique_ptr<TcpProxy> proxy_;
    std::vector<Mail> mailbox_;

    test::TempConfigHome config;
    test::TempDataFolder data;
    test::RecordingView view;
    RuleBook rules;
    GeneralSettings settings;
    MailboxAccounts accounts;
    TextCipher cipher{std::string(PasswordKey)};
    FixedClock clock{QDateTime(QDate(2026, 12, 11), QTime(9, 30))};
    MainModel model{view, rules, settings, accounts, clock};
};

TEST_P(Pop3Interop, ChecksExplainsDeletesAndFollowsAMailboxThatShrinksAndGrows) {
    ASSERT_NO_FATAL_FAILURE(checkListsTheMailbox("first check"));

    // Headers whole, and the reason for a mark.
    view.selection = {4};
    model.ViewHeader1Click();
    ASSERT_EQ(view.shownTexts.size(), 1u);
    EXPECT_NE(view.shownTexts[0].second.find("X-Long: " + std::string(1500 - 8, 'L') + "\n"), std::string::npos);
    view.selection = {5};
    model.Why1Click();
    ASSERT_EQ(view.shownTexts.size(), 2u);
    EXPECT_NE(view.shownTexts[1].second.find("Delete   :  Subject Contains \"free\""), std::string::npos)
        << view.shownTexts[1].second;

    // Exactly the marked messages go, a copy of each kept first.
    std::vector<Mail> spam;
    std::vector<std::string> kept;
    for (const Mail& m : mailbox_) {
        if (m.spam)
            spam.push_back(m);
        else
            kept.push_back(m.id);
    }
    ASSERT_TRUE(model.btDeleteClick()) << view.status << "\n" << server_->log();
    EXPECT_EQ(idsOnServer(), kept);
    const std::vector<DeletedCopy> copies = DeletedMailFolder(data.file("deleted")).list();
    ASSERT_EQ(copies.size(), spam.size());
    for (const Mail& m : spam) {
        SCOPED_TRACE(m.id);
        const auto copy = std::find_if(copies.begin(), copies.end(), [&](const DeletedCopy& c) {
            QFile file(c.path);
            return file.open(QIODevice::ReadOnly) && messageId(file.readAll().toStdString()) == m.id;
        });
        ASSERT_NE(copy, copies.end());
        QFile file(copy->path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::string copied = withoutServerFields(withLf(file.readAll().toStdString()));
        if (m.bytes.size() < 2 * 1024 * 1024) {
            EXPECT_TRUE(copy->complete);
            EXPECT_EQ(copied, m.bytes);
        } else {
            EXPECT_FALSE(copy->complete);
            const std::string header = m.bytes.substr(0, m.bytes.find("\n\n") + 2);
            EXPECT_EQ(copied.substr(copied.find('\n') + 1), header); // after the line that says why
        }
    }
    std::erase_if(mailbox_, [](const Mail& m) { return m.spam; });
    // The deletion listed the mailbox again.
    ASSERT_EQ(model.entries().size(), mailbox_.size());

    // The user's mail program fetches 15 (more than a server forgives bad commands for); then 5
    // arrive, one of them spam; then it takes all that is left and 5 more arrive.
    for (int i = 0; i < 15; ++i)
        removeBehindOurBack(0);
    ASSERT_NO_FATAL_FAILURE(checkListsTheMailbox("after 15 went"));
    for (int n = 30; n < 35; ++n)
        deliver(variedMail(n));
    ASSERT_NO_FATAL_FAILURE(checkListsTheMailbox("after 5 came"));
    while (!mailbox_.empty())
        removeBehindOurBack(0);
    for (int n = 35; n < 40; ++n)
        deliver(variedMail(n));
    ASSERT_NO_FATAL_FAILURE(checkListsTheMailbox("after all went and 5 came"));

    // What went in clear: the password on a plain line, in the strongest login the server offers
    // (Dovecot SASL PLAIN, "\0alice\0secret"; GNU mailutils APOP, its greeting has a timestamp;
    // the others USER/PASS), nothing of it over TLS or with APOP.
    ASSERT_GT(proxy_->connections(), 0u);
    const std::string plainLogin = GetParam().server == Server::Dovecot     ? "AUTH PLAIN AGFsaWNlAHNlY3JldA==\r\n"
                                   : GetParam().server == Server::Mailutils ? "APOP alice "
                                                                            : "PASS secret\r\n";
    for (size_t c = 0; c < proxy_->connections(); ++c) {
        const std::string sent = proxy_->clientBytes(c);
        if (GetParam().transport == Transport::Plain) {
            EXPECT_NE(sent.find(plainLogin), std::string::npos) << c << ": " << sent.substr(0, 200);
        } else {
            EXPECT_EQ(sent.find("secret"), std::string::npos) << c;
        }
        if (GetParam().transport == Transport::Apop) {
            EXPECT_NE(sent.find("APOP alice "), std::string::npos) << c;
        }
        if (GetParam().transport == Transport::Stls) {
            EXPECT_EQ(sent.rfind("CAPA\r\nSTLS\r\n", 0), 0u) << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Pop3Interop,
    ::testing::Values(Row{Server::Dovecot, Transport::Plain}, Row{Server::Dovecot, Transport::Stls},
                      Row{Server::Dovecot, Transport::Pop3s}, Row{Server::Courier, Transport::Plain},
                      Row{Server::Courier, Transport::Stls}, Row{Server::Courier, Transport::Pop3s},
                      Row{Server::Mailutils, Transport::Plain}, Row{Server::Mailutils, Transport::Stls},
                      Row{Server::Mailutils, Transport::Pop3s}, Row{Server::Mailutils, Transport::Apop},
                      Row{Server::Popa3d, Transport::Plain}),
    rowName);

} // namespace
} // namespace veltrane
