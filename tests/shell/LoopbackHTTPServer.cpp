/*
 * Answers HTTP requests from tests on a free loopback port. It works in the event loop of its
 * thread, so a test must let events run while it waits. A connection serves one request: bytes
 * gather up to the blank line, the target is recorded and given to the responder, and the reply
 * goes out before closing.
 */
#include "shell/LoopbackHTTPServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace velmora::test {

LoopbackHTTPServer::LoopbackHTTPServer(Responder respond, QObject* parent)
    : QObject(parent), respond_(std::move(respond)), server_(new QTcpServer(this)) {
    EXPECT_TRUE(server_->listen(QHostAddress::LocalHost, 0)) << server_->errorString().toStdString();
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            // One buffer per connection, freed with its socket: disconnecting schedules the
            // socket's deletion, and that deletes the buffer.
            auto* head = new QByteArray;
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QObject::destroyed, socket, [head] { delete head; });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, head] {
                if (head->endsWith("\r\n\r\n"))
                    return;
                *head += socket->readAll();
                const qsizetype end = head->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                // Keeping the four bytes of the blank line marks the request as answered; the
                // check at the top then ignores later data.
                head->truncate(end + 4);
                const QList<QByteArray> requestLine = head->left(head->indexOf("\r\n")).split(' ');
                const QString target =
                    requestLine.size() >= 2 ? QString::fromUtf8(requestLine[1]) : QString();
                targets_.append(target);
                const Answer answer = respond_(target);
                QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\n";
                reply += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
                reply += "Connection: close\r\n" + answer.extraHeaders + "\r\n" + answer.body;
                socket->write(reply);
                socket->disconnectFromHost();
            });
        }
    });
}

quint16 LoopbackHTTPServer::port() const {
    return server_->serverPort();
}

QString LoopbackHTTPServer::url(const QString& target) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(target);
}

} // namespace velmora::test
