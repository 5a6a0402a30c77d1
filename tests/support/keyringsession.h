#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <string>

namespace veltrane::test {

// A desktop session's keyring for the tests: a D-Bus session bus of its own (dbus-run-session) with
// gnome-keyring-daemon on it, its login keyring made and unlocked with a password on its standard
// input, in a home folder of its own. It serves the whole test process and the programs the process
// starts, which find it through DBUS_SESSION_BUS_ADDRESS.
//
// It lives exactly as long as the process: the session ends when the process's end closes its
// standard input, never before. A bus that went away under a live process would end that process,
// as the D-Bus library of the keyring's client does when it loses its session bus.
class KeyringSession {
public:
    // Starts the session on the first call; empty when it runs, else why it does not.
    static const std::string& start() {
        State& s = state();
        if (!s.started) {
            s.started = true;
            s.error = launch(s);
        }
        return s.error;
    }
    // The process id of gnome-keyring-daemon, for a test that makes it stop answering.
    static qint64 daemonPid() { return state().daemonPid; }

private:
    struct State {
        bool started = false;
        std::string error;
        qint64 daemonPid = 0;
        // Never deleted: deleting it would end the session under the live process. Kept here so
        // that the leak checker sees it held to the end.
        QProcess* process = nullptr;
    };
    static State& state() {
        static State s;
        return s;
    }

    static std::string launch(State& s) {
        static const char* const script = R"sh(
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- sh -c '
    printf "%s" "keyring of the tests" |
        gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>"$HOME/daemon.err" &
    daemon=$!
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
        if ! kill -0 $daemon 2>/dev/null; then
            echo "gnome-keyring-daemon ended: $(cat "$HOME/daemon.err")"; exit 1
        fi
        tries=$((tries + 1))
        if [ $tries -gt 150 ]; then
            echo "gnome-keyring-daemon did not take the Secret Service name: $(cat "$HOME/daemon.err")"
            kill $daemon; exit 1
        fi
        sleep 0.1
    done
    echo "address $DBUS_SESSION_BUS_ADDRESS"
    echo "daemon $daemon"
    cat >/dev/null
    kill $daemon
'
)sh";
        auto* process = s.process = new QProcess;
        process->setProgram(QStringLiteral("sh"));
        process->setArguments({QStringLiteral("-c"), QString::fromUtf8(script)});
        process->start();
        if (!process->waitForStarted(10000))
            return "the keyring session could not start: " + process->errorString().toStdString();
        QByteArray address;
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            if (!process->canReadLine() && !process->waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                break;
            while (process->canReadLine()) {
                const QByteArray line = process->readLine().trimmed();
                if (line.startsWith("address "))
                    address = line.mid(8);
                else if (line.startsWith("daemon "))
                    s.daemonPid = line.mid(7).toLongLong();
                else
                    return "the keyring session did not start: " + line.toStdString() + " " +
                           process->readAllStandardError().toStdString();
            }
            if (!address.isEmpty() && s.daemonPid > 0) {
                qputenv("DBUS_SESSION_BUS_ADDRESS", address);
                // The keyring is chosen by the desktop; these would send it to another one.
                for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_SESSION_VERSION",
                                         "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
                    qunsetenv(name);
                return {};
            }
        }
        return "the keyring session did not start within 30 seconds: " + process->readAllStandardError().toStdString();
    }
};

} // namespace veltrane::test
