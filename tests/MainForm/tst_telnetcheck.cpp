/*
 * Checks TFormMain::TestTelnet over real TCP connections, by its return value and by what it
 * leaves in the smoFullLog memo. A successful call must send no bytes and leave the log as it was;
 * a failed one must return false and extend the last log line with an error text. The failures are
 * table rows: connectionFails_data gives host, port and text, and connectionFails first enters the
 * network namespace and the locale that the row asks for. The namespaces in m_lab are set up once
 * and shared by those rows.
 */
#include "CzechLocale.h"
#include "MainForm/TFormMain.h"
#include "MainForm/TSynMemo.h"
#include "TestSettings.h"

#include "NetLab.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

// The line the echo stage leaves last in a run; a failed connect extends it.
const QString kLastEchoLine
    = QStringLiteral("Ping: 10.0.0.5[Ventaloft router], port 80, timeout: 2000 ... timeout");

} // namespace

class TstTelnetCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // m_lab may stay null here; the inLab rows then skip themselves instead of failing.
    void initTestCase() { m_lab = labWhenRoot(); }
    void cleanupTestCase() { m_lab.reset(); }

    void connectionOpens()
    {
        QTcpServer server;
        // Port 0 lets the system pick a free port, so the test cannot collide with a service
        // already listening.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        TFormMain w(loopbackSettings());
        auto* log = w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"));
        w.AddFullLine(kLastEchoLine);

        // Twice: each call opens and closes a connection of its own.
        for (int call = 0; call < 2; ++call) {
            QVERIFY(w.TestTelnet(QStringLiteral("127.0.0.1"), server.serverPort()));
            QCOMPARE(log->lines(), QStringList { kLastEchoLine });

            QVERIFY(server.waitForNewConnection(5000));
            QTcpSocket* peer = server.nextPendingConnection();
            QVERIFY(peer);
            qint64 received = 0;
            connect(peer, &QTcpSocket::readyRead, this,
                [peer, &received] { received += peer->readAll().size(); });
            // The peer becomes unconnected once the other end has closed, so this proves that
            // TestTelnet does not leave its connection open.
            QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, 5000);
            // Bytes may still sit in the buffer after the disconnect; they are added so that the
            // zero below covers the whole connection.
            received += peer->readAll().size();
            QCOMPARE(received, 0);
            delete peer;
        }
    }

    void connectionFails_data()
    {
        QTest::addColumn<bool>("inLab");
        QTest::addColumn<bool>("czech"); // the process locale a Czech user has
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("text");

        // One port serves both the plain and the Czech "refused" rows, and the expected text is
        // built from it, so the two cannot drift apart.
        const quint16 port = closedLoopbackPort();
        const QString refused
            = QStringLiteral("ESocketError: Cannot connect to 127.0.0.1 port %1: Connection refused")
                  .arg(port);
        QTest::newRow("refused") << false << false << "127.0.0.1" << int(port) << refused;
        QTest::newRow("host not resolved")
            << false << false << "mail.invalid" << 25
            << "EResolveError: Cannot resolve host \"mail.invalid\": Name or service not known";
        // The port column is an int so that 70000, above the 65535 limit, arrives unchanged; a
        // quint16 would wrap it to 4464.
        QTest::newRow("not a port") << false << false << "127.0.0.1" << 70000
                                    << "ESocketError: 70000 is not a TCP port number";
        QTest::newRow("refused by a remote host")
            << true << false << NetLabAddress::router << 25
            << "ESocketError: Cannot connect to 10.77.0.2 port 25: Connection refused";
        QTest::newRow("host unreachable")
            << true << false << NetLabAddress::unreachable << 25
            << "ESocketError: Cannot connect to 10.77.9.2 port 25: No route to host";
        QTest::newRow("no answer within the bound")
            << true << false << NetLabAddress::blackhole << 25
            << "ETimeoutError: Connection to 10.77.9.1 port 25 timed out after 1000 ms";
        // The full log stays English whatever the user's locale.
        QTest::newRow("refused, Czech locale") << false << true << "127.0.0.1" << int(port) << refused;
        QTest::newRow("no IPv4 address, Czech locale")
            << false << true << "::1" << 25
            << "EResolveError: Cannot resolve host \"::1\": Address family for hostname not supported";
        QTest::newRow("host unreachable, Czech locale")
            << true << true << NetLabAddress::unreachable << 25
            << "ESocketError: Cannot connect to 10.77.9.2 port 25: No route to host";
    }

    void connectionFails()
    {
        QFETCH(bool, inLab);
        QFETCH(bool, czech);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, text);

        // Declared before the locale and the window because destruction runs in reverse: the
        // window goes first, then the locale, and the namespace is left last.
        std::optional<InNamespace> inside;
        if (inLab) {
            if (!m_lab)
                QSKIP("needs root for private network namespaces");
            inside.emplace(m_lab->client());
            QVERIFY(inside->ok());
        }
        std::optional<CzechLocale> locale;
        if (czech) {
            locale.emplace();
            if (!locale->active())
                QSKIP(qPrintable(locale->why()));
        }

        TSettings settings = loopbackSettings();
        // The "timed out after 1000 ms" row repeats this number, so both must change together.
        settings.Limits.connectTimeoutMs = 1000;
        TFormMain w(settings);
        auto* log = w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"));
        w.AddFullLine(QStringLiteral("Host ip:127.0.0.1"));
        w.AddFullLine(kLastEchoLine);

        QVERIFY(!w.TestTelnet(host, port));
        // The error joins the last line with no separator, as in "... timeoutESocketError: ...",
        // and the line above it must stay untouched.
        QCOMPARE(log->lines(), QStringList({ QStringLiteral("Host ip:127.0.0.1"), kLastEchoLine + text }));
    }

private:
    std::unique_ptr<NetLab> m_lab;
};

QTEST_MAIN(TstTelnetCheck)
#include "tst_telnetcheck.moc"
