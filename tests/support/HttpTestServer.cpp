/*
 * Accepts loopback connections on a thread of its own and plays a scripted reply to each. run()
 * waits for a client and hands its socket to serve(), which reads one request, records it and
 * answers; run() then closes the socket. The test and the server thread share m_reply and
 * m_requests under m_mutex, while the atomic m_stop ends the waits. A connection kept silent holds
 * up those behind it.
 */
#include "HttpTestServer.h"
#include "LoopbackListener.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kPollMs = 50;
// A request that has not arrived whole by then is given up (the client is broken or gone).
constexpr int kRequestBoundMs = 10000;
constexpr qsizetype kMaxRequest = 64 * 1024 * 1024;

// Waits for fd to become readable; false on the stop flag or when the bound runs out.
bool waitReadable(int fd, const std::atomic<bool>& stop, int boundMs)
{
    // Waiting in slices of kPollMs lets the stop flag be noticed soon. A negative bound means no
    // limit; 10000 ms gives at most 200 slices, and an interrupted poll counts as a whole one.
    for (int waited = 0; boundMs < 0 || waited < boundMs; waited += kPollMs) {
        if (stop)
            return false;
        pollfd p { fd, POLLIN, 0 };
        const int rc = ::poll(&p, 1, kPollMs);
        if (rc > 0)
            return true;
        if (rc < 0 && errno != EINTR)
            return false;
    }
    return false;
}

void sendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from there. MSG_NOSIGNAL makes
        // a client that hung up an error here instead of a SIGPIPE, which would end the test
        // program.
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += n;
    }
}

} // namespace

QByteArray HttpTestServer::Request::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

bool HttpTestServer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

HttpTestServer::HttpTestServer()
{
    m_listenFd = listenOnLoopback(&m_port);
    // Started after the socket is made, since run() uses m_listenFd at once.
    m_thread = std::thread([this] { run(); });
}

HttpTestServer::~HttpTestServer()
{
    // Must come before join, as run() leaves its loop only on this flag. The socket stays open
    // until the thread has finished with it.
    m_stop = true;
    m_thread.join();
    ::close(m_listenFd);
}

QString HttpTestServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void HttpTestServer::setReply(const Reply& reply)
{
    std::lock_guard lock(m_mutex);
    m_reply = reply;
}

QList<HttpTestServer::Request> HttpTestServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

HttpTestServer::Reply HttpTestServer::currentReply() const
{
    std::lock_guard lock(m_mutex);
    return m_reply;
}

quint16 HttpTestServer::closedPort()
{
    return closedLoopbackPort();
}

void HttpTestServer::run()
{
    while (!m_stop) {
        if (!waitReadable(m_listenFd, m_stop, -1))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        serve(fd);
        ::close(fd);
    }
}

void HttpTestServer::serve(int fd)
{
    QByteArray received;
    qsizetype headerEnd = -1;
    qsizetype bodyLength = 0;
    Request request;

    // The request: everything up to the blank line, then Content-Length bytes of body.
    for (;;) {
        // Tested before waiting: once the request is whole, the client may send nothing more.
        if (headerEnd >= 0 && received.size() >= headerEnd + bodyLength)
            break;
        if (!waitReadable(fd, m_stop, kRequestBoundMs))
            return;
        char buffer[16384];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        received.append(buffer, n);
        if (received.size() > kMaxRequest)
            return;
        if (headerEnd < 0) {
            const qsizetype blank = received.indexOf("\r\n\r\n");
            if (blank < 0)
                continue;
            // For "GET /a HTTP/1.1\r\nHost: x\r\n\r\n" blank is 24, so the body starts at 28.
            headerEnd = blank + 4;
            const QList<QByteArray> lines = received.left(blank).split('\n');
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            request.method = requestLine.value(0);
            request.path = requestLine.value(1);
            request.version = requestLine.value(2);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                request.headers.append({ line.left(colon), line.mid(colon + 1).trimmed() });
            }
            // A missing length, or one that is no number, gives 0, and the request then ends at
            // the blank line.
            bodyLength = request.header("Content-Length").toLongLong();
        }
    }
    request.body = received.mid(headerEnd, bodyLength);
    {
        // The lock must end with this block, because currentReply() takes the same mutex, which is
        // not recursive.
        std::lock_guard lock(m_mutex);
        m_requests.append(request);
    }

    // Fetched once the request is in, so a setReply made until then still counts. Working on a
    // copy keeps the mutex free while sending or staying silent.
    const Reply reply = currentReply();
    switch (reply.mode) {
    case Mode::CloseAtOnce:
        return;
    case Mode::NeverAnswer:
        // Silent until the client hangs up (recv gives 0) or the server stops.
        while (waitReadable(fd, m_stop, -1)) {
            char buffer[1024];
            if (::recv(fd, buffer, sizeof buffer, 0) <= 0)
                return;
        }
        return;
    case Mode::Answer:
        break;
    }
    QByteArray head = reply.statusLine + "\r\nContent-Length: " + QByteArray::number(reply.body.size())
        + "\r\nConnection: close\r\n";
    for (const QByteArray& line : reply.headers)
        head += line + "\r\n";
    sendAll(fd, head + "\r\n" + reply.body);
    ::shutdown(fd, SHUT_WR);
}
