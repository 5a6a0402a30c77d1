#pragma once

#include "base/clock.h"
#include "mail/pop3reply.h"
#include "mail/serveraddress.h"

#include <QDateTime>
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane {

struct KnownServer {
    // stls: STLS was offered on the plain connection; pipelining, uidl and the login delay: what
    // the session's final CAPA before the login offered (after STLS, when the session was upgraded).
    Capabilities offered;
};

// What each server offered at its last session, kept between sessions and between runs of the
// program: only what the server said about itself (STLS, PIPELINING, UIDL, LOGIN-DELAY, SASL), never a
// message count or anything else to act on before the server has said it again. A server that
// pipelined last time gets CAPA, USER and PASS in one write (when USER/PASS is the login it would
// choose: SASL mechanisms remembered make an automatic login wait for CAPA), but only once nothing can upgrade the
// connection any more (TLS is up, or the session is to stay plain): the CAPA reply of a connection
// that may still switch to TLS is always read before a credential leaves. Being wrong costs
// little: the session still reads the CAPA reply, the replies come in order whatever the server
// offers, and a server that stops pipelining is remembered so. Nothing after PASS goes out before
// its answer, whatever is remembered.
//
// For a server that asks for a delay between logins it also keeps when each user last logged in
// and the delay that applied, so that an unattended run can leave a mailbox alone until the server
// will let it in again, instead of logging in too early and being refused.
class ServerMemory {
public:
    // With an empty file name the memory lives only as long as this object. The clock dates the
    // logins; the system's when null.
    explicit ServerMemory(QString file = {}, const Clock* clock = nullptr);

    std::optional<KnownServer> recall(const ServerAddress& address) const;
    void remember(const ServerAddress& address, const KnownServer& server);
    void forget(const ServerAddress& address);

    // A login of user that the server accepted just now, with the seconds it wants before the
    // next one (0: none, and nothing is kept). The server must have been remembered first.
    void noteLogin(const ServerAddress& address, const std::string& user, int delaySeconds);
    // The moment the server will let user log in again, while that is still to come; nothing when
    // a login is welcome now, or when the last one is dated after now (the clock was set back).
    std::optional<QDateTime> nextLogin(const ServerAddress& address, const std::string& user) const;

    // Servers beyond this many are dropped, the least recently used first.
    static constexpr size_t Capacity = 64;
    // Users kept per server, the latest logins.
    static constexpr size_t LoginsPerServer = 12;

    // Why the file could not be written at the last save since this was last asked; empty when it was.
    std::string takeSaveFailure() { return std::exchange(saveFailure_, std::string()); }

private:
    struct Login {
        long long at = 0; // seconds since 1970 (UTC)
        int delay = 0;
    };
    struct Entry {
        KnownServer server;
        long long used = 0; // order of change, for dropping the oldest
        std::map<std::string, Login> logins;
    };
    long long nowSeconds() const;
    // Orders entry as the most recently changed, drops the oldest servers past Capacity, saves.
    void touch(Entry& entry);
    void load() const;
    void save() const;

    QString file_;
    const Clock* clock_;
    mutable bool loaded_ = false;
    mutable std::map<std::string, Entry> known_;
    mutable long long order_ = 0;
    mutable std::string saveFailure_;
};

// The connection security of a mailbox stored before it had one: TLS for a pop3s:// server (or
// port 995), STARTTLS for a server that offered STLS at a session remembered here, none for any
// other (as the client used to connect to it, and warned about).
ConnectionSecurity SecurityOfStoredMailbox(std::string_view server, int defaultPort, const ServerMemory& memory);

} // namespace veltrane
