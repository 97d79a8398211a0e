#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QTcpServer;

namespace velmora::test {

// A tiny HTTP/1.1 server on 127.0.0.1 for tests: it reads each request head, answers it with what
// `respond` gives for the request target and closes the connection.
class LoopbackHTTPServer : public QObject {
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray extraHeaders; // whole lines, each ending in "\r\n"
    };
    using Responder = std::function<Answer(const QString& target)>;

    explicit LoopbackHTTPServer(Responder respond, QObject* parent = nullptr);

    quint16 port() const;
    QString url(const QString& target) const; // "http://127.0.0.1:<port>" + target
    const QList<QString>& targets() const { return targets_; }

private:
    Responder respond_;
    QTcpServer* server_;
    QList<QString> targets_;
};

} // namespace velmora::test
