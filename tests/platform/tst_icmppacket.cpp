/*
 * Checks IcmpPacket without a socket: the bytes of the request it builds, its checksum, and how it
 * reads datagrams put together by hand. The helpers nest as on the wire: echoReply or errorReport
 * makes the ICMP message and withIp puts an IPv4 header before it. Reading has three outcomes that
 * the tests keep apart: an answer to our request, a well-formed datagram that is not ours and
 * gives no value, and a malformed one that throws EIcmpError.
 */
#include "platform/Exceptions.h"
#include "platform/IcmpPacket.h"

#include <QtTest>

#include <optional>

namespace {

constexpr quint16 kId = 0x1234;

// Fills in only some fields and leaves the rest zero, the header checksum included. The first byte
// joins version 4 and the length in 32-bit words: ihl 5 gives 0x45 and 20 bytes, ihl 6 gives 0x46
// and 24 bytes. The total length is big-endian, so 1056 becomes 04 20.
QByteArray ipHeader(int totalLength, quint8 ttl, const QByteArray& source, quint8 protocol = 1, int ihl = 5)
{
    QByteArray h(ihl * 4, '\0');
    h[0] = char(0x40 | ihl);
    h[2] = char(totalLength >> 8);
    h[3] = char(totalLength & 0xFF);
    h[8] = char(ttl);
    h[9] = char(protocol);
    h.replace(12, 4, source);
    h.replace(16, 4, QByteArray::fromHex("7f000001"));
    return h;
}

// Turns a request into its reply by changing the type byte. The checksum is still the request's,
// so the rows built on this pass only while parse does not verify it.
QByteArray echoReply(quint16 id, quint16 seq, int size = IcmpPacket::kRequestSize)
{
    QByteArray m = IcmpPacket::echoRequest(id, seq, 42, QByteArrayLiteral("test")).left(size);
    m[0] = char(IcmpPacket::kEchoReply);
    return m;
}

// An error report quoting the first bytes of a datagram we (or someone) sent.
QByteArray errorReport(quint8 type, quint8 code, const QByteArray& quotedIcmp, quint8 quotedProtocol = 1)
{
    QByteArray m(8, '\0');
    m[0] = char(type);
    m[1] = char(code);
    // The quoted header states the full length of the request, however little of it follows, as a
    // router's report does.
    return m + ipHeader(20 + IcmpPacket::kRequestSize, 127, QByteArray::fromHex("0a000001"), quotedProtocol)
        + quotedIcmp;
}

QByteArray withIp(
    const QByteArray& icmp, quint8 ttl = 64, const QByteArray& source = QByteArray::fromHex("0a4d0002"))
{
    return ipHeader(20 + icmp.size(), ttl, source) + icmp;
}

// The request that the error reports quote; its identifier and sequence are the ones parse is
// asked to look for.
const QByteArray ourRequest
    = IcmpPacket::echoRequest(kId, IcmpPacket::kSequence, 7, QByteArrayLiteral("test"));

} // namespace

class TstIcmpPacket : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requestBytes()
    {
        const QByteArray m
            = IcmpPacket::echoRequest(0xBEEF, IcmpPacket::kSequence, 0x11223344, QByteArrayLiteral("test"));
        // The layout checked below is 8 bytes of ICMP header, 12 zero bytes, a 4-byte number, then
        // the data padded with zeros: 8 + 12 + 4 + 1012 = 1036.
        QCOMPARE(m.size(), 1036);
        QCOMPARE(m.left(2), QByteArray::fromHex("0800"));
        // Identifier and sequence are stored low byte first: 0xBEEF as ef be, and 3489, which is
        // 0x0da1, as a1 0d.
        QCOMPARE(m.mid(4, 2), QByteArray::fromHex("efbe"));
        QCOMPARE(m.mid(6, 2), QByteArray::fromHex("a10d"));
        QCOMPARE(m.mid(8, 12), QByteArray(12, '\0'));
        QCOMPARE(m.mid(20, 4), QByteArray::fromHex("44332211"));
        QCOMPARE(m.mid(24, 4), QByteArrayLiteral("test"));
        QCOMPARE(m.mid(28), QByteArray(1036 - 28, '\0'));
        // A message with its checksum in place sums to zero (RFC 1071).
        QCOMPARE(IcmpPacket::checksum(m), quint16(0));
        QVERIFY(m.mid(2, 2) != QByteArray(2, '\0'));
    }

    // Read low byte first, the words are 0100, 03f2, f5f4 and f7f6. They add up to 1f2dc, the
    // carry folds back in to give f2dd, and the complement is 0d22.
    void checksumKnownValue()
    {
        // RFC 1071 3: the words 0001 f203 f4f5 f6f7 sum to ddf2, whose complement is 220d.
        const QByteArray words = QByteArray::fromHex("0001f203f4f5f6f7");
        // Our sum runs over little-endian words, so the bytes 22 0d read as 0x0d22.
        QCOMPARE(IcmpPacket::checksum(words), quint16(0x0d22));
        // An odd last byte counts as the low half of a word: 0x0001, whose complement is 0xfffe.
        QCOMPARE(IcmpPacket::checksum(QByteArray::fromHex("01")), quint16(~0x0001 & 0xFFFF));
    }

    void dataIsCutToThePacket()
    {
        // Data starts at byte 24, so 1036 - 24 = 1012 of the 2000 bytes fit.
        const QByteArray m = IcmpPacket::echoRequest(1, 2, 3, QByteArray(2000, 'x'));
        QCOMPARE(m.size(), 1036);
        QCOMPARE(m.mid(24), QByteArray(1012, 'x'));
        QCOMPARE(IcmpPacket::checksum(m), quint16(0));
    }

    void parse_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("withIpHeader");
        QTest::addColumn<bool>("checkIdentifier");
        QTest::addColumn<bool>("ours");
        QTest::addColumn<int>("ttl");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("message");

        // Eight bytes are the least that identify a request, with the identifier in bytes 4 and 5
        // and the sequence in 6 and 7.
        const QByteArray quotedOurs = ourRequest.left(8);
        const QByteArray quotedOtherSeq = IcmpPacket::echoRequest(kId, 3490, 7, "test").left(8);
        const QByteArray quotedOtherId
            = IcmpPacket::echoRequest(kId + 1, IcmpPacket::kSequence, 7, "test").left(8);

        // An echo's count is the datagram less 32 bytes: 20 + 1036 - 32 = 1024.
        QTest::newRow("echo reply, full")
            << withIp(echoReply(kId, 3489)) << true << true << true << 64 << "10.77.0.2" << 1024 << "Echo";
        QTest::newRow("echo reply, short")
            << withIp(echoReply(kId, 3489, 100)) << true << true << true << 64 << "10.77.0.2" << 88 << "Echo";
        // The ICMP message must be looked for after 24 bytes here, but the count still takes off
        // 32: 24 + 1036 - 32 = 1028.
        QTest::newRow("echo reply, ip options")
            << (ipHeader(24 + 1036, 50, QByteArray::fromHex("01020304"), 1, 6) + echoReply(kId, 3489)) << true
            << true << true << 50 << "1.2.3.4" << 1028 << "Echo";
        QTest::newRow("echo reply, other identifier")
            << withIp(echoReply(kId + 1, 3489)) << true << true << false << 0 << "" << 0 << "";
        QTest::newRow("echo reply, other sequence")
            << withIp(echoReply(kId, 3490)) << true << true << false << 0 << "" << 0 << "";
        // Identifier and sequence both match, so only the type byte tells this from a reply.
        QTest::newRow("our own request seen on loopback")
            << withIp(ourRequest, 128) << true << true << false << 0 << "" << 0 << "";
        // An error's count is the datagram less 28 bytes: 20 + 8 + 20 + 8 - 28 = 28.
        QTest::newRow("host unreachable") << withIp(errorReport(3, 1, quotedOurs)) << true << true << true
                                          << 64 << "10.77.0.2" << 28 << "Destination host unreachable";
        QTest::newRow("net unreachable, long quote")
            << withIp(errorReport(3, 0, ourRequest.left(528))) << true << true << true << 64 << "10.77.0.2"
            << 548 << "Destination network unreachable";
        // The time to live comes from the outer header, 63, and not from the quoted one, which
        // says 127.
        QTest::newRow("prohibited") << withIp(errorReport(3, 13, quotedOurs), 63) << true << true << true
                                    << 63 << "10.77.0.2" << 28 << "Destination administratively prohibited";
        QTest::newRow("port unreachable") << withIp(errorReport(3, 3, quotedOurs)) << true << true << true
                                          << 64 << "10.77.0.2" << 28 << "Destination port unreachable";
        QTest::newRow("time exceeded") << withIp(errorReport(11, 0, quotedOurs)) << true << true << true << 64
                                       << "10.77.0.2" << 28 << "Time to live exceeded";
        QTest::newRow("parameter problem") << withIp(errorReport(12, 0, quotedOurs)) << true << true << true
                                           << 64 << "10.77.0.2" << 28 << "Parameter problem";
        QTest::newRow("unreachable, other sequence")
            << withIp(errorReport(3, 1, quotedOtherSeq)) << true << true << false << 0 << "" << 0 << "";
        QTest::newRow("unreachable, other identifier")
            << withIp(errorReport(3, 1, quotedOtherId)) << true << true << false << 0 << "" << 0 << "";
        // The quoted bytes match our request, so the protocol number 17 in the quoted header has
        // to rule it out.
        QTest::newRow("unreachable about a UDP datagram")
            << withIp(errorReport(3, 3, quotedOurs, 17)) << true << true << false << 0 << "" << 0 << "";
        // Six bytes reach the identifier but not the sequence. A short quote means "not ours",
        // while a short outer message throws.
        QTest::newRow("unreachable, quote cut short")
            << withIp(errorReport(3, 1, quotedOurs.left(6))) << true << true << false << 0 << "" << 0 << "";
        QTest::newRow("timestamp request is not read")
            << withIp(QByteArray::fromHex("0d00000012340001") + QByteArray(12, '\0')) << true << true << false
            << 0 << "" << 0 << "";
        // A ping socket hands over the ICMP message alone, and has matched the identifier itself.
        QTest::newRow("ping socket, echo reply")
            << echoReply(0x5555, 3489) << false << false << true << 0 << "" << 1024 << "Echo";
        // The sequence is still compared when the identifier is not.
        QTest::newRow("ping socket, other sequence")
            << echoReply(0x5555, 1) << false << false << false << 0 << "" << 0 << "";
    }

    void parse()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, withIpHeader);
        QFETCH(bool, checkIdentifier);
        QFETCH(bool, ours);
        // Without an identifier parse compares the sequence alone, which is why 0x5555 passes in
        // the ping socket rows although it is not kId.
        const auto answer = IcmpPacket::parse(datagram, withIpHeader, IcmpPacket::kSequence,
            checkIdentifier ? std::optional<quint16>(kId) : std::nullopt);
        QCOMPARE(answer.has_value(), ours);
        // Rows that are not ours hold fillers in the remaining columns.
        if (!answer)
            return;
        QTEST(int(answer->timeToLive), "ttl");
        QTEST(answer->fromAddress, "from");
        QTEST(int(answer->bytesReceived), "bytes");
        QTEST(answer->message, "message");
    }

    void malformed_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("withIpHeader");
        QTest::newRow("empty") << QByteArray() << true;
        // The first byte is a valid 0x45, so only the length of 19 can be at fault.
        QTest::newRow("shorter than an IPv4 header") << QByteArray(19, '\x45') << true;
        QTest::newRow("not IPv4") << (QByteArray(1, '\x65') + QByteArray(39, '\0')) << true;
        // 0x44 states 4 words, a header of 16 bytes.
        QTest::newRow("header length below 20") << (QByteArray(1, '\x44') + QByteArray(39, '\0')) << true;
        // 0x4f states 15 words, a header of 60 bytes in a datagram of 40.
        QTest::newRow("header longer than the datagram")
            << (QByteArray(1, '\x4f') + QByteArray(39, '\0')) << true;
        QTest::newRow("ICMP header cut short") << withIp(QByteArray::fromHex("000000")) << true;
        // Six of the eight header bytes: the sequence is missing.
        QTest::newRow("ping socket, ICMP header cut short") << QByteArray::fromHex("00000000a10d") << false;
    }

    void malformed()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, withIpHeader);
        QVERIFY_THROWS_EXCEPTION(
            EIcmpError, IcmpPacket::parse(datagram, withIpHeader, IcmpPacket::kSequence, kId));
    }
};

QTEST_APPLESS_MAIN(TstIcmpPacket)
#include "tst_icmppacket.moc"
