/*
 * Runs TFormMain::FindTestMail against a scripted POP3 server and checks its return value, the
 * text it leaves in both log memos and the commands it sends. Small helpers build the script
 * pieces for log-in, STAT, TOP, DELE and QUIT, and the data rows join them into whole sessions.
 * find() starts the server first, because its port goes into the settings and the expected log
 * lines, then fills the logs, makes the call and waits for the script to end before comparing. A
 * separate test covers a port that refuses the connection, which needs no script.
 */
#include "MainForm/TFormMain.h"
#include "MainForm/TSynMemo.h"
#include "tests/support/ExpectedLines.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestSettings.h"

#include <QTcpServer>
#include <QtTest>

namespace {

const QString kTestId = QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}");
// The complete subject that counts as a match. The rows vary it by single characters, so a change
// to the prefix or its one blank has to reach the hand-written encoded and folded subjects too.
const QString kKey = QStringLiteral("Test message ID: ") + kTestId;
// The port is known only once a server exists, so the expected texts carry a placeholder that
// find() fills in through portIn().
const QString kPeer = QStringLiteral("127.0.0.1:%PORT%");

QString login()
{
    return QStringLiteral("S: +OK Dovecot ready.\nC: USER test@mail.example.test\nS: +OK\nC: PASS ")
        + kTestPassword + QStringLiteral("\nS: +OK Logged in.\n");
}

QString stat(int count)
{
    // The mailbox size is made up as 1000 per message: stat(5) answers "+OK 5 5000".
    return QStringLiteral("C: STAT\nS: +OK %1 %2\n").arg(count).arg(count * 1000);
}

// TOP n 0 answered with a header whose Subject field is the given raw text (may hold folded lines).
QString top(int n, const QString& rawSubject)
{
    QString script
        = QStringLiteral("C: TOP %1 0\nS: +OK\nS: Return-Path: <sender@mail.example.test>\n").arg(n);
    // A null subject leaves the field out altogether, while an empty one that is not null still
    // writes a Subject line, since split() then returns one empty element.
    if (!rawSubject.isNull()) {
        const QStringList lines = rawSubject.split(QLatin1Char('\n'));
        script += QStringLiteral("S: Subject: ") + lines.first() + QLatin1Char('\n');
        // Continuation lines keep their own leading blank after the "S: " prefix, and that blank
        // is what marks them as folded. "Test message\n ID: " becomes "S: Subject: Test message"
        // and "S:  ID: ".
        for (int i = 1; i < lines.size(); ++i)
            script += QStringLiteral("S: ") + lines.at(i) + QLatin1Char('\n');
    }
    return script + QStringLiteral("S: From: sender@mail.example.test\nS: \nS: .\n");
}

// TOP n 0 answered with header lines as the "raw:" directive writes them (escapes \r, \n, \xHH).
QString rawTop(int n, const QString& rawLines)
{
    // The number is filled in first and the raw lines last, so a percent sign in the raw text is
    // not taken for a placeholder. The caller has to end each raw header line with its own \r\n
    // escape.
    return QStringLiteral("C: TOP %1 0\nS: +OK\nS: Return-Path: <spam@example.test>\nraw: %2\nS: \nS: .\n")
        .arg(n)
        .arg(rawLines);
}

QString dele(int n)
{
    return QStringLiteral("C: DELE %1\nS: +OK Marked to be deleted.\n").arg(n);
}

QString quit()
{
    return QStringLiteral("C: QUIT\nS: +OK Logging out.\n");
}

} // namespace

class TstFindTestMail : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs this with find() through the _data suffix and runs find() once per row, so the
    // two names must change together.
    void find_data();
    void find();
    void refusedConnection();
};

// In fullLog the first entry is what becomes of the empty last line, and further entries are lines
// added below it. Failures of TOP and DELE start a new line, hence the leading empty entry;
// failures of the connection, log-in, STAT and QUIT go onto the empty line itself. The verdict
// "found" or "not found" is then glued to whatever line is last, with no separator.
void TstFindTestMail::find_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("fullLog"); // after "Info"; the log held "Info" and an empty line
    QTest::addColumn<QString>("shortAppend"); // what the call appends to "Pokus #1 ... "

    const QString empty;
    // The 400 ms is the second value of settings.Limits in find(); change both together.
    const QString timeout
        = QStringLiteral("ETimeoutError: no reply from ") + kPeer + QStringLiteral(" within 400 ms");
    const QString closed
        = QStringLiteral("ESocketError: the connection to ") + kPeer + QStringLiteral(" is closed");

    QTest::newRow("empty mailbox") << login() + stat(0) + quit() << false << false
                                   << QStringList { QStringLiteral("not found") } << empty;
    QTest::newRow("first message matches") << login() + stat(1) + top(1, kKey) + dele(1) + quit() << false
                                           << true << QStringList { QStringLiteral("found") } << empty;
    QTest::newRow("third of five matches")
        << login() + stat(5) + top(1, QStringLiteral("Newsletter")) + top(2, QStringLiteral("Hello"))
            + top(3, kKey) + dele(3) + quit()
        << false << true << QStringList { QStringLiteral("found") } << empty;
    // STAT reports four messages, but the script goes from TOP 2 straight to DELE 2 and QUIT. The
    // scan therefore has to stop at its first match and leave messages 3 and 4 unread.
    QTest::newRow("two matches: the first is deleted")
        << login() + stat(4) + top(1, QStringLiteral("Hello")) + top(2, kKey) + dele(2) + quit() << false
        << true << QStringList { QStringLiteral("found") } << empty;
    // The subject must equal the key exactly: case, a trailing blank, a prefix, a suffix, a
    // missing last character and a doubled inner blank each rule a message out. With no match all
    // eight headers are read, and QUIT follows without a DELE.
    QTest::newRow("near misses") << login() + stat(8) + top(1, kKey.toLower())
            + top(2, kKey + QLatin1Char(' ')) + top(3, QStringLiteral("Re: ") + kKey)
            + top(4, kKey + QStringLiteral(" [SPAM]")) + top(5, QString(QLatin1String("")))
            + top(6, QString()) + top(7, kKey.chopped(1))
            + top(8, QStringLiteral("Test message ID:  ") + kTestId) + quit()
                                 << false << false << QStringList { QStringLiteral("not found") } << empty;
    // In Q encoding "_" stands for a blank and "=3A" for a colon, so the word decodes to "Test
    // message ID: " and the ID follows directly.
    QTest::newRow("encoded-word subject")
        << login() + stat(1) + top(1, QStringLiteral("=?utf-8?q?Test_message_ID=3A_?=") + kTestId) + dele(1)
            + quit()
        << false << true << QStringList { QStringLiteral("found") } << empty;
    // The key is plain ASCII, so its Latin-1 bytes mean the same in ISO-8859-2 and the decoded
    // text equals the key.
    QTest::newRow("Base64 encoded word in another charset") << login() + stat(1)
            + top(1,
                QStringLiteral("=?iso-8859-2?b?") + QString::fromLatin1(kKey.toLatin1().toBase64())
                    + QStringLiteral("?="))
            + dele(1) + quit() << false << true << QStringList { QStringLiteral("found") }
                                                            << empty;
    // Unfolding drops the line break but keeps the blank after it, which gives back the single
    // blank in "Test message ID: ".
    QTest::newRow("folded subject") << login() + stat(1)
            + top(1, QStringLiteral("Test message\n ID: ") + kTestId) + dele(1) + quit()
                                    << false << true << QStringList { QStringLiteral("found") } << empty;
    // The encoded word already ends in a blank and the fold adds another, so the subject reads
    // "Test message ID:  " before the ID and must not match.
    QTest::newRow("encoded word folded before the key: two blanks")
        << login() + stat(1) + top(1, QStringLiteral("=?utf-8?q?Test_message_ID=3A_?=\n ") + kTestId) + quit()
        << false << false << QStringList { QStringLiteral("not found") } << empty;
    // POP3 doubles a dot at the start of a line, so "..X-Odd: 1" is ordinary content. Only a line
    // with a single dot ends the reply.
    QTest::newRow("stuffed header lines")
        << login() + stat(1) + QStringLiteral("C: TOP 1 0\nS: +OK\nS: ..X-Odd: 1\nS: Subject: ") + kKey
            + QStringLiteral("\nS: \nS: .\n") + dele(1) + quit()
        << false << true << QStringList { QStringLiteral("found") } << empty;

    // Odd bytes in a message in front of ours are its own business: the scan reads past them.
    QTest::newRow("ISO-2022-JP subject before the match")
        << login() + stat(2) + rawTop(1, QStringLiteral("Subject: \\x1b$B$3$s$K$A$O\\x1b(B sale\\r\\n"))
            + top(2, kKey) + dele(2) + quit()
        << false << true << QStringList { QStringLiteral("found") } << empty;
    // The second raw line holds a dot right after a bare CR. A reader that took CR alone for a
    // line end would see the end of the reply there, and the leftover bytes would pass for the
    // answer to TOP 2.
    QTest::newRow("bare CR before the match")
        << login() + stat(2) + rawTop(1, QStringLiteral("Subject: a\\rb\\r\\nX-Odd: \\r.\\r\\n"))
            + top(2, kKey) + dele(2) + quit()
        << false << true << QStringList { QStringLiteral("found") } << empty;
    QTest::newRow("NUL before the match")
        << login() + stat(2) + rawTop(1, QStringLiteral("Subject: a\\x00b\\r\\n")) + top(2, kKey) + dele(2)
            + quit()
        << false << true << QStringList { QStringLiteral("found") } << empty;
    QTest::newRow("DEL before the match")
        << login() + stat(2) + rawTop(1, QStringLiteral("Subject: a\\x7fb\\r\\n")) + top(2, kKey) + dele(2)
            + quit()
        << false << true << QStringList { QStringLiteral("found") } << empty;
    // The line is 8 + 70000 = 70008 bytes, above the limit of 65536. The error costs only message
    // 1: the rest of its reply has to be read away so that TOP 2 gets its own answer on the same
    // connection.
    QTest::newRow("header line over the limit before the match")
        << login() + stat(2)
            + rawTop(
                1, QStringLiteral("X-Long: ") + QString(70000, QLatin1Char('x')) + QStringLiteral("\\r\\n"))
            + top(2, kKey) + dele(2) + quit()
        << false << true
        << QStringList { empty,
               QStringLiteral("EProtocolError: ") + kPeer
                   + QStringLiteral(" sent a line longer than 65536 bytes in the header of message 1found") }
        << empty;
    // Each line is 10 + 60000 = 60010 bytes and so passes the line limit, but 70 of them make
    // 4200700 bytes, above 4194304. The total is still below the limit after 69 lines.
    QTest::newRow("header over the limit before the match")
        << login() + stat(2) + QStringLiteral("C: TOP 1 0\nS: +OK\nrepeat 70: X-Filler: ")
            + QString(60000, QLatin1Char('f')) + QStringLiteral("\nS: .\n") + top(2, kKey) + dele(2) + quit()
        << false << true
        << QStringList { empty,
               QStringLiteral("EProtocolError: ") + kPeer
                   + QStringLiteral(" sent more than 4194304 bytes in the header of message 1found") }
        << empty;

    // A refusal up to and including STAT ends the session without a QUIT, so these scripts stop at
    // the -ERR line.
    QTest::newRow("wrong greeting")
        << QStringLiteral("S: -ERR too many connections\n") << false << false
        << QStringList { QStringLiteral("EPop3ReplyError: ") + kPeer
               + QStringLiteral(" answered the connection with -ERR too many connectionsnot found") }
        << empty;
    QTest::newRow("user name refused")
        << QStringLiteral("S: +OK\nC: USER *\nS: -ERR no such user\n") << false << false
        << QStringList { QStringLiteral("EPop3ReplyError: ") + kPeer
               + QStringLiteral(" answered the user name with -ERR no such usernot found") }
        << empty;
    QTest::newRow("log-in refused")
        << QStringLiteral("S: +OK\nC: USER *\nS: +OK\nC: PASS *\nS: -ERR [AUTH] Authentication failed.\n")
        << false << false
        << QStringList { QStringLiteral("EPop3ReplyError: ") + kPeer
               + QStringLiteral(" answered the password with -ERR [AUTH] Authentication failed.not found") }
        << empty;
    // The reply repeats the password in clear and in Base64, and the log must show stars in place
    // of both.
    QTest::newRow("log-in refused, password echoed")
        << QStringLiteral("S: +OK\nC: USER *\nS: +OK\nC: PASS *\nS: -ERR wrong: ") + kTestPassword
            + QLatin1Char(' ') + QString::fromLatin1(kTestPassword.toUtf8().toBase64()) + QLatin1Char('\n')
        << false << false
        << QStringList { QStringLiteral("EPop3ReplyError: ") + kPeer
               + QStringLiteral(" answered the password with -ERR wrong: ***** *****not found") }
        << empty;
    QTest::newRow("STAT refused") << login() + QStringLiteral("C: STAT\nS: -ERR mailbox locked\n") << false
                                  << false
                                  << QStringList { QStringLiteral("EPop3ReplyError: ") + kPeer
                                         + QStringLiteral(
                                             " answered STAT with -ERR mailbox lockednot found") }
                                  << empty;
    // A -ERR to TOP leaves the connection usable, so the next message is still tried, each failure
    // gets its own line, and QUIT is sent.
    QTest::newRow("no TOP") << login() + stat(2)
            + QStringLiteral("C: TOP 1 0\nS: -ERR unknown command\nC: TOP 2 0\nS: -ERR unknown command\n")
            + quit() << false
                            << false
                            << QStringList { empty,
                                   QStringLiteral("EPop3ReplyError: ") + kPeer
                                       + QStringLiteral(" answered TOP 1 with -ERR unknown command"),
                                   QStringLiteral("EPop3ReplyError: ") + kPeer
                                       + QStringLiteral(
                                           " answered TOP 2 with -ERR unknown commandnot found") }
                            << empty;
    QTest::newRow("one header fails, the next matches")
        << login() + stat(2) + QStringLiteral("C: TOP 1 0\nS: -ERR gone\n") + top(2, kKey) + dele(2) + quit()
        << false << true
        << QStringList { empty,
               QStringLiteral("EPop3ReplyError: ") + kPeer
                   + QStringLiteral(" answered TOP 1 with -ERR gonefound") }
        << empty;
    // The result tells whether the message was found, not whether it was deleted, so a refused
    // DELE or QUIT is logged and the call still returns true.
    QTest::newRow("DELE refused") << login() + stat(1) + top(1, kKey)
            + QStringLiteral("C: DELE 1\nS: -ERR permission denied\n") + quit()
                                  << false << true
                                  << QStringList { empty,
                                         QStringLiteral("EPop3ReplyError: ") + kPeer
                                             + QStringLiteral(
                                                 " answered DELE 1 with -ERR permission deniedfound") }
                                  << empty;
    QTest::newRow("QUIT refused after a match")
        << login() + stat(1) + top(1, kKey) + dele(1)
            + QStringLiteral("C: QUIT\nS: -ERR some deleted messages not removed\n")
        << false << true
        << QStringList { QStringLiteral("EPop3ReplyError: ") + kPeer
               + QStringLiteral(" answered QUIT with -ERR some deleted messages not removedfound") }
        << empty;
    QTest::newRow("QUIT refused, nothing found")
        << login() + stat(0) + QStringLiteral("C: QUIT\nS: -ERR no\n") << false << false
        << QStringList { QStringLiteral("EPop3ReplyError: ") + kPeer
               + QStringLiteral(" answered QUIT with -ERR nonot found") }
        << empty;
    // With messages waiting, a cancelled call sends neither TOP nor QUIT and writes no verdict, so
    // the empty line stays empty.
    QTest::newRow("cancel before the call, with messages")
        << login() + stat(2) << true << false << QStringList { empty } << empty;
    // With no messages the flag changes nothing: the session and the log are those of the plain
    // empty mailbox.
    QTest::newRow("cancel before the call, empty mailbox")
        << login() + stat(0) + quit() << true << false << QStringList { QStringLiteral("not found") }
        << empty;
    // The server closes right after accepting the password, so the log-in succeeds but no
    // connection is left for STAT. This is the one row where the short log gets text as well.
    QTest::newRow("not connected after the connect")
        << QStringLiteral("S: +OK\nC: USER *\nS: +OK\nC: PASS *\nlast: +OK Logged in.\n") << false << false
        << QStringList { empty, QStringLiteral("Connection errornot found") }
        << QStringLiteral("nepovedlo se připojit na server.");

    QTest::newRow("silent: greeting") << QStringLiteral("silent\n") << false << false
                                      << QStringList { timeout + QStringLiteral("not found") } << empty;
    QTest::newRow("silent: USER") << QStringLiteral("S: +OK\nC: USER *\nsilent\n") << false << false
                                  << QStringList { timeout + QStringLiteral("not found") } << empty;
    QTest::newRow("silent: PASS") << QStringLiteral("S: +OK\nC: USER *\nS: +OK\nC: PASS *\nsilent\n") << false
                                  << false << QStringList { timeout + QStringLiteral("not found") } << empty;
    QTest::newRow("silent: STAT") << login() + QStringLiteral("C: STAT\nsilent\n") << false << false
                                  << QStringList { timeout + QStringLiteral("not found") } << empty;
    // A broken reply drops the connection, so the rest of the scan fails at once and no QUIT is sent.
    QTest::newRow("silent: TOP") << login() + stat(2)
            + QStringLiteral("C: TOP 1 0\nS: +OK\nS: Subject: x\nsilent\n")
                                 << false << false
                                 << QStringList { empty, timeout, closed + QStringLiteral("not found") }
                                 << empty;
    // The timeout is logged once and no QUIT follows on the dropped connection, yet the match
    // still counts.
    QTest::newRow("silent: DELE") << login() + stat(1) + top(1, kKey) + QStringLiteral("C: DELE 1\nsilent\n")
                                  << false << true << QStringList { empty, timeout + QStringLiteral("found") }
                                  << empty;
    // Here DELE is confirmed before the server closes, so the missing QUIT leaves no error in the
    // log.
    QTest::newRow("closed after DELE")
        << login() + stat(1) + top(1, kKey) + QStringLiteral("C: DELE 1\nlast: +OK Marked to be deleted.\n")
        << false << true << QStringList { QStringLiteral("found") } << empty;
    QTest::newRow("silent: QUIT") << login() + stat(1) + top(1, kKey) + dele(1)
            + QStringLiteral("C: QUIT\nsilent\n")
                                  << false << true << QStringList { timeout + QStringLiteral("found") }
                                  << empty;
}

void TstFindTestMail::find()
{
    // The names and types must be those of the columns in find_data(), as QFETCH looks them up by
    // name at run time.
    QFETCH(QString, script);
    QFETCH(bool, cancelled);
    QFETCH(bool, result);
    QFETCH(QStringList, fullLog);
    QFETCH(QString, shortAppend);

    ScriptedServer server(script);
    TSettings settings = loopbackSettings();
    settings.Pop3Port = server.port();
    settings.Limits = { 2000, 400 };
    TFormMain w(settings);
    auto* shortLog = w.findChild<TSynMemo*>(QStringLiteral("smoShortLog"));
    auto* full = w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"));
    QVERIFY(shortLog && full);
    // These lines set up the logs the call expects to continue: an open attempt in the short log,
    // and an empty last line in the full log that takes the first text.
    w.AddShortLine(QStringLiteral("Pokus #1 ... "));
    w.AddFullLine(QStringLiteral("Info"));
    w.AddFullLine(QString());
    w.Cancelled = cancelled;

    QCOMPARE(w.FindTestMail(kTestId), result);

    // Released on every path: the server has seen the client go after the script's last line.
    QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
    QCOMPARE(shortLog->lines(), QStringList { QStringLiteral("Pokus #1 ... ") + shortAppend });
    const QStringList expected = QStringList { QStringLiteral("Info") } + fullLog;
    // Comparing the counts first catches surplus lines and keeps the index in the loop below
    // within range, since a failed QCOMPARE leaves the function.
    QCOMPARE(full->lineCount(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(lineMatches(portIn(expected.at(i), server.port()), full->lines().at(i)),
            qPrintable(full->lines().at(i)));
    // Checked for each row, not just for the one where the server echoes the password.
    for (const QString& log : { shortLog->wholeText(), full->wholeText() }) {
        QVERIFY(!holdsTestPassword(log));
    }
}

// Kept apart from the table because no server runs here. The port comes from closedLoopbackPort(),
// so the connection attempt itself fails.
void TstFindTestMail::refusedConnection()
{
    TSettings settings = loopbackSettings();
    settings.Pop3Port = closedLoopbackPort();
    TFormMain w(settings);
    auto* full = w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"));
    w.AddFullLine(QStringLiteral("Info"));
    w.AddFullLine(QString());

    QVERIFY(!w.FindTestMail(kTestId));
    // Still two lines: the error and the verdict both land on the line that was empty.
    QCOMPARE(full->lineCount(), 2);
    // The reason after the port comes from the system and can differ in wording, so {*} stands in
    // for it.
    QVERIFY2(lineMatches(QStringLiteral("ESocketError: cannot connect to 127.0.0.1:%1: {*}not found")
                             .arg(settings.Pop3Port),
                 full->lines().at(1)),
        qPrintable(full->lines().at(1)));
}

// Supplies main() with the application object that the form needs. The .moc include below belongs
// to it, because a Q_OBJECT class declared in a .cpp file needs its generated code in the same
// file.
QTEST_MAIN(TstFindTestMail)
#include "tst_findtestmail.moc"
