/*
 * Runs a mailbox's token command through the shell with QProcess and turns its result into an
 * access token or an error. The process is waited for in a local event loop that ends on exit, on
 * a failure to start, or on a timer. The checks after the loop run in order: timeout, then start
 * failure, crash, non-zero exit and empty output.
 */
#include "oauth/tokencommand.h"

#include "base/text.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace veltrane {

namespace {

// The start of what the command said on stderr, enough to tell the user why.
std::string said(QProcess& process) {
    // Only the first 2000 bytes of stderr are used, so a long error output cannot flood the
    // message.
    std::string text = trimText(process.readAllStandardError().left(2000).toStdString());
    return text.empty() ? std::string() : ": " + text;
}

} // namespace

Status runTokenCommand(const std::string& command, std::string& accessToken, std::chrono::milliseconds timeout) {
    const std::string name = "The token command \"" + command + "\"";
    if (trimText(command).empty())
        return Status::failure("The token command is empty.");
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), QString::fromStdString(command)});
    // With stdin on the null device, a command that asks for input reads end of file instead of
    // waiting.
    process.setStandardInputFile(QProcess::nullDevice());

    bool timedOut = false;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    QTimer::singleShot(timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    process.start();
    // When start fails at once, the failure signal has already passed, and exec would run until
    // the timer.
    if (process.state() != QProcess::NotRunning)
        loop.exec();

    if (timedOut) {
        process.kill();
        // Waits up to a second so that stderr can still be read after the kill.
        process.waitForFinished(1000);
        return Status::failure(name + " gave no answer within " + std::to_string(timeout.count() / 1000) +
                               " seconds and was stopped" + said(process) + ".");
    }
    if (process.error() == QProcess::FailedToStart)
        return Status::failure(name + " could not be started: " + process.errorString().toStdString());
    if (process.exitStatus() != QProcess::NormalExit)
        return Status::failure(name + " crashed" + said(process) + ".");
    if (process.exitCode() != 0)
        return Status::failure(name + " failed with exit status " + std::to_string(process.exitCode()) + said(process) +
                               ".");
    const QByteArray output = process.readAllStandardOutput();
    const qsizetype end = output.indexOf('\n');
    // Only the first line counts: the output "abc\nxyz" gives the token abc.
    const std::string token = trimText((end < 0 ? output : output.left(end)).toStdString());
    if (token.empty())
        return Status::failure(name + " printed no access token" + said(process) + ".");
    accessToken = token;
    return Status::success();
}

} // namespace veltrane
