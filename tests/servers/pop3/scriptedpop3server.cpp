/*
 * Serves scripted or deliberately misbehaving POP3 on a loopback port from one background thread.
 * That thread takes connections one after another, so a second connection waits until the first
 * ends. Connection i follows scripts_[i], or just closes once the scripts run out, unless the
 * server was built from a HostileMailbox, which then answers every connection. Every byte a client
 * sends is appended to received_ for its connection and every mismatch goes to problems_, both
 * under mutex_ so the test thread can read them while the server runs. All waits poll in 50 ms
 * slices and watch stop_, which the destructor sets before joining the thread.
 */
#include "servers/pop3/scriptedpop3server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace veltrane::test {

namespace {

constexpr int Slice = 50;              // ms between looks at the stop flag
constexpr int ExpectTimeoutMs = 30000; // ms the script waits for an expected client line

// Returns -1 for anything that is not a hex digit, which makes unescapeBytes leave such an escape
// undecoded.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string unescapeBytes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < text.size() + 0 && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else
            out += c;
    }
    return out;
}

ScriptedPop3Server::ScriptedPop3Server(std::vector<std::string> scripts) : scripts_(std::move(scripts)) {
    listen();
}

ScriptedPop3Server::ScriptedPop3Server(HostileMailbox mailbox) : hostile_(std::move(mailbox)) {
    listen();
}

// Binding to port 0 lets the kernel choose a free loopback port, which getsockname then reads
// back. On any failure the problem is noted and no thread is started.
void ScriptedPop3Server::listen() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        note("cannot listen on a loopback port");
        return;
    }
    port_ = ntohs(address.sin_port);
    // The thread starts only after port_ is set, so address() is right as soon as the constructor
    // returns.
    thread_ = std::thread([this] { run(); });
}

// stop_ makes every poll loop end within one Slice, so join returns even while a client stays
// connected; the joinable check covers a constructor that could not listen.
ScriptedPop3Server::~ScriptedPop3Server() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        close(listener_);
}

std::string ScriptedPop3Server::address() const {
    return "127.0.0.1:" + std::to_string(port_);
}

// An index past the connections seen so far gives an empty string rather than failing.
std::string ScriptedPop3Server::received(size_t connection) const {
    std::lock_guard lock(mutex_);
    return connection < received_.size() ? received_[connection] : std::string();
}

size_t ScriptedPop3Server::connections() const {
    std::lock_guard lock(mutex_);
    return received_.size();
}

std::vector<std::string> ScriptedPop3Server::problems() const {
    std::lock_guard lock(mutex_);
    return problems_;
}

void ScriptedPop3Server::note(std::string problem) {
    std::lock_guard lock(mutex_);
    problems_.push_back(std::move(problem));
}

void ScriptedPop3Server::record(size_t index, const char* data, size_t size) {
    std::lock_guard lock(mutex_);
    received_[index].append(data, size);
}

// Each connection is served to its end in this thread before the next accept.
void ScriptedPop3Server::run() {
    while (!stop_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (poll(&waiting, 1, Slice) <= 0)
            continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // The slot in received_ is reserved under the lock before serving, so record can append by
        // index and received() shows the connection even before the client sends anything.
        size_t index;
        {
            std::lock_guard lock(mutex_);
            index = received_.size();
            received_.emplace_back();
        }
        if (hostile_)
            serveHostile(fd, index);
        else
            serve(fd, index < scripts_.size() ? scripts_[index] : std::string("CLOSE"), index);
    }
}

// Loops because send may write only part of the bytes; MSG_NOSIGNAL turns a closed peer into a
// false return instead of a SIGPIPE.
bool ScriptedPop3Server::sendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Returns one line with its "\n" and keeps any bytes after it in buffer for the next call, so
// pipelined commands are not lost. Returns false on stop, on EOF or error, or when 30 s pass from
// the call without a whole line.
bool ScriptedPop3Server::readLine(int fd, std::string& buffer, std::string& line, size_t index) {
    auto started = std::chrono::steady_clock::now();
    for (;;) {
        if (const size_t feed = buffer.find('\n'); feed != std::string::npos) {
            line = buffer.substr(0, feed + 1);
            buffer.erase(0, feed + 1);
            return true;
        }
        if (stop_ || std::chrono::steady_clock::now() - started > std::chrono::milliseconds(ExpectTimeoutMs))
            return false;
        pollfd waiting{fd, POLLIN, 0};
        if (poll(&waiting, 1, Slice) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
        if (n <= 0)
            return false;
        // Bytes are recorded raw, before they are split into lines, so received() holds exactly
        // what the client sent.
        record(index, chunk, static_cast<size_t>(n));
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

// times counts copies of bytes, and 0 means no end: sending goes on until stop or until the client
// goes. A block holds as many copies as fit in 64 KiB, so a 10-byte line gives 6553 copies, and
// times 10000 goes out as 6553 and then 3447.
bool ScriptedPop3Server::sendRepeated(int fd, const std::string& bytes, long long times) {
    // Large writes of many copies at once, so that an endless reply comes as fast as the client reads.
    const size_t copies = std::max<size_t>(1, 64 * 1024 / std::max<size_t>(1, bytes.size()));
    std::string block;
    for (size_t i = 0; i < copies; ++i)
        block += bytes;
    long long left = times;
    while (!stop_ && (times == 0 || left > 0)) {
        const long long now = times == 0 ? static_cast<long long>(copies) : std::min<long long>(left, copies);
        const std::string_view chunk(block.data(), static_cast<size_t>(now) * bytes.size());
        for (size_t done = 0; done < chunk.size();) {
            // Waiting for POLLOUT in slices and sending with MSG_DONTWAIT means a client that
            // stops reading cannot hold the thread past a stop.
            pollfd waiting{fd, POLLOUT, 0};
            if (stop_)
                return false;
            if (poll(&waiting, 1, Slice) <= 0)
                continue;
            if (waiting.revents & (POLLERR | POLLHUP))
                return false;
            const ssize_t n = ::send(fd, chunk.data() + done, chunk.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        left -= now;
    }
    // Returns false when stopped, even if all copies went out, so the caller writes nothing more.
    return !stop_;
}

// Answers each command from the mailbox, accepting USER and PASS always and answering anything
// unhandled with -ERR. It goes on until QUIT, a failed send, a stop or a missing line.
void ScriptedPop3Server::serveHostile(int fd, size_t index) {
    const HostileMailbox& box = *hostile_;
    std::string buffer;
    std::string line;
    bool open = sendAll(fd, "+OK hostile\r\n");
    while (open && !stop_ && readLine(fd, buffer, line, index)) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        std::istringstream words(line);
        std::string verb;
        long long n = 0;
        // A missing or non-numeric argument leaves n at 0, which no numbered branch accepts.
        words >> verb >> n;
        if (verb == "CAPA") {
            open = sendAll(fd, std::string("+OK\r\nTOP\r\nUSER\r\n") + (box.uidlLine.empty() ? "" : "UIDL\r\n") +
                                   (box.pipelining ? "PIPELINING\r\n" : "") + ".\r\n");
        } else if (verb == "USER" || verb == "PASS") {
            open = sendAll(fd, "+OK\r\n");
        } else if (verb == "STAT") {
            open = sendAll(fd, "+OK " + std::to_string(box.count) + " 0\r\n");
        } else if (verb == "UIDL" && !box.uidlLine.empty()) {
            // UIDL is answered only when uidlLine is set. uidlLines set to 0 sends no lines and
            // set to k sends k copies; left unset, it passes 0 to sendRepeated, which then sends
            // without end.
            const long long lines = box.uidlLines.value_or(0);
            open = sendAll(fd, "+OK\r\n") &&
                   (box.uidlLines && lines == 0 ? true : sendRepeated(fd, box.uidlLine + "\r\n", lines));
            open = open && sendAll(fd, ".\r\n");
        } else if (verb == "LIST" && n > 0 && n <= box.count) {
            // A LIST with an argument in range answers with listSize. A bare "LIST" goes to the
            // next branch, which lists every message as 1000 octets.
            open = sendAll(fd, "+OK " + std::to_string(n) + " " + std::to_string(box.listSize) + "\r\n");
        } else if (verb == "LIST" && line == "LIST") {
            // Every size, for as long as the client listens.
            open = sendAll(fd, "+OK\r\n");
            // open and stop_ are checked on each line, so a huge count ends promptly when the
            // client hangs up or the test finishes.
            for (long long m = 1; open && !stop_ && m <= box.count; ++m)
                open = sendAll(fd, std::to_string(m) + " 1000\r\n");
            open = open && sendAll(fd, ".\r\n");
        } else if (verb == "TOP" && n > 0 && n <= box.count && box.top) {
            open = sendAll(fd, "+OK\r\n");
            // top(n) gives the reply in pieces, and box.pause is slept between pieces but not
            // before the first, so the client sees the reply arrive slowly.
            const std::vector<std::string> pieces = box.top(n);
            for (size_t i = 0; open && i < pieces.size(); ++i) {
                if (i > 0 && box.pause.count() > 0)
                    std::this_thread::sleep_for(box.pause);
                open = sendAll(fd, pieces[i]);
            }
            open = open && sendAll(fd, ".\r\n");
        } else if (verb == "RETR" && n > 0 && n <= box.count && !box.retrHead.empty()) {
            // The head goes out once after +OK, then retrLine is sent retrLines times (0 sends
            // none), then the final dot; each part runs only if the one before succeeded.
            open = sendAll(fd, "+OK\r\n" + box.retrHead) &&
                   (box.retrLines == 0 || sendRepeated(fd, box.retrLine + "\r\n", box.retrLines)) &&
                   sendAll(fd, ".\r\n");
        } else if (verb == "DELE" && n > 0 && n <= box.count) {
            open = sendAll(fd, "+OK\r\n");
        } else if (verb == "QUIT") {
            // The reply to QUIT is not checked, since the connection closes either way.
            sendAll(fd, "+OK bye\r\n");
            break;
        } else {
            open = sendAll(fd, "-ERR no\r\n");
        }
    }
    close(fd);
}

// Runs the script one line at a time. "S: " sends the rest with CRLF ("S:" alone sends an empty
// line), and "R: " sends unescaped bytes as they are. "W: " waits that many ms, "C: " expects a
// client line ("*" takes any), CLOSE closes and RESET aborts. An unknown step is noted but the
// script goes on.
void ScriptedPop3Server::serve(int fd, const std::string& script, size_t index) {
    std::istringstream steps(script);
    std::string step;
    std::string buffer;
    bool open = true;
    while (open && !stop_ && std::getline(steps, step)) {
        // Scripts written with CRLF line ends work the same as those with LF.
        if (!step.empty() && step.back() == '\r')
            step.pop_back();
        if (step.rfind("S: ", 0) == 0 || step == "S:") {
            open = sendAll(fd, step.substr(std::min<size_t>(3, step.size())) + "\r\n");
        } else if (step.rfind("R: ", 0) == 0) {
            open = sendAll(fd, unescapeBytes(step.substr(3)));
        } else if (step.rfind("W: ", 0) == 0) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(step.substr(3)));
            while (!stop_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else if (step.rfind("C: ", 0) == 0) {
            std::string line;
            if (!readLine(fd, buffer, line, index)) {
                note("connection " + std::to_string(index) + ": no line came for \"" + step + "\"");
                open = false;
                break;
            }
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            const std::string expected = step.substr(3);
            // A mismatch closes the connection after the note, so later steps do not run against
            // an unexpected exchange.
            if (expected != "*" && line != expected) {
                note("connection " + std::to_string(index) + ": expected \"" + expected + "\", got \"" + line + "\"");
                open = false;
            }
        } else if (step == "CLOSE") {
            break;
        } else if (step == "RESET") {
            // SO_LINGER switched on with a zero timeout makes close send a reset instead of an
            // orderly shutdown.
            linger hard{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
            break;
        } else if (!step.empty()) {
            note("unknown script step \"" + step + "\"");
        }
        // After the last step, unless that step closed the connection, it is kept open and
        // recorded until the client leaves or the server stops, so a script may end in silence.
        if (steps.peek() == EOF && open && step != "CLOSE" && step != "RESET") {
            // Silence: keep the connection until the client leaves, recording what it sends.
            while (!stop_) {
                pollfd waiting{fd, POLLIN, 0};
                if (poll(&waiting, 1, Slice) <= 0)
                    continue;
                char chunk[4096];
                const ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
                if (n <= 0)
                    break;
                record(index, chunk, static_cast<size_t>(n));
            }
        }
    }
    close(fd);
}

} // namespace veltrane::test
