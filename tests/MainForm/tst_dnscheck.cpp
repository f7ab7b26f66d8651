#include "CzechLocale.h"
#include "MainForm/TFormMain.h"
#include "MainForm/TSynMemo.h"
#include "TestSettings.h"
#include "platform/Exceptions.h"
#include "platform/HostResolver.h"

#include "NetLab.h"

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
        // A DNS name holds at most 253 characters and one label at most 63, so 256 letters without
        // a dot break both limits.
        QTest::newRow("name too long") << QString(256, QLatin1Char('a')) << false << "Host ip:";
        // The address is valid, but without an IPv4 form it counts as a failure and the line stays
        // bare.
        QTest::newRow("IPv6 only") << "::1" << false << "Host ip:";
    }

    void testDns()
    {
        QFETCH(QString, host);
        TFormMain w(loopbackSettings());
        auto* log = w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"));
        QVERIFY(log);
        // With a line already there, a count of 2 shows that the call neither cleared the log nor
        // wrote onto the existing line.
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
        // The failure follows a success, so the bare second line also shows that no address is
        // carried over.
        QVERIFY(!w.TestDns(QStringLiteral("tools.invalid")));
        QCOMPARE(
            log->lines(), QStringList({ QStringLiteral("Host ip:127.0.0.1"), QStringLiteral("Host ip:") }));
    }

    void resolveHostLeavesTheAddressOnFailure()
    {
        TFormMain w(loopbackSettings());
        // The output argument is written on success alone: a failed look-up must leave the
        // caller's text as it was.
        QString address = QStringLiteral("unchanged");
        QVERIFY(!w.ResolveHost(QStringLiteral("no-such-host.invalid"), address));
        QCOMPARE(address, QStringLiteral("unchanged"));
        QVERIFY(w.ResolveHost(QStringLiteral("localhost"), address));
        QCOMPARE(address, QStringLiteral("127.0.0.1"));
        // ResolveHost writes nothing to the log, whether it succeeds or fails; the line comes from
        // TestDns.
        QCOMPARE(w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"))->lineCount(), 0);
    }

    void resolverReasonInEnglish()
    {
        // The reason reaches the full log through the echo and connect checks, which are English.
        const CzechLocale czech;
        if (!czech.active())
            QSKIP(qPrintable(czech.why()));
        QString why;
        QVERIFY(!HostResolver::lookup(QStringLiteral("::1"), 2000, &why));
        QCOMPARE(why, QStringLiteral("Address family for hostname not supported"));
        try {
            HostResolver::resolve(QStringLiteral("::1"), 2000);
            QFAIL("resolved an IPv6 address as IPv4");
        } catch (const EResolveError& e) {
            QCOMPARE(e.text(),
                QStringLiteral(
                    "EResolveError: Cannot resolve host \"::1\": Address family for hostname not supported"));
        }
    }

    // A resolver that never answers: this test runs itself again inside a namespace whose
    // resolv.conf names a blackholed server, and the look-up there must give up within its bound.
    void lookUpRunsIntoItsBound()
    {
        // The variable marks the inner run. Without this branch the child would build a namespace
        // and start yet another child.
        if (qEnvironmentVariableIsSet("POSTWARDEN_SILENT_RESOLVER")) {
            TSettings settings = loopbackSettings();
            settings.Limits.connectTimeoutMs = 1000;
            TFormMain w(settings);
            QElapsedTimer clock;
            clock.start();
            QVERIFY(!w.TestDns(QStringLiteral("mail.example.test")));
            // The resolver itself waits 60 s here.
            QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"))->lines(),
                QStringList { QStringLiteral("Host ip:") });
            return;
        }
        if (!isRoot())
            QSKIP("needs root for private network namespaces");
        NetLab lab;
        QVERIFY2(lab.up(), qPrintable(lab.error()));
        // "ip netns exec" puts this file in place of /etc/resolv.conf for what it runs.
        const QString etc = QStringLiteral("/etc/netns/") + lab.client();
        QVERIFY(QDir().mkpath(etc));
        // QVERIFY leaves the function when it fails, so the clean-up hangs on a guard that runs on
        // those paths too.
        const auto removeEtc = qScopeGuard([&etc] {
            QDir(etc).removeRecursively();
            QDir().rmdir(QStringLiteral("/etc/netns")); // only when no one else uses it
        });
        QFile conf(etc + QStringLiteral("/resolv.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("nameserver " + NetLabAddress::blackhole.toLatin1() + "\noptions timeout:60 attempts:1\n");
        // Closing flushes the buffered text to disk before the child's resolver reads it.
        conf.close();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("POSTWARDEN_SILENT_RESOLVER"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral("ip"),
            { QStringLiteral("netns"), QStringLiteral("exec"), lab.client(),
                QCoreApplication::applicationFilePath(), QStringLiteral("lookUpRunsIntoItsBound") });
        // 45 s leaves the child time to fail its own 30 s check and say so, yet ends before the
        // resolver's 60 s.
        const bool finished = child.waitForFinished(45000);
        if (!finished)
            child.kill();
        QVERIFY2(finished, "the look-up did not give up");
        const QString output = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(child.exitCode() == 0, qPrintable(output));
        // A skipped test also exits with 0, so the PASS line is needed to show that the look-up
        // really ran.
        QVERIFY2(output.contains(QLatin1String("PASS   : TstDnsCheck::lookUpRunsIntoItsBound()")),
            qPrintable(output));
    }
};

QTEST_MAIN(TstDnsCheck)
#include "tst_dnscheck.moc"
