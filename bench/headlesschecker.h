#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <utility>

namespace veltrane {

// The whole headless checker (VELTRANE_CHECK_PATH) with a data folder of its own, checking mailbox 1
// on a plain loopback server with the domain check off; a second run knows the server from the first.
class HeadlessChecker {
public:
    HeadlessChecker(int port, const char* user) {
        for (const auto& [name, text] : {std::pair{"veltrane.ini", "[Known]\r\nValid=0\r\n"}, {"pw", "secret\n"}}) {
            QFile file(home_.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(text);
        }
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert("VELTRANE_HOME", home_.path());
        environment_.insert("XDG_CONFIG_HOME", config_.path());
        arguments_ = QStringList{"--mailbox",  "1",    "--server",        QString("127.0.0.1:%1").arg(port),
                                 "--user",     user,   "--password-file", home_.filePath("pw"),
                                 "--security", "none", "--log",           home_.filePath("check.log")};
    }
    QString file(const QString& name) const { return home_.filePath(name); }

    // The error, or nothing. The run's wall time in seconds goes to `seconds` when given.
    std::string run(int expected, double* seconds = nullptr) {
        QProcess checker;
        checker.setProcessEnvironment(environment_);
        QElapsedTimer clock;
        clock.start();
        checker.start(VELTRANE_CHECK_PATH, arguments_);
        if (!checker.waitForFinished(600000) || checker.exitCode() != 0)
            return "veltrane-check failed: " + checker.readAllStandardError().toStdString();
        if (seconds)
            *seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (!checker.readAllStandardOutput().contains("Message Total: " + QByteArray::number(expected) + " "))
            return "veltrane-check: short listing";
        return {};
    }
    // Seconds, or a negative number (the error told on stderr) when the run failed.
    double timedRun(int expected) {
        double seconds = 0;
        if (const std::string error = run(expected, &seconds); !error.empty()) {
            fprintf(stderr, "%s\n", error.c_str());
            return -1;
        }
        return seconds;
    }

private:
    QTemporaryDir home_, config_;
    QProcessEnvironment environment_;
    QStringList arguments_;
};

} // namespace veltrane
