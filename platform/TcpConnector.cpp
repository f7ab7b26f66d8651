#include "platform/TcpConnector.h"

#include "platform/Exceptions.h"
#include "platform/HostResolver.h"
#include "platform/SystemErrorText.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

TcpConnector::TcpConnector(int connectTimeoutMs)
    : m_connectTimeoutMs(connectTimeoutMs)
{
}

TcpConnector::~TcpConnector()
{
    close();
}

void TcpConnector::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // Resetting the descriptor makes a second close, such as the destructor's, do nothing
        // instead of closing a number the system may have given out again.
        m_fd = -1;
    }
}

void TcpConnector::connectTo(const QString& host, int port)
{
    close();
    if (port < 1 || port > 65535)
        throw ESocketError(QStringLiteral("%1 is not a TCP port number").arg(port));

    const QString address = HostResolver::resolve(host, m_connectTimeoutMs);
    const QString peer = QStringLiteral("%1 port %2").arg(address).arg(port);

    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<quint16>(port));
    inet_pton(AF_INET, address.toLatin1().constData(), &to.sin_addr);

    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throw ESocketError(QStringLiteral("Cannot open a TCP socket: ") + SystemErrorText::ofErrno(errno));

    const auto fail = [this, &peer](int code) {
        close();
        throw ESocketError(
            QStringLiteral("Cannot connect to %1: %2").arg(peer, SystemErrorText::ofErrno(code)));
    };

    const QDeadlineTimer deadline(m_connectTimeoutMs);
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
        return;
    if (errno != EINPROGRESS)
        fail(errno);

    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            break;
        pollfd p { m_fd, POLLOUT, 0 };
        const int ready = ::poll(&p, 1, left < 0 ? -1 : static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            fail(errno);
        if (ready == 0)
            break;
        int pending = 0;
        socklen_t length = sizeof pending;
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0)
            fail(errno);
        if (pending != 0)
            fail(pending);
        return;
    }
    close();
    throw ETimeoutError(
        QStringLiteral("Connection to %1 timed out after %2 ms").arg(peer).arg(m_connectTimeoutMs));
}
