/*
 * Builds echo requests and decides whether a received ICMP message answers one, on byte arrays
 * alone and without touching a socket. echoRequest lays out a message of fixed size and puts the
 * checksum in last. parse strips the IPv4 header if there is one, then matches an echo reply
 * directly or an error report through the request it quotes. Identifier and sequence are written
 * and compared in the same little-endian order, so both sides must change together. isOurRequest,
 * bytesReceived and messageText also serve callers that get error reports by another route.
 */
#include "platform/IcmpPacket.h"

#include "platform/Exceptions.h"

namespace IcmpPacket {

namespace {

    constexpr int kIpHeaderMin = 20;
    constexpr int kIcmpHeader = 8;

    quint8 byteAt(const QByteArray& bytes, qsizetype i)
    {
        // The cast matters where char is signed: 0x80 and above would otherwise turn negative and
        // spoil the shifts and comparisons.
        return static_cast<quint8>(bytes.at(i));
    }

    // Reads two bytes, so callers must have checked that i + 1 is inside the array. The bytes 34
    // 12 (hex) give 0x1234.
    quint16 littleEndian16(const QByteArray& bytes, qsizetype i)
    {
        return static_cast<quint16>(byteAt(bytes, i) | (byteAt(bytes, i + 1) << 8));
    }

    void putLittleEndian(QByteArray& bytes, qsizetype i, quint32 value, int width)
    {
        for (int k = 0; k < width; ++k)
            bytes[i + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
    }

    QString dottedAddress(const QByteArray& bytes, qsizetype i)
    {
        return QStringLiteral("%1.%2.%3.%4")
            .arg(int(byteAt(bytes, i)))
            .arg(int(byteAt(bytes, i + 1)))
            .arg(int(byteAt(bytes, i + 2)))
            .arg(int(byteAt(bytes, i + 3)));
    }

    // The kinds that quote the datagram they report on: RFC 792, the internet header and the first
    // 64 bits of the original datagram's data follow the 8-byte ICMP header.
    bool quotesDatagram(quint8 type)
    {
        return type == kDestinationUnreachable || type == kSourceQuench || type == kRedirect
            || type == kTimeExceeded || type == kParameterProblem;
    }

    bool quotesOurRequest(const QByteArray& icmp, quint16 sequence, std::optional<quint16> identifier)
    {
        // An error report carries the IPv4 header of the datagram it is about right after its own
        // ICMP header, and our request behind that.
        const QByteArray quoted = icmp.mid(kIcmpHeader);
        if (quoted.size() < kIpHeaderMin || (byteAt(quoted, 0) >> 4) != 4)
            return false;
        // The low four bits count 32-bit words: a first byte of 0x45 means 5 * 4 = 20 bytes, and
        // more when there are options.
        const int headerLength = (byteAt(quoted, 0) & 0x0F) * 4;
        constexpr quint8 kProtocolIcmp = 1;
        if (headerLength < kIpHeaderMin || byteAt(quoted, 9) != kProtocolIcmp)
            return false;
        // If the quote ends within its header, mid gives an empty array, which isOurRequest turns
        // down for its size.
        return isOurRequest(quoted.mid(headerLength), sequence, identifier);
    }

} // namespace

quint16 checksum(const QByteArray& message)
{
    quint32 sum = 0;
    const qsizetype n = message.size();
    for (qsizetype i = 0; i + 1 < n; i += 2)
        sum += littleEndian16(message, i);
    // An odd last byte counts as if a zero byte followed it.
    if (n % 2 != 0)
        sum += byteAt(message, n - 1);
    // Adds the carries back in. One pass may not be enough: 0x1FFFF becomes 0x10000 and only then
    // 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<quint16>(~sum & 0xFFFF);
}

QByteArray echoRequest(quint16 identifier, quint16 sequence, quint32 tickCount, const QByteArray& data)
{
    // Filled with zeros, so the code and the checksum field are 0 while the sum is taken, and
    // bytes not written below are defined.
    QByteArray message(kRequestSize, '\0');
    message[0] = static_cast<char>(kEchoRequest);
    putLittleEndian(message, 4, identifier, 2);
    putLittleEndian(message, 6, sequence, 2);
    putLittleEndian(message, 20, tickCount, 4);
    constexpr int kDataOffset = 24;
    // Longer data is cut and shorter data leaves zeros behind it, so the message has the same size
    // whatever the caller passes.
    const QByteArray payload = data.left(kRequestSize - kDataOffset);
    message.replace(kDataOffset, payload.size(), payload);
    // The sum is taken over little-endian words, so it is stored the same way; the bytes come out
    // as RFC 1071 has them whatever the word order.
    putLittleEndian(message, 2, checksum(message), 2);
    return message;
}

bool isOurRequest(const QByteArray& quoted, quint16 sequence, std::optional<quint16> identifier)
{
    // Looks at the 8 header bytes and no further, since a report need not quote more of the
    // request than that.
    if (quoted.size() < kIcmpHeader || byteAt(quoted, 0) != kEchoRequest || byteAt(quoted, 1) != 0)
        return false;
    if (littleEndian16(quoted, 6) != sequence)
        return false;
    return !identifier || littleEndian16(quoted, 4) == *identifier;
}

std::optional<Answer> parse(
    const QByteArray& datagram, bool withIpHeader, quint16 sequence, std::optional<quint16> identifier)
{
    Answer answer;
    QByteArray icmp = datagram;
    // Without an IPv4 header the minimum length of one is added, so both kinds of socket count
    // alike: a message of 64 bytes gives 84 either way.
    qsizetype datagramLength = datagram.size() + kIpHeaderMin;
    if (withIpHeader) {
        // Malformed input raises, which ends the caller's wait, whereas a sound message meant for
        // someone else returns nothing and lets it go on.
        if (datagram.size() < kIpHeaderMin)
            throw EIcmpError(QStringLiteral("Received a datagram of %1 bytes, too short for an IPv4 header")
                                 .arg(datagram.size()));
        if ((byteAt(datagram, 0) >> 4) != 4)
            throw EIcmpError(QStringLiteral("Received a datagram that is not IPv4 (version %1)")
                                 .arg(int(byteAt(datagram, 0) >> 4)));
        const int headerLength = (byteAt(datagram, 0) & 0x0F) * 4;
        // Checked before the header is cut off, because the length comes from the datagram itself
        // and may be too small or run past its end.
        if (headerLength < kIpHeaderMin || headerLength > datagram.size())
            throw EIcmpError(
                QStringLiteral("Received an IPv4 datagram of %1 bytes with a header length of %2")
                    .arg(datagram.size())
                    .arg(headerLength));
        answer.timeToLive = byteAt(datagram, 8);
        answer.fromAddress = dottedAddress(datagram, 12);
        icmp = datagram.mid(headerLength);
        datagramLength = datagram.size();
    }
    if (icmp.size() < kIcmpHeader)
        throw EIcmpError(QStringLiteral("Received an ICMP message of %1 bytes, too short for its header")
                             .arg(icmp.size()));

    answer.type = byteAt(icmp, 0);
    answer.code = byteAt(icmp, 1);
    if (answer.type == kEchoReply) {
        if (littleEndian16(icmp, 6) != sequence || (identifier && littleEndian16(icmp, 4) != *identifier))
            return std::nullopt;
    } else if (!quotesDatagram(answer.type) || !quotesOurRequest(icmp, sequence, identifier)) {
        // Echo requests end here too, such as our own when a raw socket pings the local host.
        return std::nullopt;
    }
    answer.bytesReceived = bytesReceived(answer.type, datagramLength);
    answer.message = messageText(answer.type, answer.code);
    return answer;
}

qint32 bytesReceived(quint8 type, qsizetype datagramLength)
{
    // A datagram of 84 bytes counts as 52 for an echo reply and as 56 for an error report.
    return static_cast<qint32>(datagramLength - (type == kEchoReply ? 32 : 28));
}

QString messageText(quint8 type, quint8 code)
{
    switch (type) {
    case kEchoReply:
        return QStringLiteral("Echo");
    case kDestinationUnreachable:
        // RFC 792 and RFC 1812 5.2.7.1
        switch (code) {
        case 0:
            return QStringLiteral("Destination network unreachable");
        case 1:
            return QStringLiteral("Destination host unreachable");
        case 2:
            return QStringLiteral("Destination protocol unreachable");
        case 3:
            return QStringLiteral("Destination port unreachable");
        case 4:
            return QStringLiteral("Fragmentation needed");
        case 5:
            return QStringLiteral("Source route failed");
        case 6:
            return QStringLiteral("Destination network unknown");
        case 7:
            return QStringLiteral("Destination host unknown");
        case 9:
        case 10:
        case 13:
            return QStringLiteral("Destination administratively prohibited");
        default:
            // Takes the codes not listed above, such as 8, 11 and 12.
            return QStringLiteral("Destination unreachable");
        }
    case kSourceQuench:
        return QStringLiteral("Source quench");
    case kRedirect:
        return QStringLiteral("Redirect");
    case kTimeExceeded:
        return code == 1 ? QStringLiteral("Fragment reassembly time exceeded")
                         : QStringLiteral("Time to live exceeded");
    case kParameterProblem:
        return QStringLiteral("Parameter problem");
    default:
        // parse lets none of these types through, so this text serves callers that pass a type
        // from elsewhere, such as the error queue.
        return QStringLiteral("ICMP type %1 code %2").arg(int(type)).arg(int(code));
    }
}

} // namespace IcmpPacket
