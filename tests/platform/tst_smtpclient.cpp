/*
 * Checks SmtpClient from the greeting to the end of the message against a scripted server on the
 * loopback address, and its helpers for dot stuffing and for the AUTH extension without any
 * connection. The exchange tests pair a script with the names of the calls play() makes in order;
 * the outcome is the class name of the exception or an empty string, and waitForEnd() then tells
 * whether the client's lines matched the script. Further tests look at passwords in error texts,
 * line breaks in arguments and a peer that stops reading. The last one tests the scripted server
 * itself, since the others rely on it to notice wrong or extra lines.
 */
#include "platform/Exceptions.h"
#include "platform/SmtpClient.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestPassword.h"

#include <QTcpServer>
#include <QtTest>

namespace {

// Cases with a silent or stalled peer take as long as these bounds allow, so they are kept small.
const NetLimits kShortLimits { 2000, 400 };

// "connect ehlo? helo" gives three names; the question mark is part of the second one.
QStringList steps(const char* names)
{
    return QString::fromLatin1(names).split(QLatin1Char(' '));
}

// Encodes the UTF-8 bytes with the = padding kept, the form in which the scripts expect the user
// name and the password.
QByteArray base64(const QString& text)
{
    return text.toUtf8().toBase64();
}

// Plays the named client calls in order and gives the class name of what was raised, or "".
// ehlo? expects EHLO to give false; every other call must simply return.
QString play(SmtpClient& client, quint16 port, const QStringList& calls, QString* errorText = nullptr)
{
    try {
        // No name brings another one with it, so a list may skip steps: "connect auth" logs in
        // without an EHLO. The first exception or mismatch ends the run.
        for (const QString& call : calls) {
            if (call == QLatin1String("connect"))
                client.connectToHost(QStringLiteral("127.0.0.1"), port);
            else if (call == QLatin1String("ehlo") || call == QLatin1String("ehlo?")) {
                // ehlo() reports a refusal by returning false, so the name has to say which
                // outcome is wanted. The other outcome gives a text that is no class name, and the
                // caller's comparison fails on it.
                const bool accepted = client.ehlo("client.example.test");
                if (accepted != (call == QLatin1String("ehlo")))
                    return QStringLiteral("EHLO gave %1").arg(accepted);
            } else if (call == QLatin1String("helo"))
                client.helo("client.example.test");
            else if (call == QLatin1String("auth"))
                client.authLogin(QStringLiteral("test@mail.example.test"), kTestPassword);
            else if (call == QLatin1String("mail"))
                client.mailFrom(QStringLiteral("sender@mail.example.test"));
            else if (call == QLatin1String("rcpt"))
                client.rcptTo(QStringLiteral("test@mail.example.test"));
            else if (call == QLatin1String("data"))
                client.data();
            else if (call == QLatin1String("message"))
                client.sendMessage("Subject: hi\r\n\r\n.dot\r\nend\r\n");
            else
                return QStringLiteral("unknown call ") + call;
        }
    } catch (const Exception& e) {
        // Written only when something was raised. A wrong EHLO outcome or an unknown name leaves
        // the text as it was.
        if (errorText)
            *errorText = e.text();
        return e.className();
    }
    return QString();
}

} // namespace

// A slot whose name ends in _data fills the table for the slot without that ending, which Qt Test
// then runs once per row. No test uses a member of the object, so the order of the tests does not
// matter.
class TstSmtpClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exchange_data();
    void exchange();
    void extensionsAfterEhlo();
    void offersLogin_data();
    void offersLogin();
    void dotStuffing_data();
    void dotStuffing();
    void messageArrivesStuffed();
    void passwordNeverInErrors_data();
    void passwordNeverInErrors();
    void refusesLineBreakInArgument_data();
    void refusesLineBreakInArgument();
    void stalledPeerDropsConnection();
    void refusedConnection();
    void localDomainIsUsable();
    void serverNoticesStrayLines();
};

// The scripts are joined from pieces, each ending in a line feed: greeting, ehlo, login, mail and
// rcpt. A group of rows runs through the steps before it with good replies and then varies only
// the last answer, so a failure points to a single step.
void TstSmtpClient::exchange_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("error");

    const QString greeting = QStringLiteral("S: 220 mail.example.test ESMTP\n");
    // A dash after the code says that more lines follow, a blank marks the last one. The client
    // must read both lines before it sends its next command.
    const QString ehlo
        = QStringLiteral("C: EHLO client.example.test\nS: 250-mail.example.test\nS: 250 SIZE 1000\n");

    // The word "message" on a script line of its own makes the server take in the whole mail text
    // at that point, so its lines need not be listed as "C:" lines.
    QTest::newRow("whole send") << greeting + ehlo
            + QStringLiteral("C: MAIL FROM:<sender@mail.example.test>\nS: 250 OK\n"
                             "C: RCPT TO:<test@mail.example.test>\nS: 250 OK\n"
                             "C: DATA\nS: 354 go ahead\nmessage\nS: 250 queued\n")
                                << steps("connect ehlo mail rcpt data message") << QString();
    QTest::newRow("multi-line greeting")
        << QStringLiteral("S: 220-mail.example.test\nS: 220-no spam\nS: 220 ready\n") << steps("connect")
        << QString();
    // A well-formed reply with an unwelcome code is an ESmtpReplyError. Lines that do not make up
    // a valid reply give EProtocolError, as the next rows show.
    QTest::newRow("greeting 554") << QStringLiteral("S: 554 go away\n") << steps("connect")
                                  << QStringLiteral("ESmtpReplyError");
    // All lines of one reply must carry the same code. Here 220 is followed by 250, so the reply
    // is broken even though both codes stand for success.
    QTest::newRow("greeting codes differ") << QStringLiteral("S: 220-mail\nS: 250 ready\n")
                                           << steps("connect") << QStringLiteral("EProtocolError");
    QTest::newRow("greeting garbage")
        << QStringLiteral("S: +OK POP3 ready\n") << steps("connect") << QStringLiteral("EProtocolError");
    QTest::newRow("greeting binary") << QStringLiteral("raw: 220 \\x00\\x01\\xff\\r\\n") << steps("connect")
                                     << QStringLiteral("EProtocolError");
    // The line never ends, so the client has to stop because of its length instead of waiting for
    // the time limit.
    QTest::newRow("greeting overlong")
        << QStringLiteral("raw: 220 ") + QString(LineClient::kMaxLineLength + 100, QLatin1Char('a'))
        << steps("connect") << QStringLiteral("EProtocolError");
    // The close comes in the middle of a line, so there is no reply to judge. In the next row the
    // greeting is complete, and connecting succeeds although the server leaves right after it.
    QTest::newRow("greeting partial then close")
        << QStringLiteral("raw: 220 mail\nclose\n") << steps("connect") << QStringLiteral("ESocketError");
    QTest::newRow("greeting then close")
        << QStringLiteral("S: 220 mail\nclose\n") << steps("connect") << QString();
    QTest::newRow("silent greeting") << QStringLiteral("silent\n") << steps("connect")
                                     << QStringLiteral("ETimeoutError");
    // The greeting is split within its code and again before the CR LF. The client has to gather
    // bytes until the line ends and may not take each piece as a line.
    QTest::newRow("greeting in pieces")
        << QStringLiteral("raw: 22\nraw: 0 mail\nraw: \\r\\n\n") << steps("connect") << QString();
    // With its first line the reply is two lines longer than kMaxReplyLines, and each line
    // announces another one. The count must end it, or a server could keep the client reading
    // without end.
    QString flood = QStringLiteral("S: 220-mail\n");
    for (int i = 0; i < SmtpClient::kMaxReplyLines + 1; ++i)
        flood += QStringLiteral("S: 220-more\n");
    QTest::newRow("greeting flood") << flood << steps("connect") << QStringLiteral("EProtocolError");

    // An older server may not know EHLO. That is no failure, because the caller can fall back to
    // HELO on the same connection, as the next row does.
    QTest::newRow("EHLO refused") << greeting + QStringLiteral("C: EHLO *\nS: 502 not implemented\n")
                                  << steps("connect ehlo?") << QString();
    QTest::newRow("HELO after EHLO") << greeting
            + QStringLiteral("C: EHLO *\nS: 500 what\nC: HELO client.example.test\nS: 250 hi\n")
                                     << steps("connect ehlo? helo") << QString();
    // After HELO there is nothing left to fall back to, so here the refusal is raised.
    QTest::newRow("HELO refused") << greeting
            + QStringLiteral("C: EHLO *\nS: 500 what\nC: HELO *\nS: 550 no\n")
                                  << steps("connect ehlo? helo") << QStringLiteral("ESmtpReplyError");
    QTest::newRow("silent EHLO") << greeting + QStringLiteral("C: EHLO *\nsilent\n") << steps("connect ehlo")
                                 << QStringLiteral("ETimeoutError");
    // Only a proper refusal makes ehlo() return false. An answer that is no SMTP reply is an error
    // and must not lead to a HELO.
    QTest::newRow("EHLO answered garbage") << greeting + QStringLiteral("C: EHLO *\nS: hello there\n")
                                           << steps("connect ehlo") << QStringLiteral("EProtocolError");
    QTest::newRow("closed at EHLO") << greeting + QStringLiteral("C: EHLO *\nclose\n")
                                    << steps("connect ehlo") << QStringLiteral("ESocketError");

    // The server prompts twice with code 334, and each prompt is answered by one line of Base64,
    // the user name first and then the password. The answer to the password is left to the rows.
    const QString login = QStringLiteral("C: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: ")
        + QString::fromLatin1(base64(QStringLiteral("test@mail.example.test")))
        + QStringLiteral("\nS: 334 UGFzc3dvcmQ6\nC: ") + QString::fromLatin1(base64(kTestPassword))
        + QLatin1Char('\n');
    // The EHLO reply in this script names no AUTH, yet authLogin() sends its command all the same.
    // Asking offersAuthMechanism() first is the caller's task.
    QTest::newRow("log-in") << greeting + ehlo + login + QStringLiteral("S: 235 welcome\n")
                            << steps("connect ehlo auth") << QString();
    // The refusal can come after the password, after AUTH LOGIN itself or after the user name.
    // Wherever it comes, authLogin() must send nothing more: the scripts have no further "C:"
    // line, so a password sent after a refused user name would be noticed.
    QTest::newRow("log-in refused") << greeting + ehlo + login + QStringLiteral("S: 535 bad credentials\n")
                                    << steps("connect ehlo auth") << QStringLiteral("ESmtpReplyError");
    QTest::newRow("AUTH LOGIN refused") << greeting + ehlo + QStringLiteral("C: AUTH LOGIN\nS: 504 no\n")
                                        << steps("connect ehlo auth") << QStringLiteral("ESmtpReplyError");
    QTest::newRow("user name refused")
        << greeting + ehlo + QStringLiteral("C: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: *\nS: 501 no\n")
        << steps("connect ehlo auth") << QStringLiteral("ESmtpReplyError");
    QTest::newRow("silent after password") << greeting + ehlo + login + QStringLiteral("silent\n")
                                           << steps("connect ehlo auth") << QStringLiteral("ETimeoutError");

    const QString mail = QStringLiteral("C: MAIL FROM:<sender@mail.example.test>\n");
    const QString rcpt = QStringLiteral("C: RCPT TO:<test@mail.example.test>\n");
    QTest::newRow("sender refused") << greeting + ehlo + mail + QStringLiteral("S: 550 no relay\n")
                                    << steps("connect ehlo mail") << QStringLiteral("ESmtpReplyError");
    // Code 251 is an acceptance as well, so rcptTo() may not insist on 250.
    QTest::newRow("recipient 251") << greeting + ehlo + mail + QStringLiteral("S: 250 OK\n") + rcpt
            + QStringLiteral("S: 251 forwarded\n")
                                   << steps("connect ehlo mail rcpt") << QString();
    QTest::newRow("recipient refused")
        << greeting + ehlo + mail + QStringLiteral("S: 250 OK\n") + rcpt
            + QStringLiteral("S: 550 no such user\n")
        << steps("connect ehlo mail rcpt") << QStringLiteral("ESmtpReplyError");
    QTest::newRow("recipient multi-line refusal")
        << greeting + ehlo + mail + QStringLiteral("S: 250 OK\n") + rcpt
            + QStringLiteral("S: 550-no\nS: 550 such user\n")
        << steps("connect ehlo mail rcpt") << QStringLiteral("ESmtpReplyError");
    // Ends with the DATA command, so that the rows below supply the answer to it and what follows.
    const QString upToData = greeting + ehlo + mail + QStringLiteral("S: 250 OK\n") + rcpt
        + QStringLiteral("S: 250 OK\nC: DATA\n");
    QTest::newRow("DATA refused") << upToData + QStringLiteral("S: 554 no\n")
                                  << steps("connect ehlo mail rcpt data")
                                  << QStringLiteral("ESmtpReplyError");
    // 250 means success after MAIL or RCPT, but after DATA only 354 tells the client to go on.
    // Taking 250 for it would send the mail text to a server that is waiting for commands.
    QTest::newRow("DATA answered 250")
        << upToData + QStringLiteral("S: 250 what\n") << steps("connect ehlo mail rcpt data")
        << QStringLiteral("ESmtpReplyError");
    QTest::newRow("message refused") << upToData + QStringLiteral("S: 354 go\nmessage\nS: 552 too big\n")
                                     << steps("connect ehlo mail rcpt data message")
                                     << QStringLiteral("ESmtpReplyError");
    // The text has gone out in full, but its fate is unknown without an answer. The caller
    // therefore gets a time-out here, or a socket error in the next row, and not the class that
    // stands for a refusal.
    QTest::newRow("silent after message")
        << upToData + QStringLiteral("S: 354 go\nmessage\nsilent\n")
        << steps("connect ehlo mail rcpt data message") << QStringLiteral("ETimeoutError");
    QTest::newRow("closed after message")
        << upToData + QStringLiteral("S: 354 go\nmessage\nclose\n")
        << steps("connect ehlo mail rcpt data message") << QStringLiteral("ESocketError");
}

void TstSmtpClient::exchange()
{
    QFETCH(QString, script);
    QFETCH(QStringList, calls);
    QFETCH(QString, error);

    ScriptedServer server(script);
    {
        // The client and its connection must be gone before waitForEnd() asks whether the script
        // has been played to its end.
        SmtpClient client(kShortLimits);
        QCOMPARE(play(client, server.port(), calls), error);
    }
    QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
}

// The first line of an EHLO reply is the server's own greeting and no extension, so four lines
// give three entries. They keep the order and the spelling in which the server sent them.
void TstSmtpClient::extensionsAfterEhlo()
{
    ScriptedServer server(QStringLiteral("S: 220 mail\nC: EHLO client.example.test\n"
                                         "S: 250-mail.example.test greets you\nS: 250-AUTH PLAIN LOGIN\n"
                                         "S: 250-SIZE 10240000\nS: 250 8BITMIME\n"
                                         "C: EHLO client.example.test\nS: 502 no\n"));
    SmtpClient client(kShortLimits);
    client.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY(client.ehlo("client.example.test"));
    QCOMPARE(client.extensions(), (QByteArrayList { "AUTH PLAIN LOGIN", "SIZE 10240000", "8BITMIME" }));
    QVERIFY(client.offersAuthMechanism("LOGIN"));
    // A second greeting that is refused leaves no extensions behind.
    QVERIFY(!client.ehlo("client.example.test"));
    QVERIFY(client.extensions().isEmpty());
    QVERIFY(!client.offersAuthMechanism("LOGIN"));
    // A refused EHLO is a complete reply, so the connection stays usable.
    QVERIFY(client.isConnected());
}

// An entry counts when its keyword is AUTH, followed by a blank or by =, and LOGIN is a whole word
// in the list behind it. Upper and lower case make no difference.
void TstSmtpClient::offersLogin_data()
{
    QTest::addColumn<QByteArrayList>("extensions");
    QTest::addColumn<bool>("offered");

    QTest::newRow("none") << QByteArrayList {} << false;
    QTest::newRow("no AUTH") << QByteArrayList { "SIZE 1000", "8BITMIME" } << false;
    QTest::newRow("LOGIN first") << QByteArrayList { "AUTH LOGIN PLAIN" } << true;
    QTest::newRow("LOGIN last") << QByteArrayList { "SIZE 1", "AUTH PLAIN CRAM-MD5 LOGIN" } << true;
    QTest::newRow("other mechanisms only") << QByteArrayList { "AUTH PLAIN CRAM-MD5 XOAUTH2" } << false;
    // The = stands in the place of the first blank, so LOGIN is still a word of its own.
    QTest::newRow("older AUTH= form") << QByteArrayList { "AUTH=LOGIN PLAIN" } << true;
    QTest::newRow("lower case") << QByteArrayList { "auth plain login" } << true;
    // A plain search for the letters would find LOGIN in both words here, so the comparison has to
    // go word by word.
    QTest::newRow("LOGIN as part of a word") << QByteArrayList { "AUTH XLOGIN LOGINX" } << false;
    QTest::newRow("bare AUTH") << QByteArrayList { "AUTH" } << false;
    // Without a blank or = after it, AUTH is only the beginning of some other keyword.
    QTest::newRow("AUTHLOGIN") << QByteArrayList { "AUTHLOGIN" } << false;
    QTest::newRow("other keyword") << QByteArrayList { "X-AUTH LOGIN" } << false;
    // Repeated and trailing blanks must not hide a mechanism.
    QTest::newRow("extra blanks") << QByteArrayList { "AUTH  PLAIN   LOGIN " } << true;
}

void TstSmtpClient::offersLogin()
{
    QFETCH(QByteArrayList, extensions);
    QFETCH(bool, offered);
    // This form takes the list directly and needs no connection. The form that uses the list from
    // the last EHLO is checked in extensionsAfterEhlo().
    QCOMPARE(SmtpClient::offersAuthMechanism(extensions, "LOGIN"), offered);
}

// Each line that begins with a dot gets one more, so that no line of the mail can be taken for the
// lone dot that ends it. Line ends come out as CR LF, and a last line without one is completed; an
// empty message stays empty.
void TstSmtpClient::dotStuffing_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("stuffed");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("plain") << QByteArray("a\r\nb\r\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("leading dot") << QByteArray("a\r\n.b\r\n") << QByteArray("a\r\n..b\r\n");
    QTest::newRow("lone dot") << QByteArray("a\r\n.\r\nb\r\n") << QByteArray("a\r\n..\r\nb\r\n");
    // One dot is added whatever the line already holds: two become three, and the receiver takes
    // one off again.
    QTest::newRow("two dots") << QByteArray("..\r\n") << QByteArray("...\r\n");
    QTest::newRow("dot in the middle") << QByteArray("a.b\r\n") << QByteArray("a.b\r\n");
    // No line end stands before this dot, so a search for a dot after a line feed would miss it.
    QTest::newRow("first line") << QByteArray(".first\r\n") << QByteArray("..first\r\n");
    QTest::newRow("LF line ends") << QByteArray("a\n.b\n") << QByteArray("a\r\n..b\r\n");
    // Both rules meet in the last line: the dot is doubled and the missing CR LF is added, so "."
    // becomes ".." with a line end.
    QTest::newRow("no final line end") << QByteArray("a\r\n.") << QByteArray("a\r\n..\r\n");
    QTest::newRow("empty lines kept") << QByteArray("a\r\n\r\nb\r\n") << QByteArray("a\r\n\r\nb\r\n");
}

void TstSmtpClient::dotStuffing()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, stuffed);
    QCOMPARE(SmtpClient::dotStuffed(message), stuffed);
}

// The caller hands over the mail as it is, because sendMessage() does the stuffing. Stuffing it
// beforehand would leave extra dots in the mail that arrives.
void TstSmtpClient::messageArrivesStuffed()
{
    ScriptedServer server(QStringLiteral("S: 220 mail\nC: DATA\nS: 354 go\nmessage\nS: 250 OK\n"));
    {
        SmtpClient client(kShortLimits);
        client.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        client.data();
        client.sendMessage("Subject: x\r\n\r\n.\r\n..two\r\nlast");
    }
    QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
    // The server keeps the bytes as they came over the wire, so the dots are still doubled: "." is
    // now ".." and "..two" is "...two". The dot that ends the message is not included.
    QCOMPARE(server.messages(), QByteArrayList { "Subject: x\r\n\r\n..\r\n...two\r\nlast\r\n" });
}

// The server quotes the password in its reply, in several forms and at several moments. The
// password goes out in Base64, so an echo may well come back in that form.
void TstSmtpClient::passwordNeverInErrors_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QStringList>("calls");

    const QString b64 = QString::fromLatin1(base64(kTestPassword));
    // An echo may lack the = signs at the end, and a search for the padded form alone would miss
    // it.
    const QString b64bare
        = QString::fromLatin1(kTestPassword.toUtf8().toBase64(QByteArray::OmitTrailingEquals));
    const QStringList auth = steps("connect auth");
    QTest::newRow("echo in the clear")
        << QStringLiteral("S: 535 bad password ") + kTestPassword + QLatin1Char('\n') << auth;
    QTest::newRow("echo in Base64") << QStringLiteral("S: 535 bad ") + b64 + QLatin1Char('\n') << auth;
    QTest::newRow("echo in Base64 without padding")
        << QStringLiteral("S: 535 bad ") + b64bare + QLatin1Char('\n') << auth;
    // The echo stands in the middle one of three lines, so looking at the first or the last line
    // of a reply is not enough.
    QTest::newRow("echo on a continuation line")
        << QStringLiteral("S: 535-you sent\nS: 535-") + b64 + QStringLiteral("\nS: 535 go away\n") << auth;
    // The log-in has succeeded by then and the echo comes with the refusal of the sender, so the
    // password must stay hidden beyond authLogin().
    QTest::newRow("echo in a later refusal")
        << QStringLiteral("S: 235 OK\nC: MAIL FROM:*\nS: 550 not you, ") + kTestPassword + QLatin1Char('\n')
        << steps("connect auth mail");
    QTest::newRow("garbage echo") << QStringLiteral("S: ") + kTestPassword + QLatin1Char('\n') << auth;
}

void TstSmtpClient::passwordNeverInErrors()
{
    QFETCH(QString, refusal);
    QFETCH(QStringList, calls);

    // The user name may be anything, but the password line is spelled out in full. This proves
    // that the password has really gone out before the server echoes it.
    ScriptedServer server(
        QStringLiteral("S: 220 mail\nC: AUTH LOGIN\nS: 334 VXNlcm5hbWU6\nC: *\nS: 334 UGFzc3dvcmQ6\nC: ")
        + QString::fromLatin1(base64(kTestPassword)) + QLatin1Char('\n') + refusal);
    QString text;
    {
        SmtpClient client(kShortLimits);
        QVERIFY(!play(client, server.port(), calls, &text).isEmpty());
    }
    QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
    // An empty text would pass the next check without proving anything.
    QVERIFY(!text.isEmpty());
    QVERIFY2(!holdsTestPassword(text), qPrintable(text));
}

void TstSmtpClient::refusesLineBreakInArgument_data()
{
    QTest::addColumn<QString>("address");
    // The address closes the bracket and starts a command of its own. Put between the brackets of
    // MAIL FROM, it would reach the server as two complete commands, the second one adding a
    // recipient.
    QTest::newRow("CR LF") << QStringLiteral("a@b.test>\r\nRCPT TO:<victim@c.test");
    QTest::newRow("LF") << QStringLiteral("a@b.test>\nRCPT TO:<victim@c.test");
    QTest::newRow("NUL") << QStringLiteral("a@b.test") + QChar(0) + QStringLiteral("x");
}

// Nothing goes out, and the connection stays in step for the next command.
void TstSmtpClient::refusesLineBreakInArgument()
{
    QFETCH(QString, address);
    // The script has room for one MAIL FROM only, the good one sent at the end. If any part of the
    // bad address went out, the server would report a line that does not match.
    ScriptedServer server(QStringLiteral("S: 220 mail\nC: MAIL FROM:<a@b.test>\nS: 250 OK\n"));
    {
        SmtpClient client(kShortLimits);
        client.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        QString text;
        // If nothing is raised, the text stays empty and the comparison after the block fails.
        try {
            client.mailFrom(address);
        } catch (const EProtocolError& e) {
            text = e.text();
        }
        QCOMPARE(text,
            QStringLiteral(
                "EProtocolError: MAIL FROM for 127.0.0.1:%1 holds a line break or a NUL byte; not sent")
                .arg(server.port()));
        // The same client goes on without a new connection, so the refusal must neither close it
        // nor leave a part of the bad line waiting to be sent.
        client.mailFrom(QStringLiteral("a@b.test"));
    }
    QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
}

// A peer that stops reading while it floods us: the message cannot all go out within the bound. The
// client must drop the connection then, or the next command would queue behind the unsent rest.
void TstSmtpClient::stalledPeerDropsConnection()
{
    // 64 MB, more than the socket buffers on both sides can grow to (tcp_rmem and tcp_wmem allow 32 MB
    // and 4 MB at most), so that the server is still sending when the client gives up; it learns of the
    // drop when its send fails. The server never reads, so 16 MB of message fill its side as well.
    ScriptedServer server(QStringLiteral("S: 220 mail\nrepeat 16000: 250-") + QString(4000, QLatin1Char('f'))
        + QStringLiteral("\nS: 250 end\n"));
    {
        SmtpClient client(kShortLimits);
        client.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        // A line is 998 bytes and its CR LF, so 16000 of them make 16000000 bytes.
        const QByteArray message
            = "Subject: big\r\n\r\n" + QByteArray(998, 'x').append("\r\n").repeated(16000);
        QVERIFY_THROWS_EXCEPTION(ETimeoutError, client.sendMessage(message));
        QVERIFY(!client.isConnected());
        QString text;
        // The next command has to fail because the connection is closed. Another time-out would
        // mean that the client had tried to send on a connection that is stuck.
        QCOMPARE(play(client, server.port(), steps("mail"), &text), QStringLiteral("ESocketError"));
        QVERIFY2(text.contains(QStringLiteral("closed")), qPrintable(text));
        // Here the script must not reach its end. The client object still exists at this point, so
        // the server lost its peer because of the time-out and not because the client was
        // destroyed.
        QVERIFY(!server.waitForEnd());
        QVERIFY2(
            server.failure().contains(QStringLiteral("the client has gone before the server could send")),
            qPrintable(server.failure()));
    }
}

void TstSmtpClient::refusedConnection()
{
    SmtpClient client(kShortLimits);
    QString text;
    QCOMPARE(play(client, closedLoopbackPort(), steps("connect"), &text), QStringLiteral("ESocketError"));
    // The text has to name the host, or a user could not tell which server failed.
    QVERIFY(text.contains(QStringLiteral("127.0.0.1")));
    QVERIFY(!client.isConnected());
}

// The name has to fit as the single argument of EHLO or HELO, so it may not be empty or hold a
// blank or a line break. Its value is not compared with anything.
void TstSmtpClient::localDomainIsUsable()
{
    ScriptedServer server(QStringLiteral("S: 220 mail\n"));
    {
        SmtpClient client(kShortLimits);
        client.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        const QByteArray name = client.localDomain();
        QVERIFY(!name.isEmpty());
        QVERIFY(!name.contains(' '));
        QVERIFY(!name.contains('\r') && !name.contains('\n'));
    }
    QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
}

// The checks above rest on the scripted server telling a wrong or an extra line.
void TstSmtpClient::serverNoticesStrayLines()
{
    {
        // A wrong line: the script waits for NOOP but gets MAIL FROM. The client then finds the
        // connection gone, which gives ESocketError, and the server names the line it did not
        // expect.
        ScriptedServer server(QStringLiteral("S: 220 mail\nC: NOOP\nS: 250 OK\n"));
        {
            SmtpClient client(kShortLimits);
            QCOMPARE(play(client, server.port(), steps("connect mail")), QStringLiteral("ESocketError"));
        }
        QVERIFY(!server.waitForEnd());
        QVERIFY2(server.failure().contains(QStringLiteral("MAIL FROM")), qPrintable(server.failure()));
    }
    {
        // An extra line: the script is already finished when MAIL FROM comes in. No answer is
        // sent, so the client runs into its time limit, and the server must still report the line.
        ScriptedServer server(QStringLiteral("S: 220 mail\n"));
        {
            SmtpClient client(kShortLimits);
            QCOMPARE(play(client, server.port(), steps("connect mail")), QStringLiteral("ETimeoutError"));
        }
        QVERIFY(!server.waitForEnd());
        QVERIFY2(
            server.failure().startsWith(QStringLiteral("after script line 1: the client sent \"MAIL FROM")),
            qPrintable(server.failure()));
    }
}

// An event loop without a GUI is enough for sockets. The .moc include must follow, as the class
// with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TstSmtpClient)
#include "tst_smtpclient.moc"
