#include "settings/secretstore.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>

namespace veltrane {

namespace {

std::string kindWord(SecretKind kind) {
    switch (kind) {
    case SecretKind::RefreshToken:
        return "refresh token";
    case SecretKind::Password:
        break;
    }
    return "password";
}

std::string timeoutText(std::chrono::milliseconds timeout) {
    const long long ms = timeout.count();
    return "the desktop keyring did not answer within " +
           (ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " milliseconds");
}

// The keyring shows the service name as the entry's label, so it names the whole entry; the key,
// the other half of what finds it, is the mailbox's user.
QString service(const SecretOwner& owner, SecretKind kind) {
    return QString::fromStdString(secretName(owner, kind));
}
QString key(const SecretOwner& owner) {
    return QString::fromStdString(owner.userName);
}

} // namespace

std::string secretName(const SecretOwner& owner, SecretKind kind) {
    return std::string(SecretService) + ": mailbox " + std::to_string(owner.mailbox) + " " + kindWord(kind) + " for " +
           owner.userName + " on " + owner.server;
}

DesktopKeyring& DesktopKeyring::instance() {
    static DesktopKeyring keyring;
    return keyring;
}

// Starts the job and waits for its end or the time-out. An ended job's error is its outcome; one that
// has not ended is let go to end and delete itself, since the keyring's answer may still come and
// must find it alive.
std::optional<std::string> DesktopKeyring::run(std::unique_ptr<QKeychain::Job>& job) {
    if (!silence_.empty())
        return silence_;
    job->setAutoDelete(false);
    bool ended = false;
    QEventLoop loop;
    QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&loop, &ended] {
        ended = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeout_);
    job->start();
    // A keyring that fails at once may have ended the job before the loop runs.
    if (!ended)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!ended) {
        job->setAutoDelete(true);
        (void)job.release();
        silence_ = timeoutText(timeout_);
        return silence_;
    }
    return std::nullopt;
}

namespace {

std::string jobError(const QKeychain::Job& job) {
    const QString text = job.errorString();
    return text.isEmpty() ? std::string("the desktop keyring refused") : "the desktop keyring: " + text.toStdString();
}

} // namespace

SecretRead DesktopKeyring::read(const SecretOwner& owner, SecretKind kind) {
    SecretRead result;
    auto* reading = new QKeychain::ReadPasswordJob(service(owner, kind));
    std::unique_ptr<QKeychain::Job> job(reading);
    reading->setKey(key(owner));
    if (std::optional<std::string> silent = run(job)) {
        result.reason = std::move(*silent);
        return result;
    }
    switch (job->error()) {
    case QKeychain::NoError: {
        result.outcome = SecretRead::Outcome::Found;
        const QByteArray bytes = reading->binaryData();
        result.secret.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
        break;
    }
    case QKeychain::EntryNotFound:
        result.outcome = SecretRead::Outcome::NotFound;
        break;
    default:
        result.reason = jobError(*job);
        break;
    }
    return result;
}

Status DesktopKeyring::write(const SecretOwner& owner, SecretKind kind, const std::string& secret) {
    auto* writing = new QKeychain::WritePasswordJob(service(owner, kind));
    std::unique_ptr<QKeychain::Job> job(writing);
    writing->setKey(key(owner));
    // Text when it is text, so that the keyring's own tools show the password as typed; bytes that
    // are not UTF-8 (an old password deciphered) are kept as they are.
    const QByteArray bytes(secret.data(), static_cast<qsizetype>(secret.size()));
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() == bytes)
        writing->setTextData(text);
    else
        writing->setBinaryData(bytes);
    if (std::optional<std::string> silent = run(job))
        return Status::failure(std::move(*silent));
    if (job->error() != QKeychain::NoError)
        return Status::failure(jobError(*job));
    return Status::success();
}

Status DesktopKeyring::remove(const SecretOwner& owner, SecretKind kind) {
    auto* removing = new QKeychain::DeletePasswordJob(service(owner, kind));
    std::unique_ptr<QKeychain::Job> job(removing);
    removing->setKey(key(owner));
    if (std::optional<std::string> silent = run(job))
        return Status::failure(std::move(*silent));
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        return Status::failure(jobError(*job));
    return Status::success();
}

std::string passwordPlaceText(SecretStore& secrets) {
    // A name no mailbox has: a keyring that works at all answers "not found".
    const SecretRead probe = secrets.read(SecretOwner{}, SecretKind::Password);
    if (!probe.unavailable())
        return "Passwords are kept in the desktop keyring.";
    return "Passwords are kept enciphered in the settings file: no desktop keyring is available.";
}

} // namespace veltrane
