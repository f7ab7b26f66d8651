/*
 * Runs TFormMain::SendTestMail against a scripted SMTP server on the loopback address and compares
 * its return value, the form's two logs and the mail received. send_data() gives each row a
 * script, put together from small helpers that return pieces of an SMTP dialogue, and send() plays
 * it against a new form. The full log is first given "Info" and an empty line, since the place
 * where an error lands depends on how far the dialogue got. refusedConnection() covers a port with
 * no listener, and messageAsSent() looks into the message itself.
 */
#include "MainForm/TFormMain.h"
#include "MainForm/TSynMemo.h"
#include "platform/MailMessage.h"
#include "tests/support/ExpectedLines.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestSettings.h"

#include <QTcpServer>
#include <QtTest>

namespace {

// 38 characters with its braces, a length that messageAsSent() counts on when it checks the size
// of the subject.
const QString kTestId = QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}");

QString b64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString greeting()
{
    return QStringLiteral("S: 220 mail.example.test ESMTP\n");
}

// EHLO answered 250, with these extension lines.
QString ehlo(const QStringList& extensions)
{
    QString script = QStringLiteral("C: EHLO *\n");
    // In a multi-line reply each line but the last has a hyphen after the code. Extensions A and B
    // give "250-mail.example.test", "250-A" and "250 B"; with none, the host line is itself the
    // last and takes a blank.
    script += extensions.isEmpty() ? QStringLiteral("S: 250 mail.example.test\n")
                                   : QStringLiteral("S: 250-mail.example.test\n");
    for (int i = 0; i < extensions.size(); ++i)
        script += (i + 1 < extensions.size() ? QStringLiteral("S: 250-") : QStringLiteral("S: 250 "))
            + extensions.at(i) + QLatin1Char('\n');
    return script;
}

// Stops after the password line, so that a row can add the outcome it needs: 235, 535 or silence.
// Each 334 is answered by one line in Base64.
QString login()
{
    return QStringLiteral("C: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: ")
        + b64(QStringLiteral("test@mail.example.test")) + QStringLiteral("\nS: 334 UGFzc3dvcmQ6\nC: ")
        + b64(kTestPassword) + QLatin1Char('\n');
}

const QString kMail = QStringLiteral("C: MAIL FROM:<sender@mail.example.test>\n");
const QString kRcpt = QStringLiteral("C: RCPT TO:<test@mail.example.test>\n");
const QString kData = QStringLiteral("C: DATA\nS: 354 go ahead\nmessage\n");

// From MAIL FROM to the accepted message.
QString accepted()
{
    return kMail + QStringLiteral("S: 250 OK\n") + kRcpt + QStringLiteral("S: 250 OK\n") + kData
        + QStringLiteral("S: 250 2.0.0 queued\n");
}

} // namespace

class TstSendTestMail : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void send_data();
    void send();
    void refusedConnection();
    void messageAsSent();
};

void TstSendTestMail::send_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("userName");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("fullLog"); // after "Info" and the empty line that ends it

    const QString user = QStringLiteral("test@mail.example.test");
    // The port is known only once the server of a row exists, so the rows hold %PORT% and send()
    // has the number put in.
    const QString peer = QStringLiteral("127.0.0.1:%PORT%");
    // The rule for the expected logs: a failure in the connection, the greeting or EHLO and HELO
    // comes below the empty line, giving { unchanged, error }; a later failure takes the place of
    // the empty line, giving { error }. A success adds nothing.
    const QString unchanged; // the empty line stays the last one

    QTest::newRow("no AUTH offered") << greeting() + ehlo({ QStringLiteral("SIZE 10240000") }) + accepted()
                                     << user << true << QStringList { unchanged };
    QTest::newRow("LOGIN offered") << greeting()
            + ehlo({ QStringLiteral("SIZE 1000"), QStringLiteral("AUTH PLAIN LOGIN") }) + login()
            + QStringLiteral("S: 235 2.7.0 Authentication successful\n") + accepted()
                                   << user << true << QStringList { unchanged };
    // Neither PLAIN nor CRAM-MD5 is used: the client goes on to MAIL FROM without a log-in and
    // leaves it to the server to take or refuse the sender.
    QTest::newRow("other mechanisms only, sender taken")
        << greeting() + ehlo({ QStringLiteral("AUTH PLAIN CRAM-MD5") }) + accepted() << user << true
        << QStringList { unchanged };
    QTest::newRow("other mechanisms only, sender refused")
        << greeting() + ehlo({ QStringLiteral("AUTH PLAIN CRAM-MD5") }) + kMail
            + QStringLiteral("S: 530 5.7.0 Authentication required\n")
        << user << false
        << QStringList { QStringLiteral("ESmtpReplyError: ") + peer
               + QStringLiteral(" answered the sender <sender@mail.example.test> with 530 5.7.0 "
                                "Authentication required") };
    // No user name means no log-in, even though LOGIN is offered: the script has MAIL FROM
    // directly after EHLO.
    QTest::newRow("empty user name, LOGIN offered") << greeting() + ehlo({ QStringLiteral("AUTH LOGIN") })
            + accepted() << QString() << true << QStringList { unchanged };
    QTest::newRow("HELO after EHLO refused") << greeting()
            + QStringLiteral("C: EHLO *\nS: 502 5.5.1 not implemented\nC: HELO *\nS: 250 hello\n")
            + accepted() << user << true << QStringList { unchanged };
    // The text AUTH LOGIN stands in a refusal with code 500, so it must not count as an offered
    // extension. After HELO the client goes straight to MAIL FROM.
    QTest::newRow("HELO: no extensions, no log-in") << greeting()
            + QStringLiteral("C: EHLO *\nS: 500-AUTH LOGIN\nS: 500 what\nC: HELO *\nS: 250 hello\n")
            + accepted() << user << true << QStringList { unchanged };
    // 251 is a success code for RCPT TO just as 250 is, so the send must go on to DATA.
    QTest::newRow("recipient answered 251")
        << greeting() + ehlo({}) + kMail + QStringLiteral("S: 250 OK\n") + kRcpt
            + QStringLiteral("S: 251 User not local; will forward\n") + kData + QStringLiteral("S: 250 OK\n")
        << user << true << QStringList { unchanged };

    QTest::newRow("wrong greeting") << QStringLiteral("S: 554 5.3.2 no service\n") << user << false
                                    << QStringList { unchanged,
                                           QStringLiteral("ESmtpReplyError: ") + peer
                                               + QStringLiteral(
                                                   " answered the connection with 554 5.3.2 no service") };
    QTest::newRow("HELO refused") << greeting()
            + QStringLiteral("C: EHLO *\nS: 500 what\nC: HELO *\nS: 550 go away\n")
                                  << user << false
                                  << QStringList { unchanged,
                                         QStringLiteral("ESmtpReplyError: ") + peer
                                             + QStringLiteral(" answered HELO with 550 go away") };
    QTest::newRow("garbage greeting")
        << QStringLiteral("S: * OK IMAP4 ready\n") << user << false
        << QStringList { unchanged,
               QStringLiteral("EProtocolError: ") + peer
                   + QStringLiteral(" sent something that is not an SMTP reply") };
    QTest::newRow("log-in refused")
        << greeting() + ehlo({ QStringLiteral("AUTH LOGIN") }) + login()
            + QStringLiteral("S: 535 5.7.8 Authentication credentials invalid\n")
        << user << false
        << QStringList { QStringLiteral("ESmtpReplyError: ") + peer
               + QStringLiteral(" answered the log-in with 535 5.7.8 Authentication credentials invalid") };
    // The server sends back the password both plain and in Base64. Each must come out as *****, or
    // quoting the reply would put the password into the log.
    QTest::newRow("log-in refused, password echoed")
        << greeting() + ehlo({ QStringLiteral("AUTH LOGIN") }) + login() + QStringLiteral("S: 535 not ")
            + kTestPassword + QStringLiteral(" nor ") + b64(kTestPassword) + QLatin1Char('\n')
        << user << false
        << QStringList { QStringLiteral("ESmtpReplyError: ") + peer
               + QStringLiteral(" answered the log-in with 535 not ***** nor *****") };
    QTest::newRow("sender refused")
        << greeting() + ehlo({}) + kMail + QStringLiteral("S: 553 bad sender\n") << user << false
        << QStringList { QStringLiteral("ESmtpReplyError: ") + peer
               + QStringLiteral(" answered the sender <sender@mail.example.test> with 553 bad sender") };
    // Both lines of the reply end up in the error. The code is given once and the texts are joined
    // by a blank: "5.1.1 no such" and "5.1.1 user" give "550 5.1.1 no such 5.1.1 user".
    QTest::newRow("recipient refused")
        << greeting() + ehlo({}) + kMail + QStringLiteral("S: 250 OK\n") + kRcpt
            + QStringLiteral("S: 550-5.1.1 no such\nS: 550 5.1.1 user\n")
        << user << false
        << QStringList { QStringLiteral("ESmtpReplyError: ") + peer
               + QStringLiteral(
                   " answered the recipient <test@mail.example.test> with 550 5.1.1 no such 5.1.1 user") };
    QTest::newRow("DATA refused") << greeting() + ehlo({}) + kMail + QStringLiteral("S: 250 OK\n") + kRcpt
            + QStringLiteral("S: 250 OK\nC: DATA\nS: 554 no valid recipients\n")
                                  << user << false
                                  << QStringList { QStringLiteral("ESmtpReplyError: ") + peer
                                         + QStringLiteral(" answered DATA with 554 no valid recipients") };
    QTest::newRow("message refused") << greeting() + ehlo({}) + kMail + QStringLiteral("S: 250 OK\n") + kRcpt
            + QStringLiteral("S: 250 OK\n") + kData + QStringLiteral("S: 552 too big\n")
                                     << user << false
                                     << QStringList { QStringLiteral("ESmtpReplyError: ") + peer
                                            + QStringLiteral(" answered the message with 552 too big") };
    QTest::newRow("connection lost in the send")
        << greeting() + ehlo({}) + kMail + QStringLiteral("close\n") << user << false
        << QStringList { QStringLiteral("ESocketError: ") + peer + QStringLiteral(" closed the connection") };
    // EHLO gets its 250 here, so the failure counts as a later one and replaces the empty line.
    // Its text has no class name and no peer, unlike the other errors.
    QTest::newRow("not connected after the connect")
        << greeting() + QStringLiteral("C: EHLO *\nlast: 250 mail.example.test\n") << user << false
        << QStringList { QStringLiteral("connection error") };

    // The 400 ms are the second number of Limits in send(); change both together.
    const QString timeout
        = QStringLiteral("ETimeoutError: no reply from ") + peer + QStringLiteral(" within 400 ms");
    // From here on the server stops answering at one step after another. Each wait for a reply
    // must end by itself with the same timeout text; only its place in the log differs.
    QTest::newRow("silent: greeting")
        << QStringLiteral("silent\n") << user << false << QStringList { unchanged, timeout };
    QTest::newRow("silent: EHLO") << greeting() + QStringLiteral("C: EHLO *\nsilent\n") << user << false
                                  << QStringList { unchanged, timeout };
    QTest::newRow("silent: HELO") << greeting() + QStringLiteral("C: EHLO *\nS: 500 no\nC: HELO *\nsilent\n")
                                  << user << false << QStringList { unchanged, timeout };
    QTest::newRow("silent: AUTH") << greeting() + ehlo({ QStringLiteral("AUTH LOGIN") })
            + QStringLiteral("C: AUTH LOGIN\nsilent\n")
                                  << user << false << QStringList { timeout };
    QTest::newRow("silent: password")
        << greeting() + ehlo({ QStringLiteral("AUTH LOGIN") }) + login() + QStringLiteral("silent\n") << user
        << false << QStringList { timeout };
    QTest::newRow("silent: MAIL FROM") << greeting() + ehlo({}) + kMail + QStringLiteral("silent\n") << user
                                       << false << QStringList { timeout };
    QTest::newRow("silent: RCPT TO") << greeting() + ehlo({}) + kMail + QStringLiteral("S: 250 OK\n") + kRcpt
            + QStringLiteral("silent\n")
                                     << user << false << QStringList { timeout };
    QTest::newRow("silent: DATA") << greeting() + ehlo({}) + kMail + QStringLiteral("S: 250 OK\n") + kRcpt
            + QStringLiteral("S: 250 OK\nC: DATA\nsilent\n")
                                  << user << false << QStringList { timeout };
    QTest::newRow("silent: message") << greeting() + ehlo({}) + kMail + QStringLiteral("S: 250 OK\n") + kRcpt
            + QStringLiteral("S: 250 OK\n") + kData + QStringLiteral("silent\n")
                                     << user << false << QStringList { timeout };
}

void TstSendTestMail::send()
{
    QFETCH(QString, script);
    QFETCH(QString, userName);
    QFETCH(bool, result);
    QFETCH(QStringList, fullLog);

    ScriptedServer server(script);
    TSettings settings = loopbackSettings();
    // The form gets the settings when it is built, so the port and the user name must be set
    // before.
    settings.SmtpPort = server.port();
    settings.TestUserName = userName;
    // A short second limit keeps the silent rows quick.
    settings.Limits = { 2000, 400 };
    TFormMain w(settings);
    auto* shortLog = w.findChild<TSynMemo*>(QStringLiteral("smoShortLog"));
    auto* full = w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"));
    QVERIFY(shortLog && full);
    w.AddShortLine(QStringLiteral("Odeslání mailu ... "));
    w.AddFullLine(QStringLiteral("Info"));
    w.AddFullLine(QString());

    QCOMPARE(w.SendTestMail(kTestId, settings.TestSender), result);

    // Released on every path: the server has seen the client go, and no QUIT came (nothing after the
    // script's last line).
    QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
    // The short line stays as it was begun, on success and on failure alike: the outcome shows in
    // the return value and the full log.
    QCOMPARE(shortLog->lines(), QStringList { QStringLiteral("Odeslání mailu ... ") });
    const QStringList expected = QStringList { QStringLiteral("Info") } + fullLog;
    // The counts are compared first; QCOMPARE leaves the test when they differ, so at(i) cannot
    // run past the end.
    QCOMPARE(full->lineCount(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(lineMatches(portIn(expected.at(i), server.port()), full->lines().at(i)),
            qPrintable(full->lines().at(i)));
    for (const QString& log : { shortLog->wholeText(), full->wholeText() }) {
        QVERIFY(!holdsTestPassword(log));
    }
    if (result)
        QCOMPARE(server.messages().size(), 1);
}

void TstSendTestMail::refusedConnection()
{
    TSettings settings = loopbackSettings();
    settings.SmtpPort = closedLoopbackPort();
    TFormMain w(settings);
    auto* full = w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"));
    w.AddFullLine(QStringLiteral("Info"));
    w.AddFullLine(QString());

    QVERIFY(!w.SendTestMail(kTestId, settings.TestSender));
    // The connection itself failed, so "Info", the still empty line and the error below it make
    // three.
    QCOMPARE(full->lineCount(), 3);
    QCOMPARE(full->lines().at(1), QString());
    // Only the start is compared, since the reason after the last colon can vary with the system.
    QVERIFY2(full->lines().at(2).startsWith(
                 QStringLiteral("ESocketError: cannot connect to 127.0.0.1:%1: ").arg(settings.SmtpPort)),
        qPrintable(full->lines().at(2)));
}

void TstSendTestMail::messageAsSent()
{
    ScriptedServer server(greeting() + ehlo({}) + accepted());
    TSettings settings = loopbackSettings();
    settings.SmtpPort = server.port();
    settings.Limits = { 2000, 400 };
    TFormMain w(settings);
    w.AddFullLine(QString());

    QVERIFY(w.SendTestMail(kTestId, settings.TestSender));
    QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
    QCOMPARE(server.messages().size(), 1);
    const QByteArray message = server.messages().at(0);
    // The headers end at the first empty line; the + 4 keeps that CR LF CR LF in the part handed
    // on.
    const QString subject = MailMessage::decodeSubject(message.left(message.indexOf("\r\n\r\n") + 4));
    QCOMPARE(subject, QStringLiteral("Test message ID: ") + kTestId);
    // 17 characters of "Test message ID: " and 38 of the ID make 55, so no blank was lost or added
    // on the way through the header.
    QCOMPARE(subject.size(), 55);
    QVERIFY(message.contains("\r\nTo: test@mail.example.test\r\n"));
    QVERIFY(message.contains("\r\nFrom: sender@mail.example.test\r\n"));
    // =C3=AD is í in quoted-printable: its UTF-8 bytes C3 and AD written in hexadecimal.
    QVERIFY(message.contains("Testovac=C3=AD mail z Postwarden."));
    const QByteArray greetingLine = server.received().at(0);
    // "EHLO " has 5 characters, so a size above 5 means that something follows it.
    QVERIFY(greetingLine.startsWith("EHLO ") && greetingLine.size() > 5 && !greetingLine.contains("  "));
}

QTEST_MAIN(TstSendTestMail)
#include "tst_sendtestmail.moc"
