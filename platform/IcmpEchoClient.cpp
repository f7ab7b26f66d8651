#include "platform/IcmpEchoClient.h"

#include "platform/DottedAddress_p.h"
#include "platform/Exceptions.h"
#include "platform/HostResolver.h"
#include "platform/IcmpPacket.h"
#include "platform/SystemErrorText.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace {

class IcmpSocket
{
public:
    // Raw first; the ping socket when raw ones are not allowed to this process.
    static IcmpSocket open()
    {
        const int raw = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (raw >= 0)
            return IcmpSocket(raw, true);
        const int rawError = errno;
        if (rawError != EPERM && rawError != EACCES)
            throw EIcmpError(
                QStringLiteral("Cannot open a raw ICMP socket: ") + SystemErrorText::ofErrno(rawError));

        const int ping = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (ping >= 0)
            return IcmpSocket(ping, false);
        const int pingError = errno;
        if (pingError == EACCES || pingError == EPERM || pingError == EPROTONOSUPPORT
            || pingError == ESOCKTNOSUPPORT)
            throw EIcmpError(QStringLiteral(
                "No permission to send ICMP echoes: raw sockets need the capability cap_net_raw "
                "(for example \"setcap cap_net_raw+ep\" on the program), and ping sockets are not "
                "allowed for this user's groups (sysctl net.ipv4.ping_group_range)"));
        throw EIcmpError(
            QStringLiteral("Cannot open an ICMP ping socket: ") + SystemErrorText::ofErrno(pingError));
    }

    ~IcmpSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Leaves -1 behind, so that the destructor of the moved-from object does not close the
    // descriptor now owned here.
    IcmpSocket(IcmpSocket&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
        , m_raw(other.m_raw)
    {
    }
    IcmpSocket(const IcmpSocket&) = delete;
    IcmpSocket& operator=(const IcmpSocket&) = delete;
    IcmpSocket& operator=(IcmpSocket&&) = delete;

    int fd() const { return m_fd; }
    // A raw socket hands us whole IPv4 datagrams; a ping socket only the ICMP message, and reports
    // errors through its error queue.
    bool isRaw() const { return m_raw; }

    void setOption(int level, int name, int value)
    {
        if (::setsockopt(m_fd, level, name, &value, sizeof value) != 0)
            throw EIcmpError(
                QStringLiteral("Cannot set up the ICMP socket: ") + SystemErrorText::ofErrno(errno));
    }

private:
    IcmpSocket(int fd, bool raw)
        : m_fd(fd)
        , m_raw(raw)
    {
    }

    int m_fd = -1;
    bool m_raw = false;
};

// The millisecond tick count the request carries.
quint32 tickCount()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678901 ns give 12345. The cast keeps the low 32 bits, so the count wraps after
    // about 49.7 days.
    return static_cast<quint32>(
        static_cast<quint64>(now.tv_sec) * 1000u + static_cast<quint64>(now.tv_nsec) / 1000000u);
}

// Walks the control messages for the one with the time to live; the result is empty when the
// kernel attached none.
std::optional<quint8> timeToLive(msghdr& header)
{
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
            int ttl = 0;
            std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
            return static_cast<quint8>(ttl);
        }
    }
    return std::nullopt;
}

// Must stay where it was filled while error is in use: a copy's pointer would still lead into the
// original's control buffer.
struct Received
{
    QByteArray bytes;
    sockaddr_in from {};
    std::optional<quint8> ttl;
    const sock_extended_err* error = nullptr; // for the error queue; points into control
    alignas(cmsghdr) char control[512] = {};
};

// One datagram, or nothing when there was none after all.
bool receive(int fd, int flags, Received& out)
{
    out.bytes.resize(65536);
    iovec io { out.bytes.data(), static_cast<size_t>(out.bytes.size()) };
    msghdr header {};
    header.msg_name = &out.from;
    header.msg_namelen = sizeof out.from;
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = out.control;
    header.msg_controllen = sizeof out.control;
    const ssize_t n = ::recvmsg(fd, &header, flags | MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return false;
        throw EIcmpError(
            QStringLiteral("Cannot read from the ICMP socket: ") + SystemErrorText::ofErrno(errno));
    }
    out.bytes.resize(n);
    out.ttl = timeToLive(header);
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR)
            out.error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
    }
    return true;
}

// Zero is refused as well, since a status with a time to live of 0 stands for no answer.
quint8 requireTtl(const std::optional<quint8>& ttl)
{
    // Asked for with IP_RECVTTL; a kernel that leaves it out would turn a reply into a time-out.
    if (!ttl || *ttl == 0)
        throw EIcmpError(QStringLiteral("The system did not report the reply's time to live"));
    return *ttl;
}

// An error report that the kernel queued on a ping socket: it quotes our request as sent.
std::optional<TReplyStatus> fromErrorQueue(const Received& r, quint16 sequence)
{
    // The queue can also hold errors raised by the local system, which are not ICMP reports and
    // are passed over.
    if (!r.error || r.error->ee_origin != SO_EE_ORIGIN_ICMP)
        return std::nullopt;
    // Matched by sequence number alone: the kernel replaced the identifier, so the one we wrote
    // cannot be compared.
    if (!IcmpPacket::isOurRequest(r.bytes, sequence, std::nullopt))
        return std::nullopt;
    TReplyStatus status;
    status.timeToLive = requireTtl(r.ttl);
    // The offender is the node that sent the report, often a router on the way. Without an IPv4
    // address for it, the address that recvmsg gave is used.
    const auto* offender = reinterpret_cast<const sockaddr_in*>(SO_EE_OFFENDER(r.error));
    status.fromAddress
        = offender->sin_family == AF_INET ? dotted(offender->sin_addr) : dotted(r.from.sin_addr);
    // The report's datagram: IPv4 header, ICMP header, the quoted IPv4 header and what we got here.
    constexpr int kReportHeaders = 20 + 8 + 20;
    // The headers are added back so that the count agrees with the raw path: 40 quoted bytes give
    // 48 + 40 = 88, and bytesReceived takes 28 off, leaving 60.
    status.bytesReceived = IcmpPacket::bytesReceived(r.error->ee_type, kReportHeaders + r.bytes.size());
    status.message = IcmpPacket::messageText(r.error->ee_type, r.error->ee_code);
    return status;
}

} // namespace

IcmpEchoClient::IcmpEchoClient()
    : m_sequence(IcmpPacket::kSequence)
{
}

void IcmpEchoClient::ping(const QByteArray& data)
{
    const QString address = HostResolver::resolve(m_host, m_resolveTimeoutMs);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, address.toLatin1().constData(), &to.sin_addr);

    IcmpSocket socket = IcmpSocket::open();
    socket.setOption(IPPROTO_IP, IP_TTL, 128);
    if (!socket.isRaw()) {
        socket.setOption(IPPROTO_IP, IP_RECVTTL, 1);
        socket.setOption(IPPROTO_IP, IP_RECVERR, 1);
    }

    // A ping socket puts its own identifier in; the kernel then only hands us what answers it.
    const quint16 identifier = static_cast<quint16>(::getpid() & 0xFFFF);
    const std::optional<quint16> ours = socket.isRaw() ? std::optional<quint16>(identifier) : std::nullopt;
    const QByteArray request = IcmpPacket::echoRequest(identifier, m_sequence, tickCount(), data);

    QElapsedTimer clock;
    clock.start();
    const QDeadlineTimer deadline(m_receiveTimeoutMs);
    if (::sendto(socket.fd(), request.constData(), static_cast<size_t>(request.size()), 0,
            reinterpret_cast<const sockaddr*>(&to), sizeof to)
        < 0)
        throw EIcmpError(QStringLiteral("Cannot send the echo request to %1: %2")
                             .arg(address, SystemErrorText::ofErrno(errno)));

    std::optional<TReplyStatus> reply;
    while (!reply) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            break;
        pollfd p { socket.fd(), POLLIN, 0 };
        const int ready = ::poll(&p, 1, left < 0 ? -1 : static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw EIcmpError(
                QStringLiteral("Cannot wait for the echo reply: ") + SystemErrorText::ofErrno(errno));
        }
        if (ready == 0)
            break;

        Received r;
        if (p.revents & POLLERR) {
            if (socket.isRaw()) {
                int pending = 0;
                socklen_t length = sizeof pending;
                ::getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &pending, &length);
                throw EIcmpError(
                    QStringLiteral("The ICMP socket failed: ") + SystemErrorText::ofErrno(pending));
            }
            if (receive(socket.fd(), MSG_ERRQUEUE, r))
                reply = fromErrorQueue(r, m_sequence);
            continue;
        }
        if (!receive(socket.fd(), 0, r))
            continue;
        const auto answer = IcmpPacket::parse(r.bytes, socket.isRaw(), m_sequence, ours);
        if (!answer)
            continue;
        TReplyStatus status;
        status.timeToLive = socket.isRaw() ? answer->timeToLive : requireTtl(r.ttl);
        status.fromAddress = socket.isRaw() ? answer->fromAddress : dotted(r.from.sin_addr);
        status.bytesReceived = answer->bytesReceived;
        status.message = answer->message;
        reply = status;
    }

    TReplyStatus status;
    if (reply) {
        status = *reply;
    } else {
        status.fromAddress = address;
        status.message = QStringLiteral("Timed out");
    }
    status.roundTripMs = static_cast<quint32>(clock.elapsed());
    if (m_onReply)
        m_onReply(status);
    ++m_sequence;
}
