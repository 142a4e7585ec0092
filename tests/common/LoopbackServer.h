/*
 * Answers HTTP requests on a free local port from a table the test fills, so code that fetches
 * pages can be tested without a network. Each connection's bytes gather on its socket until the
 * header ends; the request is then logged, looked up by path and answered, and the connection
 * closed. It works through signals, so the event loop of its thread must run while a client waits.
 */
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback HTTP server with fixed answers by path, and a log of requests.
class LoopbackServer : public QObject
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        QByteArray type = "text/html";
    };

    LoopbackServer()
    {
        // Port 0 lets the system pick a free port, which base() then reports, so servers running
        // at once do not collide.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }

    QHash<QString, Answer> answers;
    bool hang = false;
    QStringList log; // "HEAD /path"
    QStringList userAgents;

private:
    void answer(QTcpSocket *socket)
    {
        // A request may come in pieces: keep them until its header is whole.
        const QByteArray data = socket->property("pending").toByteArray() + socket->readAll();
        socket->setProperty("pending", data);
        if (!data.contains("\r\n\r\n"))
            return;
        socket->setProperty("pending", QByteArray());
        const QList<QByteArray> line = data.left(data.indexOf("\r\n")).split(' ');
        const QString method = QString::fromLatin1(line.value(0));
        const QString path = QString::fromLatin1(line.value(1));
        log.append(method + QLatin1Char(' ') + path);
        const int agent = data.indexOf("\r\nUser-Agent: ");
        if (agent >= 0) {
            // 14 is the length of the searched text, its leading line break included, so the value
            // starts right after the space.
            const int from = agent + 14;
            userAgents.append(QString::fromLatin1(data.mid(from, data.indexOf("\r\n", from) - from)));
        }
        // The request is already logged here; the socket stays open without an answer, so the
        // client meets its own timeout.
        if (hang)
            return;
        // The key is the path as requested, with its leading slash and any query; one not in the
        // table gets a 404.
        const Answer reply = answers.value(path, Answer{404, "missing"});
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Type: " + reply.type
                         + "\r\nContent-Length: " + QByteArray::number(reply.body.size())
                         + "\r\nConnection: close\r\n\r\n";
        if (method != QLatin1String("HEAD"))
            out += reply.body;
        socket->write(out);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
};
