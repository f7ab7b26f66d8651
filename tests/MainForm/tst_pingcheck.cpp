#include "CzechLocale.h"
#include "ExpectedLines.h"
#include "MainForm/TFormMain.h"
#include "MainForm/TSynMemo.h"
#include "TestSettings.h"

#include "NetLab.h"

#include <QtTest>

#include <initializer_list>
#include <memory>
#include <optional>

namespace {

// LabNoRoute: the router's namespace, which has no route beyond its own network.
enum class Where { Loopback, Lab, LabPingSocket, LabWithoutPermission, LabNoRoute };

// Decodes the literals as UTF-8, since the Czech descriptions hold characters outside ASCII.
QStringList utf8Lines(std::initializer_list<const char*> lines)
{
    QStringList out;
    for (const char* line : lines)
        out.append(QString::fromUtf8(line));
    return out;
}

} // namespace

// Lets QTest keep a Where in its data table, which stores values as QVariant. The macro has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Where)

class TstPingCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_lab = labWhenRoot(); }
    void cleanupTestCase() { m_lab.reset(); }

    void pingHost_data()
    {
        QTest::addColumn<Where>("where");
        QTest::addColumn<bool>("czech"); // the process locale a Czech user has
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("echo reply from 127.0.0.1")
            << Where::Loopback << false << "127.0.0.1"
            << "Google DNS server" << 80 << 2000 << true
            << utf8Lines({ "Ping: 127.0.0.1[Google DNS server], port 80, timeout: 2000 ... ",
                   "Ping reply: (127.0.0.1) - 1024bytes, {n}ms, msg:Echo, ttl:64" });
        QTest::newRow("name, Czech description")
            << Where::Loopback << false << "localhost"
            << "Google vyhledávač" << 80 << 2000 << true
            << utf8Lines({ "Ping: localhost[Google vyhledávač], port 80, timeout: 2000 ... ",
                   "Ping reply: (127.0.0.1) - 1024bytes, {n}ms, msg:Echo, ttl:64" });
        QTest::newRow("other port shown as given")
            << Where::Loopback << false << "127.0.0.1"
            << "Server pro zaslání reportu" << 8080 << 1500 << true
            << utf8Lines({ "Ping: 127.0.0.1[Server pro zaslání reportu], port 8080, timeout: 1500 ... ",
                   "Ping reply: (127.0.0.1) - 1024bytes, {n}ms, msg:Echo, ttl:64" });
        QTest::newRow("host not resolved")
            << Where::Loopback << false << "no-such-host.invalid"
            << "Dornvale router" << 80 << 2000 << false
            << utf8Lines({ "Ping: no-such-host.invalid[Dornvale router], port 80, timeout: 2000 ... ",
                   "    EResolveError: Cannot resolve host \"no-such-host.invalid\": Name or service "
                   "not known" });
        QTest::newRow("no reply in time")
            << Where::Lab << false << NetLabAddress::blackhole << "Ventaloft router" << 80 << 1000 << true
            << utf8Lines({ "Ping: 10.77.9.1[Ventaloft router], port 80, timeout: 1000 ... timeout" });
        QTest::newRow("destination unreachable")
            << Where::Lab << false << NetLabAddress::unreachable << "Dornvale router" << 80 << 2000 << true
            << utf8Lines({ "Ping: 10.77.9.2[Dornvale router], port 80, timeout: 2000 ... ",
                   "Ping reply: (10.77.0.2) - 548bytes, {n}ms, msg:Destination host unreachable, ttl:64" });
        QTest::newRow("no raw socket, ping socket allowed")
            << Where::LabPingSocket << false << NetLabAddress::router << "Google DNS server" << 80 << 2000
            << true
            << utf8Lines({ "Ping: 10.77.0.2[Google DNS server], port 80, timeout: 2000 ... ",
                   "Ping reply: (10.77.0.2) - 1024bytes, {n}ms, msg:Echo, ttl:64" });
        QTest::newRow("no permission for ICMP")
            << Where::LabWithoutPermission << false << NetLabAddress::router << "Google DNS server" << 80
            << 2000 << false
            << utf8Lines({ "Ping: 10.77.0.2[Google DNS server], port 80, timeout: 2000 ... ",
                   "    EIcmpError: No permission to send ICMP echoes: raw sockets need the capability "
                   "cap_net_raw (for example \"setcap cap_net_raw+ep\" on the program), and ping "
                   "sockets are not allowed for this user's groups (sysctl net.ipv4.ping_group_range)" });
        // The full log stays English whatever the user's locale.
        QTest::newRow("host without IPv4 address, Czech locale")
            << Where::Loopback << true << "::1"
            << "Dornvale router" << 80 << 2000 << false
            << utf8Lines({ "Ping: ::1[Dornvale router], port 80, timeout: 2000 ... ",
                   "    EResolveError: Cannot resolve host \"::1\": Address family for hostname not "
                   "supported" });
        QTest::newRow("no route, Czech locale")
            << Where::LabNoRoute << true << "192.0.2.1"
            << "Ventaloft router" << 80 << 2000 << false
            << utf8Lines({ "Ping: 192.0.2.1[Ventaloft router], port 80, timeout: 2000 ... ",
                   "    EIcmpError: Cannot send the echo request to 192.0.2.1: Network is unreachable" });
    }

    void pingHost()
    {
        QFETCH(Where, where);
        QFETCH(bool, czech);
        QFETCH(QString, host);
        QFETCH(QString, description);
        QFETCH(int, port);
        QFETCH(int, timeout);
        QFETCH(QStringList, lines);

        std::optional<InNamespace> inside;
        std::optional<WithoutNetRaw> noRaw;
        if (where == Where::LabNoRoute) {
            if (!m_lab)
                QSKIP("needs root for private network namespaces");
            inside.emplace(m_lab->router());
            QVERIFY(inside->ok());
        } else if (where != Where::Loopback) {
            if (!m_lab)
                QSKIP("needs root for private network namespaces");
            const bool pingSockets = where == Where::LabPingSocket;
            QVERIFY(m_lab->setPingGroupRange(
                pingSockets ? QStringLiteral("0 2147483647") : QStringLiteral("1 0")));
            inside.emplace(m_lab->client());
            QVERIFY(inside->ok());
            if (where == Where::LabWithoutPermission || where == Where::LabPingSocket) {
                noRaw.emplace();
                QVERIFY(noRaw->ok());
            }
        } else if (host != QLatin1String("no-such-host.invalid") && host != QLatin1String("::1")
            && !isRoot()) {
            QSKIP("needs root for raw ICMP sockets");
        }
        std::optional<CzechLocale> locale;
        if (czech) {
            locale.emplace();
            if (!locale->active())
                QSKIP(qPrintable(locale->why()));
        }

        TFormMain w(loopbackSettings());
        auto* log = w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"));
        QVERIFY(log);
        QTEST(w.PingHost(host, description, port, timeout), "result");
        QCOMPARE(log->lineCount(), lines.size());
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(lineMatches(lines.at(i), log->lines().at(i)),
                qPrintable(QStringLiteral("line %1: \"%2\"").arg(i).arg(log->lines().at(i))));
    }

    void twoEchoesInARow()
    {
        if (!isRoot())
            QSKIP("needs root for raw ICMP sockets");
        TFormMain w(loopbackSettings());
        auto* log = w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"));
        QVERIFY(w.PingHost(QStringLiteral("127.0.0.1"), QStringLiteral("Google DNS server"), 80, 2000));
        QVERIFY(w.PingHost(QStringLiteral("127.0.0.1"), QStringLiteral("Dornvale router"), 80, 2000));
        // Two calls with two lines each: the second "Ping:" has to start a line of its own and not
        // run on from the first reply.
        QCOMPARE(log->lineCount(), 4);
        QVERIFY(log->lines().at(0).startsWith(QLatin1String("Ping: 127.0.0.1[Google DNS server]")));
        QVERIFY(log->lines().at(1).startsWith(QLatin1String("Ping reply: (127.0.0.1) - 1024bytes")));
        QVERIFY(log->lines().at(2).startsWith(QLatin1String("Ping: 127.0.0.1[Dornvale router]")));
        QVERIFY(log->lines().at(3).endsWith(QLatin1String("msg:Echo, ttl:64")));
    }

private:
    std::unique_ptr<NetLab> m_lab;
};

QTEST_MAIN(TstPingCheck)
#include "tst_pingcheck.moc"
