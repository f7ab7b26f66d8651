/*
 * Runs Pop3Client against a scripted server on the loopback address and checks both what the
 * caller gets, a value or the class and text of an exception, and what goes over the wire. In a
 * script, "S:" lines are sent by the server and "C:" lines are expected from the client. play()
 * makes the client calls by name and turns an exception into a string that can be compared, and
 * waitForEnd() then tells whether the script ran as written. Besides the replies, the tests pin
 * down which failures leave the connection open and which ones drop it.
 */
#include "platform/Exceptions.h"
#include "platform/Pop3Client.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestPassword.h"

#include <QTcpServer>
#include <QtTest>

namespace {

// The cases with a silent server last until the client gives up, so the bounds are small.
// endlessReplyDropsConnection() brings its own limits with a far larger second value, as its reply
// is many megabytes long.
const NetLimits kShortLimits { 2000, 400 };

// Splits at every single blank: "connect top1" gives two calls. A doubled blank would give an
// empty name, which play() reports as an unknown call.
QStringList steps(const char* names)
{
    return QString::fromLatin1(names).split(QLatin1Char(' '));
}

// Plays the named client calls in order and gives the class name of what was raised, or "".
// "topN" reads the header of message N into *header, "deleN" deletes message N.
QString play(Pop3Client& client, quint16 port, const QStringList& calls, QString* errorText = nullptr,
    QByteArray* header = nullptr, int* count = nullptr)
{
    // The first exception ends the run and the calls after it are not made. The client stays as
    // the failure left it, so a test can look at isConnected() or play further calls on the same
    // object.
    try {
        for (const QString& call : calls) {
            if (call == QLatin1String("connect"))
                client.connectToHost(QStringLiteral("127.0.0.1"), port);
            else if (call == QLatin1String("user"))
                client.user(QStringLiteral("test@mail.example.test"));
            else if (call == QLatin1String("pass"))
                client.pass(kTestPassword);
            else if (call == QLatin1String("stat")) {
                // *count is written only once stat() has returned. After an exception the caller
                // still finds its own starting value.
                const int n = client.stat();
                if (count)
                    *count = n;
            } else if (call.startsWith(QLatin1String("top"))) {
                // The digits after the prefix are the message number, so "top7" asks for message
                // 7; without digits toInt() gives 0. The second argument asks for no lines of the
                // body. As with the count, *header stays untouched when top() raises.
                const QByteArray lines = client.top(call.mid(3).toInt(), 0);
                if (header)
                    *header = lines;
            } else if (call.startsWith(QLatin1String("dele")))
                client.dele(call.mid(4).toInt());
            else if (call == QLatin1String("quit"))
                client.quit();
            else
                return QStringLiteral("unknown call ") + call;
        }
    } catch (const Exception& e) {
        // The failure comes back as a plain string, so one QCOMPARE serves for success and failure
        // alike. Anything that does not derive from Exception still passes through to the test.
        if (errorText)
            *errorText = e.text();
        return e.className();
    }
    return QString();
}

// Covers the log-in up to the PASS line and leaves the answer to it open, so that a row can append
// an acceptance, a refusal or silence. The closing line feed matters: what is appended must begin
// a script line of its own.
const QString kLogin = QStringLiteral("S: +OK POP3 ready\nC: USER test@mail.example.test\nS: +OK\nC: PASS ")
    + kTestPassword + QLatin1Char('\n');

} // namespace

// Qt Test runs each private slot as a test, once for every row that the slot of the same name with
// _data has filled in. Each test builds its own server and client, so nothing carries over from
// one test or row to the next.
class TstPop3Client : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exchange_data();
    void exchange();
    void statCount_data();
    void statCount();
    void topRestoresStuffedLines();
    void oddHeaderKeepsStep_data();
    void oddHeaderKeepsStep();
    void endlessReplyDropsConnection();
    void failureInReplyDropsConnection();
    void refusedTopKeepsConnection();
    void quitClosesEvenWhenRefused();
    void quitOnlyOnOpenConnection_data();
    void quitOnlyOnOpenConnection();
    void passwordNeverInErrors_data();
    void passwordNeverInErrors();
    void refusesLineBreakInPassword_data();
    void refusesLineBreakInPassword();
    void refusedConnection();
};

// A row holds the script, the calls, and the class name that play() must give, where an empty
// string means success. The script has to list just the lines these calls cause, because
// exchange() also checks that it was played to its end.
void TstPop3Client::exchange_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("error");

    // The blank "S: " line belongs to the header of the message; the lone dot after it ends the
    // reply to TOP, and only then may DELE go out.
    QTest::newRow("log-in, count, header, delete, quit")
        << kLogin
            + QStringLiteral(
                "S: +OK logged in\nC: STAT\nS: +OK 1 120\nC: TOP 1 0\nS: +OK\nS: Subject: x\nS: \nS: .\n"
                "C: DELE 1\nS: +OK marked\nC: QUIT\nS: +OK bye\n")
        << steps("connect user pass stat top1 dele1 quit") << QString();
    // The two error classes are kept apart from here on: a proper -ERR is a refusal and gives
    // EPop3ReplyError, while a line that is neither +OK nor -ERR is no POP3 reply and gives
    // EProtocolError.
    QTest::newRow("greeting -ERR") << QStringLiteral("S: -ERR busy\n") << steps("connect")
                                   << QStringLiteral("EPop3ReplyError");
    QTest::newRow("greeting SMTP") << QStringLiteral("S: 220 mail ESMTP\n") << steps("connect")
                                   << QStringLiteral("EProtocolError");
    // A status line with control bytes is rejected although it starts with +OK. The lines of a
    // header are treated more leniently, see oddHeaderKeepsStep_data().
    QTest::newRow("greeting binary") << QStringLiteral("raw: +OK \\x00\\x7f\\r\\n") << steps("connect")
                                     << QStringLiteral("EProtocolError");
    // No line end is ever sent. With the four bytes of "+OK " the line is 14 bytes over the limit,
    // and the client has to give up because of the length, not wait for the time-out.
    QTest::newRow("greeting overlong")
        << QStringLiteral("raw: +OK ") + QString(LineClient::kMaxLineLength + 10, QLatin1Char('x'))
        << steps("connect") << QStringLiteral("EProtocolError");
    // Under "silent" the connection stays open, so only the time limit can end the wait. Under
    // "close" the client sees the connection go and must not report that as a time-out.
    QTest::newRow("silent greeting") << QStringLiteral("silent\n") << steps("connect")
                                     << QStringLiteral("ETimeoutError");
    QTest::newRow("closed before greeting")
        << QStringLiteral("close\n") << steps("connect") << QStringLiteral("ESocketError");
    // The * in a "C:" line accepts whatever the client puts there, so this row does not depend on
    // the user name.
    QTest::newRow("user refused") << QStringLiteral("S: +OK\nC: USER *\nS: -ERR who\n")
                                  << steps("connect user") << QStringLiteral("EPop3ReplyError");
    QTest::newRow("silent after USER") << QStringLiteral("S: +OK\nC: USER *\nsilent\n")
                                       << steps("connect user") << QStringLiteral("ETimeoutError");
    QTest::newRow("password refused") << kLogin + QStringLiteral("S: -ERR [AUTH] failed\n")
                                      << steps("connect user pass") << QStringLiteral("EPop3ReplyError");
    QTest::newRow("silent after PASS") << kLogin + QStringLiteral("silent\n") << steps("connect user pass")
                                       << QStringLiteral("ETimeoutError");
    // From here on the log-in is left out. The client methods do not insist on one, so STAT, TOP,
    // DELE and QUIT can follow the greeting directly, which keeps the scripts short.
    QTest::newRow("STAT refused") << QStringLiteral("S: +OK\nC: STAT\nS: -ERR no\n") << steps("connect stat")
                                  << QStringLiteral("EPop3ReplyError");
    // A bare +OK is a valid status, but stat() has no number to return then; this must not pass
    // for an empty mailbox.
    QTest::newRow("STAT without count") << QStringLiteral("S: +OK\nC: STAT\nS: +OK\n")
                                        << steps("connect stat") << QStringLiteral("EProtocolError");
    QTest::newRow("silent STAT") << QStringLiteral("S: +OK\nC: STAT\nsilent\n") << steps("connect stat")
                                 << QStringLiteral("ETimeoutError");
    QTest::newRow("TOP refused") << QStringLiteral("S: +OK\nC: TOP 2 0\nS: -ERR unknown command\n")
                                 << steps("connect top2") << QStringLiteral("EPop3ReplyError");
    // TOP has a second stage after its +OK, the lines up to the lone dot. This row and the next
    // one fail within that stage, when part of the header has already come in.
    QTest::newRow("silent in TOP") << QStringLiteral("S: +OK\nC: TOP 1 0\nS: +OK\nS: Subject: x\nsilent\n")
                                   << steps("connect top1") << QStringLiteral("ETimeoutError");
    QTest::newRow("closed in TOP") << QStringLiteral("S: +OK\nC: TOP 1 0\nS: +OK\nS: Subject: x\nclose\n")
                                   << steps("connect top1") << QStringLiteral("ESocketError");
    QTest::newRow("DELE refused") << QStringLiteral("S: +OK\nC: DELE 3\nS: -ERR locked\n")
                                  << steps("connect dele3") << QStringLiteral("EPop3ReplyError");
    // In POP3 the messages marked by DELE are removed only when QUIT is carried out. A refusal at
    // this point therefore has to reach the caller and cannot be dropped as a mere farewell.
    QTest::newRow("QUIT refused") << QStringLiteral(
        "S: +OK\nC: QUIT\nS: -ERR some deleted messages not removed\n")
                                  << steps("connect quit") << QStringLiteral("EPop3ReplyError");
    QTest::newRow("silent QUIT") << QStringLiteral("S: +OK\nC: QUIT\nsilent\n") << steps("connect quit")
                                 << QStringLiteral("ETimeoutError");
    QTest::newRow("closed at QUIT") << QStringLiteral("S: +OK\nC: QUIT\nclose\n") << steps("connect quit")
                                    << QStringLiteral("ESocketError");
}

void TstPop3Client::exchange()
{
    QFETCH(QString, script);
    QFETCH(QStringList, calls);
    QFETCH(QString, error);

    ScriptedServer server(script);
    {
        // The inner block ends the client and its connection before the server is asked about the
        // end of the script. The other tests with such a block do it for the same reason.
        Pop3Client client(kShortLimits);
        QCOMPARE(play(client, server.port(), calls), error);
    }
    QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
}

// The count is the first number after +OK; the second number and any text behind it are passed
// over, so "+OK 12 99999 messages" gives 12.
void TstPop3Client::statCount_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("count");

    QTest::newRow("empty") << QStringLiteral("+OK 0 0") << 0;
    QTest::newRow("three") << QStringLiteral("+OK 3 4711") << 3;
    QTest::newRow("with text") << QStringLiteral("+OK 12 99999 messages") << 12;
}

void TstPop3Client::statCount()
{
    QFETCH(QString, reply);
    QFETCH(int, count);

    ScriptedServer server(QStringLiteral("S: +OK\nC: STAT\nS: ") + reply + QLatin1Char('\n'));
    // A value that no row expects. Had this started at 0, the "empty" row would pass even if no
    // count were ever written.
    int got = -1;
    {
        Pop3Client client(kShortLimits);
        QCOMPARE(play(client, server.port(), steps("connect stat"), nullptr, nullptr, &got), QString());
    }
    QCOMPARE(got, count);
    QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
}

// POP3 puts an extra dot before a line that begins with one, so that only a lone dot ends the
// reply. top() takes that dot off again: "..hidden: b" becomes ".hidden: b" and ".." becomes ".",
// without ending the reply.
void TstPop3Client::topRestoresStuffedLines()
{
    // In "S:  folded" the first blank belongs to the script and the second to the line, so the
    // result must keep one. The empty line becomes a bare CR LF at the end of the header, and the
    // closing dot is not part of it.
    ScriptedServer server(
        QStringLiteral("S: +OK\nC: TOP 7 0\nS: +OK top follows\nS: Subject: a\nS: ..hidden: b\n"
                       "S: ..\nS:  folded\nS: \nS: .\n"));
    QByteArray header;
    {
        Pop3Client client(kShortLimits);
        QCOMPARE(play(client, server.port(), steps("connect top7"), nullptr, &header), QString());
        QVERIFY(client.isConnected());
    }
    QCOMPARE(header, QByteArray("Subject: a\r\n.hidden: b\r\n.\r\n folded\r\n\r\n"));
    QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
}

// Each reply here is odd but does end with a lone dot, so the client can find where it stops. Rows
// without an error must give the bytes back unchanged; rows with one must still read up to that
// dot, since the connection is used again afterwards.
void TstPop3Client::oddHeaderKeepsStep_data()
{
    QTest::addColumn<QString>("reply"); // the script of the reply to TOP 1 after its "+OK", to its end
    QTest::addColumn<QByteArray>("header");
    // Holds the whole error text, not just the class. %PORT% is filled in by the test, as the port
    // is known only once the server runs.
    QTest::addColumn<QString>("error");

    const QString longLine = QString(LineClient::kMaxLineLength, QLatin1Char('x'));
    // The script spells a byte as text such as \x1b for the server to convert, while the expected
    // header holds the real byte. The last line feed ends the script line and is not sent.
    QTest::newRow("ISO-2022-JP subject")
        << QStringLiteral("raw: Subject: \\x1b$B$3$s\\x1b(B sale\\r\\n.\\r\\n\n")
        << QByteArray("Subject: \x1b$B$3$s\x1b(B sale\r\n") << QString();
    QTest::newRow("bare CR") << QStringLiteral("raw: X-A: a\\rb\\r\\n.\\r\\n\n")
                             << QByteArray("X-A: a\rb\r\n") << QString();
    // Only CR LF ends a line. If a lone CR or LF did, the dot behind it would look like the end of
    // the reply, and the true end would be left over as the answer to TOP 2.
    QTest::newRow("bare CR before a dot")
        << QStringLiteral("raw: X-A: a\\r.\\r\\n.\\r\\n\n") << QByteArray("X-A: a\r.\r\n") << QString();
    QTest::newRow("bare LF before a dot")
        << QStringLiteral("raw: X-A: a\\n.\\r\\n.\\r\\n\n") << QByteArray("X-A: a\n.\r\n") << QString();
    // The length is given because the constructor would otherwise stop at the NUL: five bytes for
    // "X-A: ", then a, NUL, b, CR and LF make 10.
    QTest::newRow("NUL") << QStringLiteral("raw: X-A: a\\x00b\\r\\n.\\r\\n\n")
                         << QByteArray("X-A: a\0b\r\n", 10) << QString();
    QTest::newRow("DEL and other control bytes")
        << QStringLiteral("raw: X-A: \\x7f\\x01\\x1f\\x08\\r\\n.\\r\\n\n")
        << QByteArray("X-A: \x7f\x01\x1f\x08\r\n") << QString();
    // Exactly kMaxLineLength bytes are still accepted; the CR LF does not count towards the limit.
    QTest::newRow("line at the limit")
        << QStringLiteral("S: ") + longLine + QStringLiteral("\nS: .\n") << longLine.toLatin1() + "\r\n"
        << QString();
    // "X-Long: " puts the line eight bytes over the limit. The expected header is empty because
    // top() raises and hands out no part of what it has read.
    QTest::newRow("line over the limit")
        << QStringLiteral("S: X-Long: ") + longLine + QStringLiteral("\nS: Subject: a\nS: .\n")
        << QByteArray()
        << QStringLiteral(
               "EProtocolError: 127.0.0.1:%PORT% sent a line longer than 65536 bytes in the header "
               "of message 1");
    // The rest of the long line is no line of its own: its lone dot does not end the reply.
    QTest::newRow("line over the limit, a dot after the cut")
        << QStringLiteral("S: ") + longLine + QStringLiteral(".\nS: .\n") << QByteArray()
        << QStringLiteral(
               "EProtocolError: 127.0.0.1:%PORT% sent a line longer than 65536 bytes in the header "
               "of message 1");
    // Tests the total and not the line length, as each line stays below 65536 bytes. With a total
    // limit of 4194304 the division gives 69, plus 1 is 70 lines, and their 4200000 filler bytes
    // are just enough to pass it.
    QTest::newRow("reply over the limit")
        << QStringLiteral("repeat %1: X-Filler: %2\nS: .\n")
               .arg(Pop3Client::kMaxMultiLineBytes / 60000 + 1)
               .arg(QString(60000, QLatin1Char('f')))
        << QByteArray()
        << QStringLiteral("EProtocolError: 127.0.0.1:%PORT% sent more than 4194304 bytes in the header of "
                          "message 1");
}

void TstPop3Client::oddHeaderKeepsStep()
{
    QFETCH(QString, reply);
    QFETCH(QByteArray, header);
    QFETCH(QString, error);

    // The second TOP is the real check for step: if the client left part of the first reply
    // unread, that rest would be taken for the answer to TOP 2.
    ScriptedServer server(QStringLiteral("S: +OK\nC: TOP 1 0\nS: +OK\n") + reply
        + QStringLiteral("C: TOP 2 0\nS: +OK\nS: Subject: next\nS: .\nC: QUIT\nS: +OK\n"));
    QByteArray got;
    QString text;
    {
        Pop3Client client(kShortLimits);
        // The returned class name is not needed, since the text begins with it. On success the
        // text stays empty, which is what the rows without an error hold.
        play(client, server.port(), steps("connect top1"), &text, &got);
        QCOMPARE(text, QString(error).replace(QStringLiteral("%PORT%"), QString::number(server.port())));
        QCOMPARE(got, header);
        QVERIFY(client.isConnected());
        QCOMPARE(play(client, server.port(), steps("top2 quit"), nullptr, &got), QString());
        QCOMPARE(got, QByteArray("Subject: next\r\n"));
    }
    QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
}

// There are two limits. Past the smaller one the client reads on to find the end and keeps the
// connection, as in the row "reply over the limit"; past this larger one it stops looking. For
// 67108864 bytes the script sends 1119 lines of 60000 filler bytes, 67140000 in all, and no
// closing dot.
void TstPop3Client::endlessReplyDropsConnection()
{
    ScriptedServer server(QStringLiteral("S: +OK\nC: TOP 1 0\nS: +OK\nrepeat %1: X-Filler: %2\n")
                              .arg(Pop3Client::kMaxDrainBytes / 60000 + 1)
                              .arg(QString(60000, QLatin1Char('f'))));
    QString text;
    {
        // A bound well beyond the time the flood takes, even under a sanitizer: the cap is under test.
        Pop3Client client({ 2000, 120000 });
        QCOMPARE(play(client, server.port(), steps("connect top1"), &text), QStringLiteral("EProtocolError"));
        QCOMPARE(text,
            QStringLiteral("EProtocolError: 127.0.0.1:%1 sent more than 67108864 bytes for the header of "
                           "message 1 without ending it")
                .arg(server.port()));
        QVERIFY(!client.isConnected());
    }
    // The server may be cut off while it still sends; what matters is that the client gave up.
    server.waitForEnd();
}

void TstPop3Client::failureInReplyDropsConnection()
{
    // What follows a broken reply would be taken for the reply to the next command.
    ScriptedServer server(QStringLiteral("S: +OK\nC: TOP 1 0\nS: +OK\nS: Subject: x\nsilent\n"));
    {
        Pop3Client client(kShortLimits);
        QCOMPARE(play(client, server.port(), steps("connect top1")), QStringLiteral("ETimeoutError"));
        QVERIFY(!client.isConnected());
        // The list has no "connect", so this plays on with the dropped client. The call must fail
        // at once and send nothing, as the script has no line for a second TOP.
        QCOMPARE(play(client, server.port(), steps("top2")), QStringLiteral("ESocketError"));
    }
    QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
}

// A refusal is a single line with no closing dot to follow. The client is in step right after it,
// so there is no reason to drop the connection; waiting for a dot here would end in a time-out.
void TstPop3Client::refusedTopKeepsConnection()
{
    ScriptedServer server(
        QStringLiteral("S: +OK\nC: TOP 1 0\nS: -ERR no\nC: TOP 2 0\nS: +OK\nS: Subject: y\nS: .\n"));
    {
        Pop3Client client(kShortLimits);
        QCOMPARE(play(client, server.port(), steps("connect top1")), QStringLiteral("EPop3ReplyError"));
        QVERIFY(client.isConnected());
        QCOMPARE(client.top(2, 0), QByteArray("Subject: y\r\n"));
    }
    QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
}

void TstPop3Client::quitClosesEvenWhenRefused()
{
    ScriptedServer server(QStringLiteral("S: +OK\nC: QUIT\nS: -ERR no\n"));
    Pop3Client client(kShortLimits);
    QCOMPARE(play(client, server.port(), steps("connect quit")), QStringLiteral("EPop3ReplyError"));
    QVERIFY(!client.isConnected());
    // The client still exists: the server sees the connection go because of the QUIT alone.
    QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
}

// Three ways to lose the connection before the QUIT. In each of them quit() must return without an
// error and without sending anything.
void TstPop3Client::quitOnlyOnOpenConnection_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("error"); // of the calls before the QUIT

    QTest::newRow("dropped after a time-out")
        << QStringLiteral("S: +OK\nC: TOP 1 0\nS: +OK\nS: Subject: x\nsilent\n") << steps("connect top1")
        << QStringLiteral("ETimeoutError");
    // "ready" is no number, so stat() raises. Unlike an over-long header line, this failure costs
    // the connection.
    QTest::newRow("dropped after a broken reply")
        << QStringLiteral("S: +OK\nC: STAT\nS: +OK ready\n") << steps("connect stat")
        << QStringLiteral("EProtocolError");
    // STAT itself succeeds here, hence the empty error. That the server has closed shows only
    // afterwards, and quit() has to cope with it.
    QTest::newRow("closed by the server")
        << QStringLiteral("S: +OK\nC: STAT\nlast: +OK 0 0\n") << steps("connect stat") << QString();
}

void TstPop3Client::quitOnlyOnOpenConnection()
{
    QFETCH(QString, script);
    QFETCH(QStringList, calls);
    QFETCH(QString, error);

    ScriptedServer server(script);
    Pop3Client client(kShortLimits);
    QCOMPARE(play(client, server.port(), calls), error);
    QCOMPARE(play(client, server.port(), steps("quit")), QString());
    QVERIFY(!client.isConnected());
    // The client still exists: the server sees the connection go because of quit() alone.
    QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
    // Asked only after the server has seen the connection end, so that a QUIT sent late would be
    // among the received bytes too.
    QVERIFY(!server.received().contains("QUIT"));
}

// A server may quote in its refusal what it was sent. The rows differ in the form of the echo and
// in the moment it comes.
void TstPop3Client::passwordNeverInErrors_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("echo in the clear") << QStringLiteral("S: -ERR bad password ") + kTestPassword
            + QLatin1Char('\n') << steps("connect user pass");
    QTest::newRow("echo in Base64") << QStringLiteral("S: -ERR bad ")
            + QString::fromLatin1(kTestPassword.toUtf8().toBase64())
            + QLatin1Char('\n') << steps("connect user pass");
    // The log-in has been accepted and the echo comes with the answer to STAT, so hiding the
    // password within pass() alone would not do.
    QTest::newRow("echo in a later refusal")
        << QStringLiteral("S: +OK\nC: STAT\nS: -ERR you said ") + kTestPassword + QLatin1Char('\n')
        << steps("connect user pass stat");
    // The reply is neither +OK nor -ERR, which leads to the error for a malformed reply instead of
    // the one for a refusal. That text must not show the password either.
    QTest::newRow("garbage echo") << QStringLiteral("S: ") + kTestPassword + QLatin1Char('\n')
                                  << steps("connect user pass");
}

void TstPop3Client::passwordNeverInErrors()
{
    QFETCH(QString, refusal);
    QFETCH(QStringList, calls);

    ScriptedServer server(kLogin + refusal);
    QString text;
    {
        Pop3Client client(kShortLimits);
        // Which class is raised does not matter here, only that something is.
        QVERIFY(!play(client, server.port(), calls, &text).isEmpty());
    }
    QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
    // Without this the next check could pass for the wrong reason, as an empty text holds no
    // password.
    QVERIFY(!text.isEmpty());
    QVERIFY2(!holdsTestPassword(text), qPrintable(text));
}

void TstPop3Client::refusesLineBreakInPassword_data()
{
    QTest::addColumn<QString>("password");
    // Sent as it stands, this would reach the server as two commands, PASS and DELE 1.
    QTest::newRow("CR LF") << kTestPassword + QStringLiteral("\r\nDELE 1");
    QTest::newRow("LF") << kTestPassword + QStringLiteral("\nDELE 1");
    QTest::newRow("NUL") << kTestPassword + QChar(0);
}

// Nothing goes out, and the text names the command, never the line.
void TstPop3Client::refusesLineBreakInPassword()
{
    QFETCH(QString, password);
    // The script ends with the answer to USER, so a PASS line, whole or in part, would be reported
    // as an extra line.
    ScriptedServer server(QStringLiteral("S: +OK\nC: USER *\nS: +OK\n"));
    QString text;
    {
        Pop3Client client(kShortLimits);
        client.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        client.user(QStringLiteral("test@mail.example.test"));
        // pass() is called directly because play() knows only the one fixed password. If nothing
        // is raised, the text stays empty and the comparison below fails.
        try {
            client.pass(password);
        } catch (const EProtocolError& e) {
            text = e.text();
        }
    }
    QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
    QCOMPARE(text,
        QStringLiteral(
            "EProtocolError: the password for 127.0.0.1:%1 holds a line break or a NUL byte; not sent")
            .arg(server.port()));
}

// No server is started: the port is one on which nothing listens, so the attempt to connect is
// what fails.
void TstPop3Client::refusedConnection()
{
    Pop3Client client(kShortLimits);
    QCOMPARE(play(client, closedLoopbackPort(), steps("connect")), QStringLiteral("ESocketError"));
    QVERIFY(!client.isConnected());
}

// Runs the tests with an event loop but without a GUI. The .moc file has to be included below
// because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TstPop3Client)
#include "tst_pop3client.moc"
