#include "MainForm/TFormMain.h"
#include "MainForm/TSynMemo.h"
#include "ModalDriver.h"
#include "StandIns.h"
#include "TestSettings.h"
#include "platform/MailMessage.h"

#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTime>
#include <QtTest>

namespace {

const QString kAddress = QStringLiteral("jan.novak@example.cz");
const QString kOtherPassword = QStringLiteral("the-mailbox-has-another-password");
const QString kReportLine = QStringLiteral("Odesílám report na server ... ");
const QString kSendingLine = QStringLiteral("Sending report ... ");
const QString kSaved = QStringLiteral("@saved@"); // stands for the quoted name of the saved file
// Short bounds, so that a failing stage fails fast; Dovecot answers a refused log-in at once.
constexpr int kLimitMs = 3000;

// Ties a settings member to the description logged with it. The pointer to member is applied to
// the settings of the current run, so the table needs no host names of its own.
struct EchoTarget
{
    QString TSettings::*host;
    const char* description;
};

const EchoTarget kEchoes[] = {
    { &TSettings::ResolverAddress, "Google DNS server" },
    { &TSettings::SearchHost, "Google vyhledávač" },
    { &TSettings::ToolsHost, "Server pro zaslání reportu" },
    { &TSettings::RouterAddress1, "Dornvale router" },
    { &TSettings::RouterAddress2, "Ventaloft router" },
};

// Everything the program writes through Qt's logging, to be searched for the password.
QStringList g_output;
// The handler that was in force before the test. recordOutput passes messages on to it, and
// cleanupTestCase puts it back.
QtMessageHandler g_previousHandler = nullptr;

void recordOutput(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    g_output << text;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

quint16 closedPort()
{
    // Listening without a port number lets the system pick a free port, so the number returned is
    // one that was just available.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort(); // closed again when the probe goes
}

QString escaped(const QString& text)
{
    // The expected lines of the full log are patterns. Unescaped, the dots in "Sending report ...
    // " would match any character.
    return QRegularExpression::escape(text);
}

QByteArray crlfText(const QStringList& lines)
{
    QByteArray text;
    // The last line gets its line end too: the lines "a" and "" become "a", CR LF, CR LF, and an
    // empty list gives no bytes.
    for (const QString& line : lines)
        text += line.toUtf8() + "\r\n";
    return text;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing file yields empty bytes, which parseRequest then turns down with ok false.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A request document as the program writes it, for posting and saving alike.
QByteArray requestDocument(const QByteArray& mail, const QByteArray& status, const QByteArray& fullLog,
    const QByteArray& checkTime, const QByteArray& simpleLog)
{
    // Mail and logs are stored as Base64, which has no quotes or angle brackets, so they can stand
    // in attributes without escaping. Status and time go in as plain text.
    return "<?xml version=\"1.0\"?>\r\n"
           "<XmlRequest>\r\n"
           "  <Command Id=\"SendInfo\"/>\r\n"
           "  <Data Mail=\""
        + mail.toBase64() + "\" Status=\"" + status + "\" FullLog=\"" + fullLog.toBase64() + "\" CheckTime=\""
        + checkTime + "\" SimpleLog=\"" + simpleLog.toBase64() + "\"/>\r\n</XmlRequest>\r\n";
}

struct Request
{
    QByteArray mail;
    QByteArray status;
    QByteArray fullLog;
    QByteArray checkTime;
    QByteArray simpleLog;
    bool ok = false;
};

// The five values of a request document in the program's form; ok is false for any other form.
Request parseRequest(const QByteArray& body)
{
    // The anchors \A and \z tie the pattern to the whole body, so one byte more or less, or a bare
    // LF for CR LF, makes the match fail.
    static const QRegularExpression form(QStringLiteral(
        "\\A<\\?xml version=\"1\\.0\"\\?>\r\n<XmlRequest>\r\n  <Command Id=\"SendInfo\"/>\r\n"
        "  <Data Mail=\"([A-Za-z0-9+/=]*)\" Status=\"(true|false)\" FullLog=\"([A-Za-z0-9+/=]*)\""
        " CheckTime=\"([0-9:]*)\" SimpleLog=\"([A-Za-z0-9+/=]*)\"/>\r\n</XmlRequest>\r\n\\z"));
    const QRegularExpressionMatch m = form.match(QString::fromUtf8(body));
    Request r;
    if (!m.hasMatch())
        return r;
    // Undoes the Base64 of one captured value; status and time are taken as they stand.
    const auto decoded = [&](int n) { return QByteArray::fromBase64(m.captured(n).toLatin1()); };
    r.mail = decoded(1);
    r.status = m.captured(2).toLatin1();
    r.fullLog = decoded(3);
    r.checkTime = m.captured(4).toLatin1();
    r.simpleLog = decoded(5);
    r.ok = true;
    return r;
}

// The seconds of the day that H:M:S names, or -1 when it does not have that form.
int secondsOfDay(const QByteArray& checkTime, bool padded)
{
    // Leading zeros are refused here: "9:5:7" matches, while "9:05:7" fails because a 0 may not be
    // followed by another digit.
    static const QRegularExpression unpadded(
        QStringLiteral("\\A(1?[0-9]|2[0-3]):([1-5]?[0-9]):([1-5]?[0-9])\\z"));
    // The saved file has two digits in each place, so "09:05:07" matches and "9:5:7" does not.
    static const QRegularExpression twoDigits(
        QStringLiteral("\\A([01][0-9]|2[0-3]):([0-5][0-9]):([0-5][0-9])\\z"));
    const QRegularExpressionMatch m = (padded ? twoDigits : unpadded).match(QString::fromLatin1(checkTime));
    if (!m.hasMatch())
        return -1;
    // For example 9:05:07 gives 32400 + 300 + 7 = 32707.
    return m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt();
}

// The time of a record lies between the click and the end of the run (unless midnight fell between).
bool timeWithin(int seconds, const QTime& from, const QTime& to)
{
    // The click time is cut to whole seconds because the record has no fraction. With a click at
    // 10:00:00.900, a record of 10:00:00 still counts as inside.
    const int a = from.msecsSinceStartOfDay() / 1000;
    const int b = to.msecsSinceStartOfDay() / 1000;
    return b < a || (a <= seconds && seconds <= b);
}

bool icmpWorks()
{
    // A window of its own makes the trial echo, so nothing this writes can stand in the logs that
    // run compares.
    TFormMain probe(loopbackSettings());
    return probe.PingHost(QStringLiteral("127.0.0.1"), QStringLiteral("probe"), 80, 2000);
}

} // namespace

class TstEndToEnd : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home; // the current directory: the window's data file goes here
    QList<QByteArray> m_seedMessages; // in the mailbox before the run

    // Neither the password nor its Base64 form may stand in these bytes.
    static bool holdsPassword(const QByteArray& bytes)
    {
        const QByteArray password = kTestPassword.toUtf8();
        return bytes.contains(password) || bytes.contains(password.toBase64());
    }

    static void verifyNoPasswordInFiles(const QString& dir)
    {
        // Regular files only: Dovecot keeps FIFOs and sockets in its base directory.
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
            QVERIFY2(!holdsPassword(f.readAll()), qPrintable(path));
        }
    }

private Q_SLOTS:
    // Runs before the first row. The current directory has to change before a window exists,
    // because the window's data file goes there.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QDir::setCurrent(m_home.path());
        g_previousHandler = qInstallMessageHandler(recordOutput);
    }

    void cleanupTestCase()
    {
        // Taken out before the loop, so that no further message can be appended to g_output while
        // it is being read.
        qInstallMessageHandler(g_previousHandler);
        for (const QString& line : std::as_const(g_output))
            QVERIFY2(!holdsPassword(line.toUtf8()), "the password reached the program's output");
        verifyNoPasswordInFiles(m_home.path());
    }

    static void addRunColumns()
    {
        QTest::addColumn<bool>("authLogin");
        QTest::addColumn<bool>("refuseUnauthenticated");
        QTest::addColumn<bool>("otherPassword"); // the mailbox's password is not the one configured
        QTest::addColumn<int>("reportStatus");
        QTest::addColumn<bool>("smtpClosed");
        QTest::addColumn<QStringList>("expected"); // the short log
        // What the TCP stage appends to the last echo line, as a pattern.
        QTest::addColumn<QString>("telnetText");
        // The full log from the last line of the "Info" block to its end, a pattern a line.
        QTest::addColumn<QStringList>("fullTail");
        QTest::addColumn<int>("leftInMailbox"); // besides the seeded messages
    }

    void run_data()
    {
        addRunColumns();

        const QString dns = QStringLiteral("DNS test ... OK");
        const QString ping = QStringLiteral("Ping ... OK");
        const QString telnet = QStringLiteral("Telnet test ... OK");
        const QString sent = QStringLiteral("Odeslání mailu ... OK");
        const QString search = QStringLiteral("Hledání mailu na serveru ... ");
        const QString accepted = kReportLine + QStringLiteral("Report přijat");
        const QString ok = QStringLiteral("Celkový status: OK");
        const QString failed = QStringLiteral("Celkový status: Chyba");
        const QString peer = QStringLiteral("127\\.0\\.0\\.1:\\d+");
        const QString answered = escaped(kSendingLine + QStringLiteral("response: Report přijat"));

        QTest::newRow("everything works")
            << true << false << false << 200 << false
            << QStringList { dns, ping, telnet, sent, search, QStringLiteral("Pokus #1 ... OK"), accepted,
                   QString(), QString(), ok }
            << QString() << QStringList { QStringLiteral("found"), answered } << 0;

        // The mail server's port 25 is closed: the TCP stage and the send fail.
        QTest::newRow("SMTP port closed")
            << true << false << false << 200 << true
            << QStringList { dns, ping, QStringLiteral("Telnet test ... Chyba"),
                   QStringLiteral(
                       "//////// Váš provider pravděpodobně blokuje připojení na náš smtp server."),
                   QStringLiteral("Odeslání mailu ... Chyba"), accepted, QString(), QString(), failed }
            << QStringLiteral("ESocketError: .*Connection refused")
            << QStringList { QString(),
                   QStringLiteral("ESocketError: cannot connect to %1: .*refused.*").arg(peer), answered }
            << 0;

        QTest::newRow("no AUTH offered, the server refuses the sender")
            << false << true << false << 200 << false
            << QStringList { dns, ping, telnet, QStringLiteral("Odeslání mailu ... Chyba"), accepted,
                   QString(), QString(), failed }
            << QString()
            << QStringList { QStringLiteral(
                                 "ESmtpReplyError: %1 answered the sender <sender@mail\\.example\\.test> "
                                 "with 530.*")
                                 .arg(peer),
                   answered }
            << 0;

        // The SMTP server takes the message without a log-in; only POP3 checks the password. Dovecot
        // holds back the answer to a log-in from an address that has just failed one, so a later
        // attempt may run out of its bound instead.
        const QString refused
            = QStringLiteral("EPop3ReplyError: %1 answered the password with -ERR.*?not found").arg(peer);
        const QString heldBack
            = QStringLiteral("ETimeoutError: no reply from %1 within %2 msnot found").arg(peer).arg(kLimitMs);
        QTest::newRow("POP3 refuses the log-in")
            << false << false << true << 200 << false
            << QStringList { dns, ping, telnet, sent, search, QStringLiteral("Pokus #1 ... Nenalezen"),
                   QStringLiteral("Pokus #2 ... Nenalezen"), QStringLiteral("Pokus #3 ... Nenalezen - chyba"),
                   accepted, QString(), QString(), failed }
            << QString() << QStringList { QStringLiteral("%1(?:%1|%2){2}").arg(refused, heldBack), answered }
            << 1;

        QTest::newRow("report service answers 500, the report is saved")
            << true << false << false << 500 << false
            << QStringList { dns, ping, telnet, sent, search, QStringLiteral("Pokus #1 ... OK"),
                   kReportLine + QStringLiteral("Chyba"), QStringLiteral("Report byl uložen do souboru"),
                   kSaved, QString(), QString(), ok }
            << QString()
            << QStringList { QStringLiteral("found"), escaped(kSendingLine),
                   QStringLiteral("EIdHTTPProtocolException: HTTP/1\\.[01] 500 .*") }
            << 0;
    }

    // Spam with a raw ISO-2022-JP subject, a bare CR, NUL and DEL waits in front of the test message.
    void oddMessageInFront_data()
    {
        addRunColumns();
        QTest::newRow("odd message in front")
            << true << false << false << 200 << false
            << QStringList { QStringLiteral("DNS test ... OK"), QStringLiteral("Ping ... OK"),
                   QStringLiteral("Telnet test ... OK"), QStringLiteral("Odeslání mailu ... OK"),
                   QStringLiteral("Hledání mailu na serveru ... "), QStringLiteral("Pokus #1 ... OK"),
                   kReportLine + QStringLiteral("Report přijat"), QString(), QString(),
                   QStringLiteral("Celkový status: OK") }
            << QString()
            << QStringList { QStringLiteral("found"),
                   escaped(kSendingLine + QStringLiteral("response: Report přijat")) }
            << 0;
    }

    void oddMessageInFront()
    {
        m_seedMessages = { QByteArrayLiteral("Return-Path: <spam@example.test>\r\n"
                                             "Subject: \x1b$B$3$s$K$A$O\x1b(B sale\r\n"
                                             "X-Odd: a\rb\x00"
                                             "c\x7f\r\n"
                                             "From: spam@example.test\r\n\r\nbody\r\n") };
        const auto reset = qScopeGuard([this] { m_seedMessages.clear(); });
        run();
    }

    void run()
    {
        QFETCH(bool, authLogin);
        QFETCH(bool, refuseUnauthenticated);
        QFETCH(bool, otherPassword);
        QFETCH(int, reportStatus);
        QFETCH(bool, smtpClosed);
        QFETCH(QStringList, expected);
        QFETCH(QString, telnetText);
        QFETCH(QStringList, fullTail);
        QFETCH(int, leftInMailbox);

        if (!icmpWorks())
            QSKIP(
                "ICMP echo to 127.0.0.1 needs a raw socket: root, cap_net_raw or net.ipv4.ping_group_range");

        QTemporaryDir standInDir;
        QTemporaryDir saveDir;
        TSettings settings = loopbackSettings();
        StandIns standIns;
        StandIns::Options options;
        options.user = settings.TestUserName;
        options.password = otherPassword ? kOtherPassword : kTestPassword;
        options.smtpAuthLogin = authLogin;
        options.smtpRefuseUnauthenticated = refuseUnauthenticated;
        options.reportStatus = reportStatus;
        options.seedMessages = m_seedMessages;
        REQUIRE_STANDINS(standIns, standIns.start(standInDir.path(), options));

        settings.SmtpPort = smtpClosed ? closedPort() : standIns.smtpPort;
        settings.TelnetPort = settings.SmtpPort; // the TCP stage knocks at the mail server's SMTP port
        settings.Pop3Port = standIns.pop3Port;
        settings.ReportServiceUrl = standIns.reportUrl();
        settings.Limits = { kLimitMs, kLimitMs };

        const QString savedFile = saveDir.filePath(QStringLiteral("report.xml"));
        ModalDriver modal;
        if (reportStatus != 200) {
            modal.answerMessageBox(QMessageBox::Yes);
            modal.answerFileDialog(savedFile);
        }

        TFormMain w(settings);
        auto* shortLog = w.findChild<TSynMemo*>(QStringLiteral("smoShortLog"));
        auto* fullLog = w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"));
        auto* btnTest = w.findChild<QPushButton*>(QStringLiteral("btnTest"));
        w.findChild<QLineEdit*>(QStringLiteral("txtMail"))->setText(kAddress);
        w.searchWaits = { 0, 0, 0 };
        w.show();
        w.AddShortLine(QStringLiteral("a line of the previous run"));

        const QTime clickedAt = QTime::currentTime();
        btnTest->click();
        const QTime endedAt = QTime::currentTime();

        QVERIFY(btnTest->isVisible());
        QVERIFY(!w.isRunning());
        QCOMPARE(modal.pending(), 0);

        // The short log, line by line.
        expected.replaceInStrings(kSaved, u'"' + savedFile + u'"');
        const QStringList shortLines = shortLog->lines();
        QCOMPARE(shortLines, expected);

        // The full log: the two look-ups, the five echoes with their replies, the "Info" block, then
        // what the mail stages and the report stage wrote.
        const QStringList full = fullLog->lines();
        QVERIFY2(full.size() >= 19, qPrintable(full.join(u'\n')));
        QCOMPARE(full.at(0), QStringLiteral("Host ip:127.0.0.1"));
        QCOMPARE(full.at(1), QStringLiteral("Host ip:127.0.0.1"));
        for (int i = 0; i < 5; ++i) {
            const QString host = settings.*kEchoes[i].host;
            QCOMPARE(full.at(2 + 2 * i),
                QStringLiteral("Ping: %1[%2], port 80, timeout: 2000 ... ")
                    .arg(host, QString::fromUtf8(kEchoes[i].description)));
            const QRegularExpression reply(
                QStringLiteral("\\APing reply: \\(127\\.0\\.0\\.1\\) - \\d+bytes, \\d+ms, msg:.*, ttl:\\d+")
                + (i == 4 ? telnetText : QString()) + QStringLiteral("\\z"));
            QVERIFY2(reply.match(full.at(3 + 2 * i)).hasMatch(), qPrintable(full.at(3 + 2 * i)));
        }
        QCOMPARE(full.at(12), QStringLiteral("Info"));
        const QString testId = full.at(13).mid(6);
        QVERIFY2(
            QRegularExpression(QStringLiteral("\\A  ID: \\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}\\z"))
                .match(full.at(13))
                .hasMatch(),
            qPrintable(full.at(13)));
        QCOMPARE(full.mid(14, 4),
            (QStringList { QStringLiteral("  From: sender@mail.example.test"),
                QStringLiteral("  Server: 127.0.0.1, port: %1").arg(settings.SmtpPort),
                QStringLiteral("  UserName: test@mail.example.test"),
                QStringLiteral("  Recipient: test@mail.example.test") }));
        const QStringList tail = full.mid(18);
        QCOMPARE(tail.size(), fullTail.size());
        for (qsizetype i = 0; i < tail.size(); ++i) {
            const QRegularExpression line(QStringLiteral("\\A(?:") + fullTail.at(i) + QStringLiteral(")\\z"));
            QVERIFY2(line.match(tail.at(i)).hasMatch(), qPrintable(tail.at(i)));
        }

        // The mailbox: the run deleted its message, or left it where the search could not log in; it
        // left the seeded ones alone.
        QCOMPARE(standIns.messageCount(), m_seedMessages.size() + leftInMailbox);
        QCOMPARE(standIns.messages().mid(0, m_seedMessages.size()), m_seedMessages);
        for (const QByteArray& message : standIns.messages().mid(m_seedMessages.size()))
            QVERIFY(message.contains(QByteArray("Subject: Test message ID: " + testId.toLatin1() + "\r\n")));

        // The report as the service received it, byte for byte in its form.
        const QList<StandIns::Report> reports = standIns.reports();
        QCOMPARE(reports.size(), 1);
        const StandIns::Report& report = reports.at(0);
        const Request posted = parseRequest(report.body);
        QVERIFY2(posted.ok, report.body.constData());
        const bool overallOK = expected.constLast() == QStringLiteral("Celkový status: OK");
        QCOMPARE(posted.status, overallOK ? QByteArray("true") : QByteArray("false"));
        const int postedAt = secondsOfDay(posted.checkTime, false);
        QVERIFY2(postedAt >= 0, posted.checkTime.constData());
        QVERIFY2(timeWithin(postedAt, clickedAt, endedAt), posted.checkTime.constData());

        // Its logs end with the report stage's first lines; nothing after them.
        const auto firstStartingWith = [](const QStringList& lines, const QString& start) {
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (lines.at(i).startsWith(start))
                    return i;
            }
            return qsizetype(-1);
        };
        const qsizetype reportIndex = firstStartingWith(shortLines, kReportLine);
        QVERIFY(reportIndex > 0);
        QStringList postedShort = shortLines.mid(0, reportIndex);
        postedShort << kReportLine;
        const qsizetype sendingIndex = firstStartingWith(full, kSendingLine);
        QVERIFY(sendingIndex > 0);
        QStringList postedFull = full.mid(0, sendingIndex);
        postedFull << kSendingLine;
        QCOMPARE(posted.simpleLog, crlfText(postedShort));
        QCOMPARE(posted.fullLog, crlfText(postedFull));
        QCOMPARE(posted.mail, kAddress.toUtf8());
        QCOMPARE(report.simpleLog, posted.simpleLog);
        QCOMPARE(report.fullLog, posted.fullLog);
        QCOMPARE(report.mail, posted.mail);
        QCOMPARE(report.body,
            requestDocument(posted.mail, posted.status, posted.fullLog, posted.checkTime, posted.simpleLog));

        if (reportStatus != 200) {
            QCOMPARE(modal.seen.size(), 2);
            QCOMPARE(modal.seen.at(0).text, QStringLiteral("Přejete si uložit report do souboru?"));
            QCOMPARE(modal.seen.at(0).title, QStringLiteral("Otázka"));
            QVERIFY(modal.seen.at(1).isFileDialog);

            // The saved file: the same form, the time padded, the logs as they stood before the
            // save's own lines.
            const QByteArray saved = readFile(savedFile);
            const Request record = parseRequest(saved);
            QVERIFY2(record.ok, saved.constData());
            QCOMPARE(record.status, posted.status);
            const int savedAt = secondsOfDay(record.checkTime, true);
            QVERIFY2(savedAt >= 0, record.checkTime.constData());
            QVERIFY2(timeWithin(savedAt, clickedAt, endedAt), record.checkTime.constData());
            QCOMPARE(record.mail, kAddress.toUtf8());
            QCOMPARE(record.simpleLog, crlfText(shortLines.mid(0, reportIndex + 1)));
            QCOMPARE(record.fullLog, crlfText(full));
            QCOMPARE(saved,
                requestDocument(
                    record.mail, record.status, record.fullLog, record.checkTime, record.simpleLog));
            QVERIFY(!holdsPassword(saved));
        } else {
            QVERIFY(modal.seen.isEmpty());
            QVERIFY(!QFile::exists(savedFile));
        }

        // The password went to the mail server and nowhere else.
        QVERIFY(!holdsPassword(shortLog->wholeText().toUtf8()));
        QVERIFY(!holdsPassword(fullLog->wholeText().toUtf8()));
        QVERIFY(!holdsPassword(report.body));
        QVERIFY(!holdsPassword(report.simpleLog + report.fullLog + report.mail));
        standIns.stop();
        verifyNoPasswordInFiles(standInDir.path());
        verifyNoPasswordInFiles(saveDir.path());
    }

    // A prefix that needs more than one encoded word: the run finds its own message and deletes it alone.
    void longCzechPrefix()
    {
        QTemporaryDir standInDir;
        TSettings settings = loopbackSettings();
        settings.TestSubjectPrefix = QStringLiteral("čeština kůň číslo účtárna příliš: ");
        StandIns standIns;
        StandIns::Options options;
        options.user = settings.TestUserName;
        options.password = kTestPassword;
        REQUIRE_STANDINS(standIns, standIns.start(standInDir.path(), options));
        settings.SmtpPort = standIns.smtpPort;
        settings.TelnetPort = settings.SmtpPort;
        settings.Pop3Port = standIns.pop3Port;
        settings.ReportServiceUrl = standIns.reportUrl();
        settings.Limits = { kLimitMs, kLimitMs };

        // An earlier message with the same prefix waits in the mailbox and must stay there.
        const QString otherId = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
        TFormMain earlier(settings);
        QVERIFY(earlier.SendTestMail(otherId, settings.TestSender));
        QTRY_COMPARE_WITH_TIMEOUT(standIns.messageCount(), 1, 10000);

        TFormMain w(settings);
        w.findChild<QLineEdit*>(QStringLiteral("txtMail"))->setText(kAddress);
        w.searchWaits = { 0, 0, 0 };
        w.show();
        w.findChild<QPushButton*>(QStringLiteral("btnTest"))->click();

        const QStringList shortLines = w.findChild<TSynMemo*>(QStringLiteral("smoShortLog"))->lines();
        QVERIFY2(shortLines.contains(QStringLiteral("Pokus #1 ... OK")), qPrintable(shortLines.join(u'\n')));
        QCOMPARE(shortLines.constLast(), QStringLiteral("Celkový status: OK"));
        QCOMPARE(standIns.messageCount(), 1);
        QCOMPARE(MailMessage::decodeSubject(standIns.messages().at(0)), settings.TestSubjectPrefix + otherId);
    }
};

QTEST_MAIN(TstEndToEnd)
#include "tst_endtoend.moc"
