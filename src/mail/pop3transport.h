#pragma once

#include "mail/pop3reply.h"
#include "mail/serveraddress.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

class QEventLoop;
class QIODevice;
class QSslSocket;
class QTcpSocket;

namespace veltrane {

// How long a read may wait. A reply line has one time-out; a multi-line reply waits through
// silences of up to the time-out as long as data keeps coming, but never past its ceiling.
struct ReadTimeout {
    QDeadlineTimer deadline;
    bool extendOnData = false;
    QDeadlineTimer ceiling{QDeadlineTimer::Forever};
    unsigned long long seen = 0;          // bytes received when the deadline was last set
    std::chrono::milliseconds silence{0}; // the fresh limit once more data came (extendOnData)
};

// The byte stream of one POP3 session at a time: connecting (plain, or TLS from the start), the
// upgrade to TLS, writing commands and reading replies line by line within the limits of
// pop3reply.h. It knows nothing of the conversation, so that a client can be given another
// transport (a scripted one in tests) through this interface.
//
// Every wait runs until what the caller waits for has come, the timeout runs out, the stream
// fails or the wait is canceled. The stream's own events are the implementation's part
// (pull, waitForEvent, interrupt); the line reading and the waiting are the same for all.
class Pop3Transport {
public:
    enum class End {
        Done,
        Failed,    // the stream failed or is closed; failure() says why
        Canceled,  // cancel() was called
        GraceOver, // the grace of cancelAfter() ran out
        Ceiling,   // a multi-line reply kept coming past its ceiling
        TimedOut,
    };

    virtual ~Pop3Transport() = default;

    // Opens a connection to address (TLS from the start when it says so) and waits for it.
    virtual End connect(const ServerAddress& address, ReadTimeout timeout) = 0;
    // The connection may soon be upgraded: what TLS needs can be loaded meanwhile.
    virtual void prepareTls() {}
    // Turns the open connection into a TLS one verifying host, after the server agreed to it;
    // whatever came before the handshake is dropped.
    virtual End startTls(const std::string& host, ReadTimeout timeout) = 0;
    // Writes the bytes at once; false, with the reason in failure(), when they cannot go out.
    virtual bool write(const std::string& bytes) = 0;
    // Drops the connection without a word to the server; received bytes are forgotten.
    virtual void close() = 0;
    // A stream is there (it may have failed since).
    virtual bool attached() const = 0;
    // The connection was made (its closing is worth announcing).
    virtual bool connected() const = 0;
    // The stream can still carry a reply.
    virtual bool open() const = 0;
    virtual bool encrypted() const = 0;

    // Takes what has arrived from the stream into the buffer of received bytes.
    virtual void pull() = 0;

    // One reply line (or data line) of at most cap bytes; a longer one is cut there.
    End readLine(LineBuffer::Line& line, size_t cap, ReadTimeout& timeout);
    // The raw bytes of a multi-line reply, handed to take in pieces as they come, the last piece
    // ending with the terminating "." line (last set). take returns true to stop reading early.
    End readData(const std::function<bool(std::string_view piece, bool last)>& take, ReadTimeout& timeout);
    // Waits until ready() holds; it is asked again after every event of the stream.
    End wait(const std::function<bool()>& ready, ReadTimeout& timeout);
    // Bytes received and not read yet.
    size_t pending() const { return input_.pending(); }
    unsigned long long bytesReceived() const { return bytesReceived_; }
    // Why the last operation failed.
    const std::string& failure() const { return failure_; }

    // The running wait and every later one end as canceled until resume().
    void cancel();
    // The running wait and every later one end as GraceOver once grace has expired, unless
    // they finish before; a second call keeps the first grace.
    void cancelAfter(QDeadlineTimer grace);
    void resume();

protected:
    // Runs the stream's events until one of them or the time left (ms; -1 for none) has passed.
    virtual void waitForEvent(qint64 left) = 0;
    // Ends a running waitForEvent early.
    virtual void interrupt() = 0;
    // The stream's own error text, when it reported one.
    virtual std::string streamError() const = 0;

    LineBuffer input_;
    unsigned long long bytesReceived_ = 0;
    std::string failure_;

private:
    End failed(std::string text);

    bool canceled_ = false;
    bool graceSet_ = false;
    QDeadlineTimer grace_;
};

// The transport over a TCP socket of Qt's, a TLS socket once TLS is asked for. Given a stream
// factory, it takes the byte stream of each session from there instead (tests feed the protocol
// by hand that way); such a stream stays as it is when TLS is asked for.
class SocketTransport : public QObject, public Pop3Transport {
    Q_OBJECT
public:
    using StreamFactory = std::function<QIODevice*()>;
    explicit SocketTransport(StreamFactory factory = nullptr);
    ~SocketTransport() override;

    End connect(const ServerAddress& address, ReadTimeout timeout) override;
    void prepareTls() override;
    End startTls(const std::string& host, ReadTimeout timeout) override;
    bool write(const std::string& bytes) override;
    void close() override;
    bool attached() const override { return stream_ != nullptr; }
    bool connected() const override { return attached() && streamConnected_; }
    bool open() const override;
    bool encrypted() const override;
    void pull() override;

protected:
    void waitForEvent(qint64 left) override;
    void interrupt() override;
    std::string streamError() const override { return streamError_; }

private:
    // A TLS socket set up to verify host; null, with the reason in error, when TLS cannot be had.
    QSslSocket* newTlsSocket(const std::string& host, std::string& error);
    void adoptSocket(QTcpSocket* socket);

    StreamFactory factory_;
    QIODevice* stream_ = nullptr;  // the open stream, a socket of ours or the factory's device
    QPointer<QTcpSocket> socket_;  // when the stream is our socket (a QSslSocket once TLS is asked for)
    bool streamConnected_ = false; // the connection was made
    bool streamEnded_ = false;     // the factory's stream reported the end of its data
    std::string streamError_;      // the socket's first error text
    std::string tlsErrors_;        // certificate problems of the last handshake
    QEventLoop* waitLoop_ = nullptr;
};

} // namespace veltrane
