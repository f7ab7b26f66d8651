#include "platform/LineClient.h"

#include "platform/Exceptions.h"
#include "platform/HostResolver.h"

#include <limits>
#include <utility>

namespace {

// Beyond one full line the socket keeps no more than this; the rest waits in the kernel.
constexpr qint64 kSocketBufferSize = 4 * LineClient::kMaxLineLength;

// Converts what is left of a deadline to the int that the socket's wait calls take. An expired
// deadline gives 0, so the wait only looks; anything above the int range is capped.
int remainingMs(const QDeadlineTimer& deadline)
{
    const qint64 left = deadline.remainingTime();
    if (left < 0)
        return 0; // a forever deadline is never handed in
    return int(qMin<qint64>(left, std::numeric_limits<int>::max()));
}

// The byte is read as unsigned because a plain char may be negative: 0xC3 from a UTF-8 letter
// would then compare below 0x20 and be refused. Tab is let through.
bool isControlByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7f;
}

} // namespace

LineClient::LineClient(NetLimits limits)
    : m_limits(limits)
{
    // Without a limit QTcpSocket would read everything the peer sends into memory.
    m_socket.setReadBufferSize(kSocketBufferSize);
}

LineClient::~LineClient()
{
    m_socket.abort();
}

void LineClient::connectToHost(const QString& host, quint16 port)
{
    close();
    m_buffer.clear();
    m_peerName = host + QLatin1Char(':') + QString::number(port);
    // The same IPv4 look-up as the other checks, so that every step of a run reaches the same address;
    // the look-up and the connect share one bound.
    const QDeadlineTimer deadline(m_limits.connectTimeoutMs);
    const QHostAddress address(HostResolver::resolve(host, m_limits.connectTimeoutMs));
    m_socket.connectToHost(address, port);
    if (m_socket.waitForConnected(remainingMs(deadline)))
        return;

    // Both are read before abort(), because closing a QIODevice resets its error string.
    const auto error = m_socket.error();
    const QString reason = m_socket.errorString();
    m_socket.abort();
    switch (error) {
    case QAbstractSocket::SocketTimeoutError:
        throw ETimeoutError(QStringLiteral("no connection to %1 within %2 ms")
                                .arg(m_peerName)
                                .arg(m_limits.connectTimeoutMs));
    default:
        throw ESocketError(QStringLiteral("cannot connect to %1: %2").arg(m_peerName, reason));
    }
}

bool LineClient::isConnected()
{
    // A few rounds at most: a peer that keeps sending must not keep us here.
    for (int round = 0; round < 4 && isOpen(); ++round) {
        // A zero wait makes the socket notice a pending close; data it picks up stays in the
        // socket for the next readLine.
        if (!m_socket.waitForReadyRead(0))
            break;
    }
    return isOpen();
}

bool LineClient::isOpen() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void LineClient::close()
{
    m_socket.abort();
}

void LineClient::writeCommand(const QByteArray& line, const QString& what)
{
    if (line.contains('\r') || line.contains('\n') || line.contains('\0'))
        throw EProtocolError(
            QStringLiteral("%1 for %2 holds a line break or a NUL byte; not sent").arg(what, m_peerName));
    writeRaw(line + QByteArrayLiteral("\r\n"));
}

void LineClient::writeRaw(const QByteArray& data)
{
    if (!isOpen())
        throw ESocketError(QStringLiteral("the connection to %1 is closed").arg(m_peerName));
    try {
        if (m_socket.write(data) != data.size())
            failOnSocketError(QStringLiteral("sending"));
        const QDeadlineTimer deadline = replyDeadline();
        while (m_socket.bytesToWrite() > 0) {
            if (deadline.hasExpired())
                throw ETimeoutError(QStringLiteral("%1 took no data within %2 ms")
                                        .arg(m_peerName)
                                        .arg(m_limits.readTimeoutMs));
            if (!m_socket.waitForBytesWritten(remainingMs(deadline))
                && m_socket.error() != QAbstractSocket::SocketTimeoutError)
                failOnSocketError(QStringLiteral("sending"));
        }
    } catch (...) {
        m_socket.abort();
        throw;
    }
}

QByteArray LineClient::readLine()
{
    return readLine(replyDeadline());
}

QByteArray LineClient::readLine(const QDeadlineTimer& deadline)
{
    QByteArray line;
    waitFor([&] { return takeLine(line); }, deadline);
    return line;
}

LineClient::DataLine LineClient::readDataLine(const QDeadlineTimer& deadline)
{
    DataLine line;
    waitFor([&] { return takeDataLine(line); }, deadline);
    return line;
}

void LineClient::waitFor(const std::function<bool()>& take, const QDeadlineTimer& deadline)
{
    try {
        for (;;) {
            if (take())
                return;
            if (!isOpen())
                failOnSocketError(QStringLiteral("reading"));
            if (deadline.hasExpired())
                throw ETimeoutError(QStringLiteral("no reply from %1 within %2 ms")
                                        .arg(m_peerName)
                                        .arg(m_limits.readTimeoutMs));
            if (!m_socket.waitForReadyRead(remainingMs(deadline))
                && m_socket.error() != QAbstractSocket::SocketTimeoutError) {
                if (take())
                    return;
                failOnSocketError(QStringLiteral("reading"));
            }
        }
    } catch (...) {
        m_socket.abort();
        throw;
    }
}

void LineClient::fillBuffer()
{
    // Take no more than one line's worth, so that a flood costs bounded memory.
    const qint64 room = kMaxLineLength + 2 - m_buffer.size();
    if (room > 0)
        m_buffer += m_socket.read(room);
}

bool LineClient::takeLine(QByteArray& line)
{
    qsizetype end = m_buffer.indexOf('\n');
    if (end < 0) {
        fillBuffer();
        end = m_buffer.indexOf('\n');
    }
    if (end < 0) {
        if (m_buffer.size() > kMaxLineLength + 1)
            throw EProtocolError(
                QStringLiteral("%1 sent a line longer than %2 bytes").arg(m_peerName).arg(kMaxLineLength));
        return false;
    }

    qsizetype length = end;
    if (length > 0 && m_buffer.at(length - 1) == '\r')
        --length;
    if (length > kMaxLineLength)
        throw EProtocolError(
            QStringLiteral("%1 sent a line longer than %2 bytes").arg(m_peerName).arg(kMaxLineLength));
    line = m_buffer.left(length);
    m_buffer.remove(0, end + 1);
    for (char c : std::as_const(line)) {
        if (isControlByte(c))
            throw EProtocolError(QStringLiteral("%1 sent binary data").arg(m_peerName));
    }
    return true;
}

bool LineClient::takeDataLine(DataLine& line)
{
    // RFC 1939 3: lines end in CR LF; what a line holds is the message's business.
    qsizetype end = m_buffer.indexOf("\r\n");
    if (end < 0) {
        fillBuffer();
        end = m_buffer.indexOf("\r\n");
    }
    if (end >= 0 && end <= kMaxLineLength) {
        line = { m_buffer.left(end), true };
        m_buffer.remove(0, end + 2);
        return true;
    }
    // No CR LF in the first kMaxLineLength + 1 bytes, so the cut cannot fall inside one.
    if (m_buffer.size() >= kMaxLineLength + 2) {
        line = { m_buffer.left(kMaxLineLength), false };
        m_buffer.remove(0, kMaxLineLength);
        return true;
    }
    return false;
}

void LineClient::failOnSocketError(const QString& during)
{
    const auto error = m_socket.error();
    const QString reason = m_socket.errorString();
    m_socket.abort();
    // A socket that is no longer connected but has recorded no specific error is treated like one
    // the peer closed.
    if (error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::UnknownSocketError) {
        if (!m_buffer.isEmpty())
            throw ESocketError(
                QStringLiteral("%1 closed the connection in the middle of a line").arg(m_peerName));
        throw ESocketError(QStringLiteral("%1 closed the connection").arg(m_peerName));
    }
    throw ESocketError(QStringLiteral("error %1 %2: %3").arg(during, m_peerName, reason));
}
