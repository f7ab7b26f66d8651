#include "MainForm/TFormMain.h"
#include "MainForm/TSynMemo.h"
#include "TestSettings.h"

#include <QtTest>

class TstDnsCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testDns_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<QString>("line");

        QTest::newRow("name from the hosts file") << "localhost" << true << "Host ip:127.0.0.1";
        QTest::newRow("dotted address") << "127.0.0.1" << true << "Host ip:127.0.0.1";
        QTest::newRow("dotted address, not loopback") << "10.1.2.3" << true << "Host ip:10.1.2.3";
        QTest::newRow("name that does not exist") << "no-such-host.invalid" << false << "Host ip:";
        QTest::newRow("empty name") << "" << false << "Host ip:";
        QTest::newRow("name too long") << QString(256, QLatin1Char('a')) << false << "Host ip:";
        QTest::newRow("IPv6 only") << "::1" << false << "Host ip:";
    }

    void testDns()
    {
        QFETCH(QString, host);
        TFormMain w(loopbackSettings());
        auto* log = w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"));
        QVERIFY(log);
        w.AddFullLine(QStringLiteral("earlier line"));

        QTEST(w.TestDns(host), "resolved");
        QCOMPARE(log->lineCount(), 2);
        QCOMPARE(log->lines().first(), QStringLiteral("earlier line"));
        QTEST(log->lines().last(), "line");
    }

    void twoLookUpsKeepTheirOrder()
    {
        TFormMain w(loopbackSettings());
        auto* log = w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"));
        QVERIFY(w.TestDns(QStringLiteral("localhost")));
        QVERIFY(!w.TestDns(QStringLiteral("tools.invalid")));
        QCOMPARE(
            log->lines(), QStringList({ QStringLiteral("Host ip:127.0.0.1"), QStringLiteral("Host ip:") }));
    }

    void resolveHostLeavesTheAddressOnFailure()
    {
        TFormMain w(loopbackSettings());
        QString address = QStringLiteral("unchanged");
        QVERIFY(!w.ResolveHost(QStringLiteral("no-such-host.invalid"), address));
        QCOMPARE(address, QStringLiteral("unchanged"));
        QVERIFY(w.ResolveHost(QStringLiteral("localhost"), address));
        QCOMPARE(address, QStringLiteral("127.0.0.1"));
        QCOMPARE(w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"))->lineCount(), 0);
    }
};

QTEST_MAIN(TstDnsCheck)
#include "tst_dnscheck.moc"
