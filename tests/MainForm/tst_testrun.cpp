/*
 * Clicks the start button of the main form against a LoopbackMailService and compares the short
 * log, the posted reports and the connections the service recorded. The click returns only when
 * the run is over, so whatever has to happen during a run is put on a timer before the click. The
 * form's searchWaits and tickCount are replaced to shorten the waits or to observe them. Tests
 * that need a complete run skip themselves where ICMP echo is not permitted, since the expected
 * logs contain a successful ping.
 */
#include "LoopbackMailService.h"
#include "MainForm/TFormMain.h"
#include "MainForm/TSynMemo.h"
#include "ModalDriver.h"
#include "TestSettings.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

namespace {

// The .invalid top-level domain is reserved for names that must not resolve, so a lookup of this
// one is expected to fail wherever the test runs.
const QString kNoSuchHost = QStringLiteral("no-such-host.invalid");

// The ports and the URL are read from the service once, so it has to be constructed before the
// settings and stay alive for as long as a form uses them.
TSettings settingsFor(const LoopbackMailService& service)
{
    TSettings s = loopbackSettings();
    s.SmtpPort = service.smtpPort();
    s.Pop3Port = service.pop3Port();
    s.TelnetPort = service.tcpPort();
    s.ReportServiceUrl = service.reportUrl();
    return s;
}

// Builds the short log of a run that succeeds; only the search attempts vary. The failing rows
// patch the result by index, so the order matters: 0 DNS, 1 ping, 2 telnet, 3 send, 4 the search
// heading, then the attempts. With one attempt the report line is at 6, two empty lines follow,
// and the status is at 9.
QStringList successfulRun(const QStringList& attempts)
{
    QStringList lines { QStringLiteral("DNS test ... OK"), QStringLiteral("Ping ... OK"),
        QStringLiteral("Telnet test ... OK"), QStringLiteral("Odeslání mailu ... OK"),
        QStringLiteral("Hledání mailu na serveru ... ") };
    lines += attempts;
    lines += { QStringLiteral("Odesílám report na server ... Report přijat"), QString(), QString(),
        QStringLiteral("Celkový status: OK") };
    return lines;
}

} // namespace

class TstTestRun : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir; // the data file of the windows goes here, not into the source tree

    static TSynMemo* shortLog(TFormMain& w) { return w.findChild<TSynMemo*>(QStringLiteral("smoShortLog")); }
    static TSynMemo* fullLog(TFormMain& w) { return w.findChild<TSynMemo*>(QStringLiteral("smoFullLog")); }
    static QPushButton* button(TFormMain& w, const char* name)
    {
        return w.findChild<QPushButton*>(QString::fromLatin1(name));
    }

    // Brings the form into the state a run needs: an address typed in, no pauses between search
    // attempts, and an active window so that key presses arrive. The QVERIFY here leaves only this
    // helper; a failure is recorded, but the calling test goes on.
    static void prepare(TFormMain& w, const QString& address = QStringLiteral("user@example.cz"))
    {
        w.findChild<QLineEdit*>(QStringLiteral("txtMail"))->setText(address);
        w.searchWaits = { 0, 0, 0 };
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }

    // Sends one echo through the form's own PingHost, so the answer holds for the code path the
    // run itself uses. The separate form keeps the probe's log lines out of the window under test.
    static bool icmpWorks()
    {
        TFormMain probe(loopbackSettings());
        return probe.PingHost(QStringLiteral("127.0.0.1"), QStringLiteral("probe"), 80, 2000);
    }

private Q_SLOTS:
    void initTestCase() { QDir::setCurrent(m_dir.path()); }

    // Each row names in `change` the one thing wholeRun() breaks, with an empty string for
    // nothing, and in reportStatus the Status value the posted report must carry.
    void wholeRun_data()
    {
        QTest::addColumn<int>("findFrom"); // the POP3 connection that first holds the message
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("reportStatus");

        QTest::newRow("found at once")
            << 1 << QString() << successfulRun({ QStringLiteral("Pokus #1 ... OK") })
            << QStringLiteral("true");
        QTest::newRow("found at the third attempt")
            << 3 << QString()
            << successfulRun({ QStringLiteral("Pokus #1 ... Nenalezen"),
                   QStringLiteral("Pokus #2 ... Nenalezen"), QStringLiteral("Pokus #3 ... OK") })
            << QStringLiteral("true");

        // 99 lies beyond the three attempts, so the message never turns up. Only the last attempt
        // adds "- chyba", and the report is still sent.
        QStringList never = successfulRun({ QStringLiteral("Pokus #1 ... Nenalezen"),
            QStringLiteral("Pokus #2 ... Nenalezen"), QStringLiteral("Pokus #3 ... Nenalezen - chyba") });
        never.last() = QStringLiteral("Celkový status: Chyba");
        QTest::newRow("never found") << 99 << QString() << never << QStringLiteral("false");

        QStringList dns = successfulRun({ QStringLiteral("Pokus #1 ... OK") });
        dns[0] = QStringLiteral("DNS test ... Chyba");
        // The hint goes in right below the DNS line and moves everything after it down by one,
        // which is why the ping line is patched at index 2 and not at 1.
        dns.insert(1,
            QStringLiteral(
                "//////// Prosím ověřte si, zda Vám funguje připojení k internetu a akci opakujte."));
        dns[2] = QStringLiteral("Ping ... Chyba"); // the unresolvable name is an echo target as well
        dns.last() = QStringLiteral("Celkový status: Chyba");
        QTest::newRow("second name does not resolve")
            << 1 << QStringLiteral("dns") << dns << QStringLiteral("false");

        // Only the ping line changes. The final status and the reported one both stay good, so a
        // failed echo alone must not turn the verdict.
        QStringList echo = successfulRun({ QStringLiteral("Pokus #1 ... OK") });
        echo[1] = QStringLiteral("Ping ... Chyba");
        QTest::newRow("an echo fails, the verdict stays OK")
            << 1 << QStringLiteral("echo") << echo << QStringLiteral("true");

        QStringList tcp = successfulRun({ QStringLiteral("Pokus #1 ... OK") });
        tcp[2] = QStringLiteral("Telnet test ... Chyba");
        // Index 3 is directly below the telnet line at 2; the send line moves to 4. The run
        // carries on with sending and searching even though the verdict is already lost.
        tcp.insert(
            3, QStringLiteral("//////// Váš provider pravděpodobně blokuje připojení na náš smtp server."));
        tcp.last() = QStringLiteral("Celkový status: Chyba");
        QTest::newRow("no TCP connection") << 1 << QStringLiteral("tcp") << tcp << QStringLiteral("false");

        // Written out in full, because a refused send drops the search heading and all attempts,
        // while the report still goes out.
        const QStringList send { QStringLiteral("DNS test ... OK"), QStringLiteral("Ping ... OK"),
            QStringLiteral("Telnet test ... OK"), QStringLiteral("Odeslání mailu ... Chyba"),
            QStringLiteral("Odesílám report na server ... Report přijat"), QString(), QString(),
            QStringLiteral("Celkový status: Chyba") };
        QTest::newRow("send refused, no search")
            << 1 << QStringLiteral("send") << send << QStringLiteral("false");
    }

    void wholeRun()
    {
        QFETCH(int, findFrom);
        QFETCH(QString, change);
        if (!icmpWorks())
            QSKIP("ICMP echo is not allowed for this user (needs root, cap_net_raw or ping sockets)");

        // The options are handed to the constructor, so they have to be complete before the
        // service is created.
        LoopbackMailService::Options options;
        options.findFromPop3Connection = findFrom;
        options.refuseRecipient = change == QLatin1String("send");
        LoopbackMailService service(options);
        TSettings settings = settingsFor(service);
        if (change == QLatin1String("dns"))
            settings.ToolsHost = kNoSuchHost;
        // This name is an echo target but not part of the DNS test: the row expects "DNS test ...
        // OK" beside the failed ping. ToolsHost above affects both lines.
        if (change == QLatin1String("echo"))
            settings.RouterAddress2 = kNoSuchHost;
        if (change == QLatin1String("tcp"))
            settings.TelnetPort = closedLoopbackPort();

        TFormMain w(settings);
        prepare(w);
        // The exact comparison below fails if this line survives, so a run has to clear the short
        // log when it starts.
        w.AddShortLine(QStringLiteral("a line of the previous run"));
        button(w, "btnTest")->click();

        QTEST(shortLog(w)->lines(), "expected");
        QVERIFY(button(w, "btnTest")->isVisible());
        QVERIFY(!w.isRunning());

        // A report was posted whatever the verdict, with the verdict as its status.
        const QList<QByteArray> reports = service.reportBodies();
        QCOMPARE(reports.size(), 1);
        QFETCH(QString, reportStatus);
        QVERIFY(reports.at(0).contains(QByteArray("Status=\"" + reportStatus.toLatin1() + '"')));
        for (const QByteArray& body : reports)
            QVERIFY(!holdsTestPassword(QString::fromUtf8(body)));
    }

    // Runs the test twice, each time in a new form but against the same service, and reads the
    // block that follows the "Info" line of the full log. The two identities must differ, so the
    // ID is made anew for a run and does not come from the settings.
    void infoBlock()
    {
        if (!icmpWorks())
            QSKIP("ICMP echo is not allowed for this user");
        LoopbackMailService service;
        const TSettings settings = settingsFor(service);
        QStringList ids;
        for (int run = 0; run < 2; ++run) {
            TFormMain w(settings);
            prepare(w);
            button(w, "btnTest")->click();

            const QStringList full = fullLog(w)->lines();
            const qsizetype info = full.indexOf(QStringLiteral("Info"));
            // More than 0 covers two cases: -1 for a missing line, and 0, which would leave no
            // line before it for the next check.
            QVERIFY(info > 0);
            QVERIFY(full.at(info - 1).startsWith(QStringLiteral("Ping")));
            // Six characters are cut off: two spaces, "ID:" and one space. The comparison that
            // follows rebuilds the line, so a different prefix is still noticed.
            const QString id = full.at(info + 1).mid(6);
            QCOMPARE(full.at(info + 1), QStringLiteral("  ID: ") + id);
            // \A and \z tie the pattern to the whole string; unlike $, \z does not let a trailing
            // line break pass.
            QVERIFY(QRegularExpression(
                QStringLiteral("\\A\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}\\z"))
                        .match(id)
                        .hasMatch());
            QCOMPARE(full.at(info + 2), QStringLiteral("  From: sender@mail.example.test"));
            QCOMPARE(
                full.at(info + 3), QStringLiteral("  Server: 127.0.0.1, port: %1").arg(settings.SmtpPort));
            QCOMPARE(full.at(info + 4), QStringLiteral("  UserName: test@mail.example.test"));
            QCOMPARE(full.at(info + 5), QStringLiteral("  Recipient: test@mail.example.test"));
            // The empty last line of the block took the search's verdict.
            QCOMPARE(full.at(info + 6), QStringLiteral("found"));
            QVERIFY(!holdsTestPassword(fullLog(w)->wholeText()));
            ids << id;

            // The identity is the one the test message carried.
            QVERIFY(service.received().constLast().contains(
                QString(QStringLiteral("Test message ID: ") + id).toLatin1()));
        }
        QVERIFY(ids.at(0) != ids.at(1));
        // Both runs found their message, and a found message is deleted from the mailbox, so
        // nothing is left.
        QVERIFY(service.messages().isEmpty());
    }

    // Presses Escape 300 ms after the start, inside a first wait of 1500 ms. The start button has
    // to come back at that moment, but the run itself ends only after the wait and one more POP3
    // connection, and the click returns after that.
    void cancelDuringFirstWait()
    {
        if (!icmpWorks())
            QSKIP("ICMP echo is not allowed for this user");
        LoopbackMailService service;
        TFormMain w(settingsFor(service));
        prepare(w);
        w.searchWaits = { 1500, 0, 0 };
        qint64 waitStarted = 0;
        // The first call marks the beginning of the wait, with 0 meaning not yet set. The full
        // 64-bit time is kept in waitStarted for comparison with the service's connect times; the
        // form receives only the low 32 bits.
        w.tickCount = [&] {
            const qint64 now = QDeadlineTimer::current().deadline();
            if (!waitStarted)
                waitStarted = now;
            return quint32(now);
        };
        bool btnTestShownAtOnce = false;
        QTimer::singleShot(300, &w, [&] {
            QTest::keyClick(w.findChild<QLineEdit*>(QStringLiteral("txtMail")), Qt::Key_Escape);
            btnTestShownAtOnce = button(w, "btnTest")->isVisible();
        });
        button(w, "btnTest")->click();

        QVERIFY(btnTestShownAtOnce);
        const QStringList lines = shortLog(w)->lines();
        // The attempt line stays without a result, because the cancel message comes in as a new
        // line after it.
        QCOMPARE(lines.mid(lines.size() - 3),
            (QStringList { QStringLiteral("Hledání mailu na serveru ... "), QStringLiteral("Pokus #1 ... "),
                QStringLiteral("Akce zrušena uživatelem") }));
        // The wait ran its length, then its search attempt still connected; nothing after it.
        const QList<qint64> pop3 = service.pop3ConnectTimes();
        QCOMPARE(pop3.size(), 1);
        QVERIFY(pop3.at(0) - waitStarted >= 1500);
        QVERIFY(service.reportBodies().isEmpty());
        QCOMPARE(service.messages().size(), 1); // the cancelled scan deleted nothing
        QVERIFY(button(w, "btnTest")->isVisible());
        QVERIFY(!w.isRunning());
    }

    // Escape with no run in progress still writes the cancel line and sets Cancelled. The next run
    // has to clear that flag, or it would stop at its first cancel test.
    void escapeWithoutRun()
    {
        LoopbackMailService service;
        TFormMain w(settingsFor(service));
        prepare(w);
        QTest::keyClick(&w, Qt::Key_Escape);
        QCOMPARE(shortLog(w)->lines(), QStringList { QStringLiteral("Akce zrušena uživatelem") });
        QVERIFY(w.Cancelled);
        QVERIFY(button(w, "btnTest")->isVisible());
        // A plain return instead of QSKIP, so the checks already made count as a pass where ICMP
        // is not allowed.
        if (!icmpWorks())
            return;
        // The flag does not reach into the next run.
        button(w, "btnTest")->click();
        QCOMPARE(shortLog(w)->lines().constLast(), QStringLiteral("Celkový status: OK"));
    }

    void refusedAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("empty") << QString();
        QTest::newRow("blank") << QStringLiteral("user @example.cz");
        QTest::newRow("czech letter") << QStringLiteral("jiří@example.cz");
        QTest::newRow("no domain dot") << QStringLiteral("user@example");
        // In a regular expression, $ also matches before a final line break, so a check anchored
        // that way would accept this address.
        QTest::newRow("line break at the end") << QStringLiteral("user@example.cz\n");
    }

    void refusedAddress()
    {
        QFETCH(QString, address);
        LoopbackMailService service;
        TFormMain w(settingsFor(service));
        prepare(w, address);
        w.AddShortLine(QStringLiteral("kept"));
        w.AddFullLine(QStringLiteral("kept too"));

        // The click does not return until the message box is answered, so the answer has to be
        // arranged first.
        ModalDriver modal;
        modal.answerMessageBox(QMessageBox::Ok);
        bool hiddenDuringBox = false;
        // A zero timer needs a running event loop, and the first one after this line is that of
        // the box. It therefore sees the button as it is while the box is open.
        QTimer::singleShot(0, &w, [&] { hiddenDuringBox = !button(w, "btnTest")->isVisible(); });
        button(w, "btnTest")->click();

        QCOMPARE(modal.seen.size(), 1);
        QCOMPARE(modal.seen.at(0).text,
            QStringLiteral("Prosím vyplňte vaší emailovou adresu pro pozdější dohledání reportu."));
        QCOMPARE(modal.seen.at(0).title, QStringLiteral("Chyba"));
        QCOMPARE(modal.seen.at(0).icon, QMessageBox::Warning);
        QCOMPARE(modal.seen.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(hiddenDuringBox);
        QVERIFY(button(w, "btnTest")->isVisible());
        // A refused address stops the run before it touches anything: both logs keep their old
        // lines and the service sees no connection, mail or report.
        QCOMPARE(shortLog(w)->lines(), QStringList { QStringLiteral("kept") });
        QCOMPARE(fullLog(w)->lines(), QStringList { QStringLiteral("kept too") });
        QCOMPARE(service.tcpConnections(), 0);
        QVERIFY(service.received().isEmpty());
        QVERIFY(service.reportBodies().isEmpty());
    }

    void waitLastsItsLength_data()
    {
        QTest::addColumn<quint32>("startTick");
        QTest::newRow("ordinary uptime") << quint32(123456);
        // The start is 256 ticks short of the wrap, so the counter passes zero during the wait of
        // 600 ms and reads 344 at its end. Unsigned subtraction still gives 344 - 0xFFFFFF00 =
        // 600; comparing against a precomputed end tick would stop the wait too early.
        QTest::newRow("counter wraps during the wait") << quint32(0xFFFFFF00u);
    }

    void waitLastsItsLength()
    {
        QFETCH(quint32, startTick);
        TFormMain w(loopbackSettings());
        QElapsedTimer clock;
        clock.start();
        w.tickCount = [&] { return startTick + quint32(clock.elapsed()); };
        bool dispatched = false;
        // Fires 100 ms into the wait, and only if the wait keeps dispatching events instead of
        // sleeping.
        QTimer::singleShot(100, &w, [&] { dispatched = true; });
        w.WaitProcessingMessages(600);
        QVERIFY(clock.elapsed() >= 600);
        QVERIFY(dispatched);
    }

    void zeroWaitStillDispatches_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -5;
    }

    void zeroWaitStillDispatches()
    {
        QFETCH(int, length);
        TFormMain w(loopbackSettings());
        bool dispatched = false;
        // Queued, so it runs only when events are processed. A wait of zero or less must do that
        // once before it returns.
        QMetaObject::invokeMethod(
            &w, [&] { dispatched = true; }, Qt::QueuedConnection);
        w.WaitProcessingMessages(length);
        QVERIFY(dispatched);
    }

    // The first run is cancelled at 200 ms but stays in its wait of 1000 ms. At 400 ms the second
    // run starts from a timer inside that wait and finishes there, nested in the first. Only then
    // does the first wait go on, and its run must still end as cancelled although a newer run has
    // started since.
    void secondStartDuringCancelledRun()
    {
        if (!icmpWorks())
            QSKIP("ICMP echo is not allowed for this user");
        LoopbackMailService service;
        TFormMain w(settingsFor(service));
        prepare(w);
        w.searchWaits = { 1000, 0, 0 };
        QTimer::singleShot(200, &w, [&] { button(w, "btnCancel")->click(); });
        QTimer::singleShot(400, &w, [&] {
            // Visible again after the cancel, so the user can start anew.
            QVERIFY(button(w, "btnTest")->isVisible());
            w.searchWaits = { 0, 0, 0 };
            button(w, "btnTest")->click();
        });
        button(w, "btnTest")->click();

        // Only the second run's lines: the first left at its cancel test and wrote nothing after it.
        QCOMPARE(shortLog(w)->lines(), successfulRun({ QStringLiteral("Pokus #1 ... OK") }));
        QCOMPARE(service.reportBodies().size(), 1);
        QVERIFY(!w.isRunning());
    }

    void closeDuringRun()
    {
        if (!icmpWorks())
            QSKIP("ICMP echo is not allowed for this user");
        // A directory of its own, so the data file read below cannot come from an earlier test.
        QTemporaryDir dir;
        QDir::setCurrent(dir.path());
        LoopbackMailService service;
        TFormMain w(settingsFor(service));
        prepare(w);
        w.searchWaits = { 800, 0, 0 };
        QByteArray writtenAtClose;
        bool visibleAfterClose = false;
        QTimer::singleShot(200, &w, [&] {
            w.close();
            // Read inside the timer, straight after close(), which shows that the file is written
            // at the close and not when the run ends.
            QFile f(dir.filePath(QStringLiteral("Postwarden.dat")));
            if (f.open(QIODevice::ReadOnly))
                writtenAtClose = f.readAll();
            visibleAfterClose = w.isVisible();
        });
        button(w, "btnTest")->click();

        QCOMPARE(writtenAtClose, QByteArray("user@example.cz\r\n"));
        QVERIFY(visibleAfterClose);
        QCOMPARE(shortLog(w)->lines().constLast(), QStringLiteral("Celkový status: OK"));
        QVERIFY(!w.isVisible()); // gone once the run returned
        // The temporary directory is removed when this function returns, so the later tests need
        // an existing current directory again.
        QDir::setCurrent(m_dir.path());
    }

    void exceptionLeavingTheRun()
    {
        if (!icmpWorks())
            QSKIP("ICMP echo is not allowed for this user");
        LoopbackMailService service;
        TFormMain w(settingsFor(service));
        prepare(w);
        // Nothing of ours lets an exception out of a step; the clock of the first wait stands in.
        w.tickCount = []() -> quint32 { throw std::runtime_error("clock gone"); };
        ModalDriver modal;
        modal.answerMessageBox(QMessageBox::Ok);
        button(w, "btnTest")->click();

        QCOMPARE(modal.seen.size(), 1);
        QCOMPARE(modal.seen.at(0).title, QStringLiteral("Chyba"));
        QCOMPARE(modal.seen.at(0).text, QStringLiteral("std::runtime_error: clock gone"));
        // The run ended there, like a cancel: no report, no status, and the start button still hidden
        // until the cancel button shows it.
        QCOMPARE(shortLog(w)->lines().constLast(), QStringLiteral("Pokus #1 ... "));
        QVERIFY(service.reportBodies().isEmpty());
        QVERIFY(!w.isRunning());
        QVERIFY(!button(w, "btnTest")->isVisible());
        button(w, "btnCancel")->click();
        QVERIFY(button(w, "btnTest")->isVisible());
    }

    // The one run here with the default waits, so it takes at least 25 seconds. It does not call
    // prepare(), which would set them to zero.
    void searchWaitsRealLengths()
    {
        if (!icmpWorks())
            QSKIP("ICMP echo is not allowed for this user");
        LoopbackMailService::Options options;
        options.findFromPop3Connection = 3;
        LoopbackMailService service(options);
        TFormMain w(settingsFor(service));
        w.findChild<QLineEdit*>(QStringLiteral("txtMail"))->setText(QStringLiteral("user@example.cz"));
        w.show();
        QCOMPARE(w.searchWaits, (std::array<int, 3> { 5000, 5000, 15000 }));
        qint64 firstWaitBegan = 0;
        w.tickCount = [&] {
            const qint64 now = QDeadlineTimer::current().deadline();
            if (!firstWaitBegan)
                firstWaitBegan = now;
            return quint32(now);
        };
        button(w, "btnTest")->click();

        const QList<qint64> pop3 = service.pop3ConnectTimes();
        QCOMPARE(pop3.size(), 3);
        // The third connection follows all three waits, 5000 + 5000 + 15000 = 25000 ms after the
        // first began. There is only a lower bound, since the connections themselves take time as
        // well.
        QVERIFY2(
            pop3.at(2) - firstWaitBegan >= 25000, qPrintable(QString::number(pop3.at(2) - firstWaitBegan)));
        QCOMPARE(shortLog(w)->lines().constLast(), QStringLiteral("Celkový status: OK"));
    }
};

QTEST_MAIN(TstTestRun)
#include "tst_testrun.moc"
