/*
 * Checks an ICMP echo client by what it hands to its reply callback and by the exceptions it
 * throws, first against loopback and then inside a private network lab. In each test an Echo
 * object makes the client and collects its replies, and the checks run on that list once ping has
 * returned. The lab is set up once before the tests and shared through a pointer; the tests that
 * need it skip when that pointer is null. Tests that use the lab set the ping group range or start
 * outside traffic first, then enter the namespace, and only then give up the raw socket right
 * where a case asks for it.
 */
#include "platform/Exceptions.h"
#include "platform/IcmpEchoClient.h"
#include "platform/IcmpPacket.h"

#include "NetLab.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace {

// The callback captures this object's address, so an Echo must stay in place and outlive every
// client it made. Replies pile up over several pings and are never cleared.
struct Echo
{
    std::vector<TReplyStatus> replies;

    IcmpEchoClient client(const QString& host, int timeoutMs = 1000)
    {
        IcmpEchoClient c;
        c.setHost(host);
        c.setReceiveTimeout(timeoutMs);
        c.setResolveTimeout(2000);
        c.setOnReply([this](const TReplyStatus& r) { replies.push_back(r); });
        return c;
    }
};

// Echo replies that this thread's network namespace has received, from the kernel's counters.
qint64 echoRepliesReceived()
{
    // Network namespaces belong to threads, and a test moves only its own thread. The path through
    // /proc/self would show the namespace of the main thread.
    QFile snmp(QStringLiteral("/proc/thread-self/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = snmp.readAll().split('\n');
    // The file holds pairs of lines, names above values, under the same label. The blank in "Icmp:
    // " keeps out the "IcmpMsg:" lines. The label takes column 0, so a name found at index 9 has
    // its value at index 9 too, and a valid index is above 0.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines.at(i).startsWith("Icmp: ") || !lines.at(i + 1).startsWith("Icmp: "))
            continue;
        const qsizetype at = lines.at(i).simplified().split(' ').indexOf("InEchoReps");
        const QList<QByteArray> values = lines.at(i + 1).simplified().split(' ');
        return at > 0 && at < values.size() ? values.at(at).toLongLong() : -1;
    }
    return -1;
}

} // namespace

class TstIcmpEchoClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_lab = labWhenRoot(); }
    void cleanupTestCase() { m_lab.reset(); }

    void echoFromLoopback()
    {
        Echo echo;
        IcmpEchoClient client = echo.client(QStringLiteral("127.0.0.1"), 2000);
        // Only the first ping may turn into a skip. Once it has gone through, an EIcmpError from
        // the second one fails the test.
        try {
            client.ping(QByteArrayLiteral("test"));
        } catch (const EIcmpError& e) {
            QSKIP(qPrintable(QStringLiteral("ICMP not allowed here (run as root): ") + e.text()));
        }
        // A raw socket sees our own request first; only the reply counts.
        QCOMPARE(echo.replies.size(), size_t(1));
        const TReplyStatus& r = echo.replies.front();
        QCOMPARE(r.message, QStringLiteral("Echo"));
        QCOMPARE(r.fromAddress, QStringLiteral("127.0.0.1"));
        QCOMPARE(r.bytesReceived, 1024);
        QCOMPARE(int(r.timeToLive), 64);
        QCOMPARE(client.sequence(), quint16(IcmpPacket::kSequence + 1));

        client.ping(QByteArrayLiteral("test"));
        QCOMPARE(echo.replies.size(), size_t(2));
        QCOMPARE(echo.replies.back().message, QStringLiteral("Echo"));
    }

    void hostNotResolved()
    {
        Echo echo;
        IcmpEchoClient client = echo.client(QStringLiteral("no-such-host.invalid"));
        // The top-level name "invalid" is reserved and never resolves. The unchanged sequence
        // below shows that a failed lookup uses up no number, while a completed ping moves it on
        // by one.
        QVERIFY_THROWS_EXCEPTION(EResolveError, client.ping(QByteArrayLiteral("test")));
        QVERIFY(echo.replies.empty());
        QCOMPARE(client.sequence(), IcmpPacket::kSequence);
    }

    void inNamespace_data()
    {
        QTest::addColumn<bool>("pingSocket");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("ttl");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("message");

        for (const bool pingSocket : { false, true }) {
            const char* kind = pingSocket ? "ping socket" : "raw socket";
            QTest::addRow("%s, echo from the router", kind)
                << pingSocket << NetLabAddress::router << 64 << NetLabAddress::router << 1024 << "Echo";
            // A time-out also delivers one status, marked by a time to live of 0. The blank
            // columns that follow are not compared, because the test returns before it reaches
            // them.
            QTest::addRow("%s, time-out", kind)
                << pingSocket << NetLabAddress::blackhole << 0 << "" << 0 << "";
            // Linux quotes as much of our request as fits into 576 bytes: 576 - 28 = 548.
            QTest::addRow("%s, host unreachable", kind)
                << pingSocket << NetLabAddress::unreachable << 64 << NetLabAddress::router << 548
                << "Destination host unreachable";
            QTest::addRow("%s, prohibited", kind)
                << pingSocket << NetLabAddress::prohibited << 64 << NetLabAddress::router << 548
                << "Destination administratively prohibited";
        }
    }

    void inNamespace()
    {
        QFETCH(bool, pingSocket);
        QFETCH(QString, target);
        if (!m_lab)
            QSKIP("needs root for private network namespaces");
        // "1 0" is an empty range, its low end above its high end, so no group may open a ping
        // socket and the client has to use a raw one.
        QVERIFY2(
            m_lab->setPingGroupRange(pingSocket ? QStringLiteral("0 2147483647") : QStringLiteral("1 0")),
            qPrintable(m_lab->error()));

        // Locals are destroyed in reverse order, so noRaw ends before the thread leaves the
        // namespace. Keep this order of declarations.
        InNamespace inside(m_lab->client());
        QVERIFY(inside.ok());
        std::unique_ptr<WithoutNetRaw> noRaw;
        if (pingSocket) {
            noRaw = std::make_unique<WithoutNetRaw>();
            QVERIFY(noRaw->ok());
        }

        Echo echo;
        IcmpEchoClient client = echo.client(target);
        client.ping(QByteArrayLiteral("test"));
        QCOMPARE(echo.replies.size(), size_t(1));
        const TReplyStatus& r = echo.replies.front();
        QTEST(int(r.timeToLive), "ttl");
        if (r.timeToLive == 0)
            return;
        QTEST(r.fromAddress, "from");
        QTEST(r.bytesReceived, "bytes");
        QTEST(r.message, "message");
    }

    void noPermission()
    {
        if (!m_lab)
            QSKIP("needs root for private network namespaces");
        // Both ways out are shut here: the empty range rules out ping sockets and WithoutNetRaw
        // the raw one. The error text has to name the setting for each.
        QVERIFY2(m_lab->setPingGroupRange(QStringLiteral("1 0")), qPrintable(m_lab->error()));
        InNamespace inside(m_lab->client());
        QVERIFY(inside.ok());
        WithoutNetRaw noRaw;
        QVERIFY(noRaw.ok());

        Echo echo;
        IcmpEchoClient client = echo.client(NetLabAddress::router);
        try {
            client.ping(QByteArrayLiteral("test"));
            QFAIL("the echo went out without permission");
        } catch (const EIcmpError& e) {
            QVERIFY2(e.message().contains(QLatin1String("cap_net_raw")), qPrintable(e.text()));
            QVERIFY2(e.message().contains(QLatin1String("net.ipv4.ping_group_range")), qPrintable(e.text()));
        }
        QVERIFY(echo.replies.empty());
    }

    void strayTrafficDoesNotHoldTheWait()
    {
        if (!m_lab)
            QSKIP("needs root for private network namespaces");
        // Other programs' echoes, seen by our raw socket, keep arriving during the whole wait.
        QProcess stray;
        // One echo every 0.05 s for 8 s makes about 20 in each second, so some 20 stray replies
        // fall into the client's wait of 1000 ms. The 8 s also lie well above the 5000 ms limit
        // checked at the end.
        stray.start(QStringLiteral("ip"),
            { QStringLiteral("netns"), QStringLiteral("exec"), m_lab->client(), QStringLiteral("ping"),
                QStringLiteral("-q"), QStringLiteral("-i"), QStringLiteral("0.05"), QStringLiteral("-w"),
                QStringLiteral("8"), NetLabAddress::router });
        QVERIFY(stray.waitForStarted(5000));

        InNamespace inside(m_lab->client());
        QVERIFY(inside.ok());
        // The stray replies flow before the wait begins.
        const qint64 before = echoRepliesReceived();
        QVERIFY(before >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(echoRepliesReceived() >= before + 3, 10000);
        Echo echo;
        IcmpEchoClient client = echo.client(NetLabAddress::blackhole, 1000);
        // Counted again right before the ping, so that duringWait covers the wait alone. Without a
        // stray reply in that time the test would prove nothing.
        const qint64 atStart = echoRepliesReceived();
        QElapsedTimer clock;
        clock.start();
        client.ping(QByteArrayLiteral("test"));
        const qint64 took = clock.elapsed();
        const qint64 duringWait = echoRepliesReceived() - atStart;
        // Stopped before the checks, since a check that fails returns from the test at once.
        stray.kill();
        stray.waitForFinished(5000);

        QCOMPARE(echo.replies.size(), size_t(1));
        QCOMPARE(int(echo.replies.front().timeToLive), 0);
        QVERIFY2(duringWait > 0, "no stray reply came during the wait");
        // A wait that started again with every stray packet would run until the stray pings stop.
        QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    }

private:
    std::unique_ptr<NetLab> m_lab;
};

QTEST_GUILESS_MAIN(TstIcmpEchoClient)
#include "tst_icmpechoclient.moc"
