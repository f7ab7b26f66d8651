#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>

// A small HTTP/1.x server on 127.0.0.1, port 0, for the blocking HTTP client. It runs on a thread of
// its own, so a client that blocks the GUI thread is still answered. Connections are served one after
// the other; each request (request line, headers, a body of Content-Length bytes) is recorded before
// the scripted reply is played:
//
//   HttpTestServer server;
//   server.setReply({ "HTTP/1.1 200 OK", "<Reply><Data Result=\"OK\"/></Reply>" });
//   THttpXmlCall call(server.url());                 // http://127.0.0.1:PORT/service
//   ...
//   QCOMPARE(server.requests().size(), 1);
//   QCOMPARE(server.requests().at(0).method, "POST");
//
// Reply::mode Answer sends the status line, Content-Length, Connection: close, the extra header lines
// and the body, then closes; CloseAtOnce closes without a byte of reply; NeverAnswer keeps the
// connection open and silent until the client gives up (or the server is destroyed).
class HttpTestServer
{
public:
    enum class Mode { Answer, CloseAtOnce, NeverAnswer };

    struct Reply
    {
        QByteArray statusLine = "HTTP/1.1 200 OK";
        QByteArray body;
        QList<QByteArray> headers; // whole lines without CR LF, e.g. "Location: /elsewhere"
        Mode mode = Mode::Answer;
    };

    struct Request
    {
        QByteArray method;
        QByteArray path;
        QByteArray version;
        QList<QPair<QByteArray, QByteArray>> headers; // in the order received, names as sent
        QByteArray body;

        // The value of the first header of that name (case-insensitive); hasHeader tells absence apart.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    quint16 port() const { return m_port; }
    QString url(const QString& path = QStringLiteral("/service")) const;

    // The reply to every following request.
    void setReply(const Reply& reply);
    QList<Request> requests() const;

    // A loopback port on which nothing listens (bound a moment ago, then released).
    static quint16 closedPort();

private:
    void run();
    void serve(int fd);
    Reply currentReply() const;

    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop { false };
    mutable std::mutex m_mutex;
    Reply m_reply;
    QList<Request> m_requests;
    std::thread m_thread;
};
