/*
 * Implements the scripted DNS test server. The constructor binds a UDP socket on a free loopback
 * port. readQueries, run on the socket's readyRead signal, records each datagram and answers it
 * according to the Reply mode, the drop count and the delay.
 */
#include "servers/dns/fakednsserver.h"

#include <QNetworkDatagram>
#include <QTimer>

namespace veltrane::test {

FakeDnsServer::FakeDnsServer(Reply reply, int errorCode, std::chrono::milliseconds delay)
    : reply_(reply), errorCode_(errorCode), delay_(delay) {
    // Port 0 lets the system choose a free port, which port() reads back.
    socket_.bind(QHostAddress::LocalHost, 0);
    connect(&socket_, &QUdpSocket::readyRead, this, &FakeDnsServer::readQueries);
}

void FakeDnsServer::readQueries() {
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram();
        QByteArray packet = datagram.data();
        queries_.push_back(packet);
        // Twelve bytes is a DNS header. Shorter datagrams, and every query in Silent mode, are
        // recorded but never answered, and they do not use up a drop.
        if (reply_ == Reply::Silent || packet.size() < 12)
            continue;
        if (toDrop_ > 0) {
            --toDrop_;
            continue;
        }
        // The reply reuses the query bytes. The high bit of the third byte is the DNS response
        // flag, and the low four bits of the fourth byte carry the response code. Echo leaves the
        // flag clear.
        if (reply_ == Reply::WrongId) {
            packet[0] = static_cast<char>(packet[0] ^ 0x5a);
            packet[2] = static_cast<char>(packet[2] | 0x80);
        } else if (reply_ == Reply::ErrorCode) {
            packet[2] = static_cast<char>(packet[2] | 0x80);
            packet[3] = static_cast<char>((packet[3] & 0xf0) | (errorCode_ & 0x0f));
        }
        const QHostAddress to = datagram.senderAddress();
        const auto port = static_cast<quint16>(datagram.senderPort());
        if (delay_.count() > 0)
            QTimer::singleShot(delay_, this, [this, packet, to, port] { socket_.writeDatagram(packet, to, port); });
        else
            socket_.writeDatagram(packet, to, port);
    }
}

} // namespace veltrane::test
