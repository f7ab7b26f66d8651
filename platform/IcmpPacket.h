#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The ICMP echo request we send and the messages that may answer it, as pure functions over bytes.
namespace IcmpPacket {

constexpr int kPacketSize = 1024;
constexpr int kRequestSize = kPacketSize + 12;
constexpr quint16 kSequence = 3489;

constexpr quint8 kEchoReply = 0;
constexpr quint8 kDestinationUnreachable = 3;
constexpr quint8 kSourceQuench = 4;
constexpr quint8 kRedirect = 5;
constexpr quint8 kEchoRequest = 8;
constexpr quint8 kTimeExceeded = 11;
constexpr quint8 kParameterProblem = 12;

// RFC 792: the one's complement of the one's complement sum of the message's 16-bit words.
quint16 checksum(const QByteArray& message);

// The 1036-byte echo request: identifier, sequence and tick count least significant byte first,
// the data from byte 24 on (cut to the message size), the rest zero, then the checksum.
QByteArray echoRequest(quint16 identifier, quint16 sequence, quint32 tickCount, const QByteArray& data);

// An answer to our request, as far as the datagram itself tells it.
struct Answer
{
    quint8 type = 0;
    quint8 code = 0;
    quint8 timeToLive = 0; // 0 when the datagram came without its IPv4 header
    QString fromAddress; // empty when the datagram came without its IPv4 header
    qint32 bytesReceived = 0;
    QString message;
};

// A received datagram, with its IPv4 header (raw socket) or without (the kernel's ping socket).
// Returns nothing for a message that does not answer our request: another program's echo, our own
// request seen again on loopback, an error report about some other datagram, a kind we do not read.
// identifier: checked when given; a ping socket has already matched it (the kernel sets its own).
// A datagram too short or too broken to be read raises EIcmpError.
std::optional<Answer> parse(
    const QByteArray& datagram, bool withIpHeader, quint16 sequence, std::optional<quint16> identifier);

// Whether the start of an ICMP message is our echo request (as an error report quotes it).
bool isOurRequest(const QByteArray& quoted, quint16 sequence, std::optional<quint16> identifier);

// "Echo" for an echo reply, a short English name for the other kinds.
QString messageText(quint8 type, quint8 code);

// The bytes received as the reply reports them: the IPv4 datagram's length less 32 for an echo
// reply, less 28 for the other kinds.
qint32 bytesReceived(quint8 type, qsizetype datagramLength);

} // namespace IcmpPacket
