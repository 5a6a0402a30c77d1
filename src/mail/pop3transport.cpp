/*
 * Carries one POP3 session's bytes over a Qt socket or a factory-made QIODevice: Pop3Transport
 * holds the shared reading and waiting, and SocketTransport supplies the stream, its events and
 * TLS. Incoming bytes are moved by pull() into input_, where readLine and readData take lines or
 * multi-line data out. When the buffer holds too little, wait() loops over cancel and grace
 * checks, pull(), the caller's ready test, the stream's state and the deadlines, sleeping in
 * waitForEvent between rounds. cancel() and cancelAfter() set flags the loop checks and quit the
 * running event loop through interrupt(); resume() clears them before the next operation.
 */
#include "mail/pop3transport.h"

#include <QEventLoop>
#include <QFile>
#include <QIODevice>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace veltrane {

namespace {

const char* const NotConnected = "You have to connect to the server first";
const char* const RemoteClosed = "The remote host closed the connection";

// Bytes taken from the stream ahead of the reader; beyond this the socket's own (bounded)
// buffer and then TCP hold the server back.
constexpr size_t PullLimit = 1024 * 1024;
// Caps Qt's own read buffer of each adopted socket, so that once pull() stops at PullLimit the
// socket stops reading too and TCP flow control holds the server back.
constexpr qint64 SocketReadBuffer = 256 * 1024;

// The system's certificate authorities, read once per process: parsing them takes some 200 ms,
// which every STLS session used to spend between the server's "+OK" and its first TLS bytes.
const QList<QSslCertificate>& systemAuthorities() {
    // A function-local static is built on the first call and the same list is handed out
    // afterwards; prepareTls() calls it early so that newTlsSocket finds it ready.
    static const QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
    return authorities;
}

} // namespace

// ---- reading and waiting, the same for every transport ----

Pop3Transport::End Pop3Transport::failed(std::string text) {
    // The shared reading code fails through here, so that failure() holds the reason for an
    // End::Failed returned from readLine, readData or wait.
    failure_ = std::move(text);
    return End::Failed;
}

// A complete line already in the buffer is returned without touching the stream, even when the
// stream has since failed; only when none is there does it check for a stream and wait, with the
// same takeLine test rerun after each pull.
Pop3Transport::End Pop3Transport::readLine(LineBuffer::Line& line, size_t cap, ReadTimeout& timeout) {
    std::optional<LineBuffer::Line> taken;
    auto ready = [&] {
        taken = input_.takeLine(cap);
        return taken.has_value();
    };
    if (!ready()) {
        if (!attached())
            return failed(NotConnected);
        if (const End waited = wait(ready, timeout); waited != End::Done)
            return waited;
    }
    line = std::move(*taken);
    return End::Done;
}

// scan keeps takeData's progress through the buffer across rounds, while raw is emptied each round
// so take sees only the bytes that came since its last call.
Pop3Transport::End Pop3Transport::readData(const std::function<bool(std::string_view, bool)>& take,
                                           ReadTimeout& timeout) {
    LineBuffer::DataScan scan;
    std::string raw;
    auto ready = [&] {
        raw.clear();
        const bool done = input_.takeData(raw, scan);
        // take is called before done is tested, so the last piece, even an empty one, reaches it
        // with last set; reading ends when take asks to stop or the terminating line was reached.
        return take(raw, done) || done;
    };
    if (!ready()) {
        if (!attached())
            return failed(NotConnected);
        return wait(ready, timeout);
    }
    return End::Done;
}

// Each round runs in a fixed order: cancel and grace first, so a requested stop wins; then pull
// and ready, so a reply that fully arrived is delivered even if the stream closed right after it;
// only then the stream's failure and the two deadlines.
Pop3Transport::End Pop3Transport::wait(const std::function<bool()>& ready, ReadTimeout& timeout) {
    for (;;) {
        if (canceled_)
            return End::Canceled;
        if (graceSet_ && grace_.hasExpired())
            return End::GraceOver;
        pull();
        if (ready())
            return End::Done;
        // A reply that keeps coming gets a fresh limit for its next silence, up to its ceiling.
        if (timeout.extendOnData && bytesReceived_ != timeout.seen) {
            // Example: with silence at 30 s and a ceiling 5 minutes after the start, bytes
            // arriving at 4:50 set the deadline to the ceiling rather than to 5:20, since min
            // keeps the earlier of the two.
            timeout.deadline = std::min(QDeadlineTimer(timeout.silence), timeout.ceiling);
            timeout.seen = bytesReceived_;
        }
        // The stream's own error text is preferred; without one, a closed stream that is still
        // attached reads as the remote host closing, and a missing stream as never connected.
        if (!open()) {
            const std::string error = attached() ? streamError() : std::string();
            return failed(!error.empty() ? error : std::string(attached() ? RemoteClosed : NotConnected));
        }
        // The ceiling is tested before the deadline, so when both have passed the caller learns
        // that the reply was cut by its ceiling.
        if (timeout.ceiling.hasExpired())
            return End::Ceiling;
        if (timeout.deadline.hasExpired())
            return End::TimedOut;
        // remainingTime() is -1 for a deadline that never expires; then only the grace, when set,
        // bounds the sleep, and with neither the wait lasts until a stream event or an interrupt.
        qint64 left = timeout.deadline.remainingTime();
        if (graceSet_)
            left = left < 0 ? grace_.remainingTime() : std::min(left, grace_.remainingTime());
        waitForEvent(left);
    }
}

void Pop3Transport::cancel() {
    // The flag is set before the loop is quit, so the wait loop sees it on its next round.
    canceled_ = true;
    interrupt();
}

void Pop3Transport::cancelAfter(QDeadlineTimer grace) {
    // Only the first grace is stored; later calls just wake the running wait so it rechecks the
    // grace already set.
    if (!graceSet_)
        grace_ = grace;
    graceSet_ = true;
    interrupt();
}

void Pop3Transport::resume() {
    // Clears both kinds of cancel; until then every wait ends at once.
    canceled_ = false;
    graceSet_ = false;
}

// ---- over Qt's sockets ----

SocketTransport::SocketTransport(StreamFactory factory) : factory_(std::move(factory)) {}

SocketTransport::~SocketTransport() {
    if (stream_) {
        // Signals are cut from this object first, so that the abort or close below cannot run the
        // lambdas that captured this while it is being destroyed.
        stream_->disconnect(this);
        if (socket_)
            socket_->abort();
        else
            stream_->close();
    }
}

Pop3Transport::End SocketTransport::connect(const ServerAddress& address, ReadTimeout timeout) {
    // Each session starts from a clean slate: earlier errors, certificate messages and buffered
    // bytes are dropped and the previous socket is released before a new one is made.
    streamError_.clear();
    tlsErrors_.clear();
    input_.clear();
    if (socket_)
        socket_->deleteLater();
    socket_ = nullptr;

    if (factory_) {
        stream_ = factory_();
        // A factory stream must come open already; it counts as connected at once and its end is
        // tracked through readChannelFinished, since it has no socket state to ask.
        if (!stream_ || !stream_->isOpen()) {
            stream_ = nullptr;
            failure_ = "Connection refused";
            return End::Failed;
        }
        streamConnected_ = true;
        streamEnded_ = false;
        QObject::connect(stream_, &QIODevice::readyRead, this, [this] { pull(); });
        QObject::connect(stream_, &QIODevice::readChannelFinished, this, [this] { streamEnded_ = true; });
        return End::Done;
    }

    // For sockets, connected() turns true only when the connected signal set up in adoptSocket
    // fires.
    streamConnected_ = false;
    const QString host16 = QString::fromStdString(address.host);
    const auto port = static_cast<quint16>(address.port);
    if (address.tls == TlsMode::Immediate) {
        std::string error;
        QSslSocket* socket = newTlsSocket(address.host, error);
        if (!socket) {
            failure_ = error;
            return End::Failed;
        }
        adoptSocket(socket);
        // The third argument is the name the certificate is checked against; the wait ends when
        // the handshake completes, and a failed connection or handshake ends it through wait's
        // failure path with the socket's error text.
        socket->connectToHostEncrypted(host16, port, host16);
        return wait([socket] { return socket->isEncrypted(); }, timeout);
    }
    // A plain connection starts as a plain socket: loading the TLS library costs milliseconds
    // that only a session which upgrades needs to spend.
    auto* socket = new QTcpSocket(this);
    adoptSocket(socket);
    socket->connectToHost(host16, port);
    return wait([socket] { return socket->state() == QAbstractSocket::ConnectedState; }, timeout);
}

// Loads what a TLS session needs (the TLS library, and the authorities when a file adds to them)
// ahead of the handshake, while a reply of the server is on its way anyway.
void SocketTransport::prepareTls() {
    // The authorities are only read ahead when the environment variable is set, because only then
    // does newTlsSocket combine them with the extra file; otherwise the default configuration is
    // used as it is.
    if (socket_ && QSslSocket::supportsSsl() && qEnvironmentVariableIsSet("VELTRANE_CA_FILE"))
        (void)systemAuthorities();
}

QSslSocket* SocketTransport::newTlsSocket(const std::string& host, std::string& error) {
    if (!QSslSocket::supportsSsl()) {
        error = "TLS is not available on this system";
        return nullptr;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Demands a verified peer, so a certificate that fails verification ends the handshake with an
    // error.
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (const QString caFile = qEnvironmentVariable("VELTRANE_CA_FILE"); !caFile.isEmpty()) {
        QFile file(caFile);
        const QList<QSslCertificate> extra = file.open(QIODevice::ReadOnly)
                                                 ? QSslCertificate::fromData(file.readAll(), QSsl::Pem)
                                                 : QList<QSslCertificate>();
        // A named file that cannot be opened or holds no PEM certificate fails the attempt instead
        // of connecting with the system authorities alone.
        if (extra.isEmpty()) {
            error = "Cannot read the certificate authorities in " + caFile.toStdString();
            return nullptr;
        }
        // Setting the CA certificates replaces the defaults, so the system list is put back in
        // front of the extra ones.
        tls.setCaCertificates(systemAuthorities() + extra);
    }
    auto* socket = new QSslSocket(this);
    socket->setSslConfiguration(tls);
    socket->setPeerVerifyName(QString::fromStdString(host));
    // The certificate errors are joined into one text with "; ", which the errorOccurred handler
    // of adoptSocket uses when the handshake then fails.
    QObject::connect(socket, &QSslSocket::sslErrors, this, [this, host](const QList<QSslError>& errors) {
        std::string text;
        for (const QSslError& e : errors)
            text += (text.empty() ? "" : "; ") + e.errorString().toStdString();
        tlsErrors_ = "The certificate of " + host + " could not be verified: " + text;
    });
    return socket;
}

void SocketTransport::adoptSocket(QTcpSocket* socket) {
    socket->setReadBufferSize(SocketReadBuffer);
    socket_ = socket;
    stream_ = socket;
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { pull(); });
    QObject::connect(socket, &QAbstractSocket::connected, this, [this, socket] {
        streamConnected_ = true;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        // Only the socket's first error is kept, so later errors of the same connection do not
        // replace the one that started the failure.
        if (!streamError_.empty())
            return;
        // Host lookup failures get their own text, a failed handshake prefers the certificate
        // reasons gathered by sslErrors, and any other error uses Qt's text or, when that is
        // empty, the numeric error code.
        if (error == QAbstractSocket::HostNotFoundError)
            streamError_ = "Error resolving remote host";
        else if (error == QAbstractSocket::SslHandshakeFailedError && !tlsErrors_.empty())
            streamError_ = tlsErrors_;
        else if (error == QAbstractSocket::SslHandshakeFailedError)
            streamError_ = "TLS handshake failed: " + socket->errorString().toStdString();
        else if (const QString text = socket->errorString(); !text.isEmpty())
            streamError_ = text.toStdString();
        else
            streamError_ = "Error #" + std::to_string(static_cast<int>(error));
    });
}

Pop3Transport::End SocketTransport::startTls(const std::string& host, ReadTimeout timeout) {
    if (!socket_)
        return End::Done; // a stream given by the factory stays as it is
    // Whatever arrived after the +OK came before the handshake and is not to be trusted.
    input_.clear();
    // Both buffers are emptied: input_ for bytes already pulled and the socket's own buffer for
    // bytes still waiting in Qt.
    socket_->readAll();

    // The connection moves to a TLS socket: a duplicate of its descriptor keeps it open while the
    // plain socket lets go (closing one descriptor of two sends nothing to the server).
    std::string error;
    QSslSocket* tls = newTlsSocket(host, error);
    if (!tls) {
        failure_ = error;
        return End::Failed;
    }
    // The duplicate is taken before the plain socket aborts; aborting first would close the only
    // descriptor and end the connection.
    const int descriptor = ::dup(static_cast<int>(socket_->socketDescriptor()));
    if (descriptor < 0) {
        delete tls;
        failure_ = "Cannot start TLS: " + std::string(std::strerror(errno));
        return End::Failed;
    }
    QTcpSocket* plain = socket_;
    // The plain socket's signals are cut before the abort, so its closing does not set
    // streamError_ or run pull() for the new connection.
    plain->disconnect(this);
    plain->abort();
    plain->deleteLater();
    // adoptSocket points stream_ and socket_ at the TLS socket and connects its handlers before it
    // takes the descriptor, so the handshake's errors reach streamError_.
    adoptSocket(tls);
    if (!tls->setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(descriptor);
        failure_ = "Cannot start TLS: " + tls->errorString().toStdString();
        return End::Failed;
    }
    tls->startClientEncryption();
    return wait([tls] { return tls->isEncrypted(); }, timeout);
}

bool SocketTransport::write(const std::string& bytes) {
    if (!stream_) {
        failure_ = NotConnected;
        return false;
    }
    const auto size = static_cast<qint64>(bytes.size());
    // A short write counts as a failure; the socket's recorded error is preferred, and without one
    // it is reported as the remote host closing.
    if (stream_->write(bytes.data(), size) != size) {
        failure_ = streamError_.empty() ? std::string(RemoteClosed) : streamError_;
        return false;
    }
    // Sockets are flushed so the command goes out now rather than on a later event loop round; a
    // factory stream is only written.
    if (socket_)
        socket_->flush();
    return true;
}

void SocketTransport::close() {
    if (!stream_)
        return;
    QIODevice* stream = stream_;
    // stream_ is cleared before the abort, so attached() and open() already report no stream while
    // the abort's signals run.
    stream_ = nullptr;
    streamConnected_ = false;
    input_.clear();
    stream->disconnect(this);
    if (socket_)
        socket_->abort();
    else
        stream->close();
}

bool SocketTransport::open() const {
    if (!stream_)
        return false;
    if (socket_)
        return socket_->state() != QAbstractSocket::UnconnectedState &&
               socket_->state() != QAbstractSocket::ClosingState;
    return stream_->isOpen() && !streamEnded_;
}

bool SocketTransport::encrypted() const {
    const auto* tls = qobject_cast<const QSslSocket*>(socket_.data());
    // A plain socket is never reported encrypted, nor is any socket once close() has cleared
    // stream_.
    return stream_ && tls && tls->isEncrypted();
}

void SocketTransport::pull() {
    if (!stream_)
        return;
    // The limit is checked before each read, so the buffer can pass PullLimit by up to one 64 KiB
    // chunk: with 1,000,000 bytes pending, one more read brings it to at most 1,065,536 and the
    // loop stops; the rest is read on a later call once the reader has taken some.
    while (input_.pending() < PullLimit && stream_->bytesAvailable() > 0) {
        const QByteArray chunk = stream_->read(64 * 1024);
        if (chunk.isEmpty())
            break;
        input_.append(chunk);
        // bytesReceived_ only grows; wait compares it with ReadTimeout::seen to tell that data
        // came.
        bytesReceived_ += static_cast<unsigned long long>(chunk.size());
    }
}

void SocketTransport::waitForEvent(qint64 left) {
    // A local event loop runs until anything the wait loop must look at happens: new data, end of
    // data, closing, a state change, an error, the end of the handshake, the timer or interrupt().
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // QTimer takes an int of milliseconds, so a long wait is capped at one day and the outer loop
    // simply waits again; a negative left starts no timer at all.
    if (left >= 0)
        timer.start(static_cast<int>(std::min<qint64>(left, 24LL * 3600 * 1000)));
    // stream_ is not null here, since wait only calls waitForEvent after open() returned true.
    QIODevice* stream = stream_;
    QObject::connect(stream, &QIODevice::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(stream, &QIODevice::readChannelFinished, &loop, &QEventLoop::quit);
    QObject::connect(stream, &QIODevice::aboutToClose, &loop, &QEventLoop::quit);
    if (socket_) {
        QObject::connect(socket_, &QAbstractSocket::stateChanged, &loop, &QEventLoop::quit);
        QObject::connect(socket_, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
        if (auto* tls = qobject_cast<QSslSocket*>(socket_.data()))
            QObject::connect(tls, &QSslSocket::encrypted, &loop, &QEventLoop::quit);
    }
    // Should a wait start inside this loop's event handling, the outer loop pointer is saved and
    // restored, so interrupt() quits the innermost running loop.
    QEventLoop* outer = waitLoop_;
    waitLoop_ = &loop;
    loop.exec();
    waitLoop_ = outer;
}

void SocketTransport::interrupt() {
    // With no wait running there is nothing to quit; the cancel flags alone end the next wait.
    if (waitLoop_)
        waitLoop_->quit();
}

} // namespace veltrane
