/*
 * The three POP3 parsing functions are checked on single lines, without a server or a connection.
 * A status line is split into status and text, a data line is tested for the closing dot and freed
 * of its stuffing, and the text of a STAT reply gives the message count. Lines are passed without
 * their line end, and bad input shows as a value, Invalid or an empty optional, that the row
 * spells out.
 */
#include "platform/LineClient.h"
#include "platform/Pop3Reply.h"

#include <QtTest>

class TstPop3Reply : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesStatus_data();
    void parsesStatus();
    void parsesDataLine_data();
    void parsesDataLine();
    void parsesStatCount_data();
    void parsesStatCount();
};

void TstPop3Reply::parsesStatus_data()
{
    QTest::addColumn<QByteArray>("line");
    // Kept as int because an enum would have to be registered as a metatype before it could be a
    // column.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("bare +OK") << QByteArray("+OK") << int(Pop3Reply::Ok) << QByteArray();
    // The blank parts the status from the text and belongs to neither.
    QTest::newRow("+OK and blank") << QByteArray("+OK ") << int(Pop3Reply::Ok) << QByteArray();
    QTest::newRow("+OK with text") << QByteArray("+OK 2 320") << int(Pop3Reply::Ok) << QByteArray("2 320");
    QTest::newRow("bare -ERR") << QByteArray("-ERR") << int(Pop3Reply::Err) << QByteArray();
    QTest::newRow("-ERR with text") << QByteArray("-ERR no such message") << int(Pop3Reply::Err)
                                    << QByteArray("no such message");
    QTest::newRow("empty") << QByteArray() << int(Pop3Reply::Invalid) << QByteArray();
    QTest::newRow("partial +O") << QByteArray("+O") << int(Pop3Reply::Invalid) << QByteArray();
    QTest::newRow("partial -ER") << QByteArray("-ER") << int(Pop3Reply::Invalid) << QByteArray();
    // The status word has to end there or be followed by a blank; comparing the first three
    // characters would let this pass.
    QTest::newRow("+OKAY") << QByteArray("+OKAY") << int(Pop3Reply::Invalid) << QByteArray();
    QTest::newRow("-ERROR") << QByteArray("-ERROR") << int(Pop3Reply::Invalid) << QByteArray();
    QTest::newRow("lower case") << QByteArray("+ok") << int(Pop3Reply::Invalid) << QByteArray();
    QTest::newRow("SMTP code") << QByteArray("250 OK") << int(Pop3Reply::Invalid) << QByteArray();
    // The explicit size 7 is needed: without it QByteArray would stop at the NUL and hold the
    // valid line "+OK a".
    QTest::newRow("NUL byte") << QByteArray("+OK a\0b", 7) << int(Pop3Reply::Invalid) << QByteArray();
    // With "+OK " in front the line is four bytes over the limit. An Invalid reply gives no text,
    // so nothing of the bad line is passed on.
    QTest::newRow("overlong line") << QByteArray("+OK " + QByteArray(LineClient::kMaxLineLength, 'a'))
                                   << int(Pop3Reply::Invalid) << QByteArray();
}

void TstPop3Reply::parsesStatus()
{
    QFETCH(QByteArray, line);
    QFETCH(int, status);
    QFETCH(QByteArray, text);

    const Pop3Reply reply = parsePop3Reply(line);
    QCOMPARE(int(reply.status), status);
    QCOMPARE(reply.text, text);
    QCOMPARE(reply.isOk(), status == Pop3Reply::Ok);
}

void TstPop3Reply::parsesDataLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("isEnd");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("end") << QByteArray(".") << true << QByteArray();
    QTest::newRow("header line") << QByteArray("Subject: hi") << false << QByteArray("Subject: hi");
    // An empty line is data, since it closes the header in a TOP reply; it must not be mistaken
    // for the end.
    QTest::newRow("empty line") << QByteArray() << false << QByteArray();
    QTest::newRow("stuffed dot") << QByteArray("..") << false << QByteArray(".");
    QTest::newRow("stuffed text") << QByteArray("..hidden") << false << QByteArray(".hidden");
    // The end is a dot with nothing after it. Here a blank follows, so the line is data and loses
    // just its first dot.
    QTest::newRow("dot and blank") << QByteArray(". ") << false << QByteArray(" ");
}

void TstPop3Reply::parsesDataLine()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, isEnd);
    QFETCH(QByteArray, text);

    const Pop3DataLine data = parsePop3DataLine(line);
    QCOMPARE(data.isEnd, isEnd);
    QCOMPARE(data.text, text);
}

void TstPop3Reply::parsesStatCount_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("count"); // -1: no count

    // Zero messages is a valid count and has to differ from "no count".
    QTest::newRow("empty mailbox") << QByteArray("0 0") << 0;
    QTest::newRow("two messages") << QByteArray("2 320") << 2;
    QTest::newRow("text after") << QByteArray("3 1200 messages") << 3;
    // The size is beyond 32 bits, yet the count is still returned.
    QTest::newRow("huge size") << QByteArray("1 99999999999") << 1;
    QTest::newRow("nothing") << QByteArray() << -1;
    // A count without a size is refused, although the size is not part of the result.
    QTest::newRow("count only") << QByteArray("2") << -1;
    QTest::newRow("count and blank") << QByteArray("2 ") << -1;
    QTest::newRow("words") << QByteArray("mailbox ready") << -1;
    QTest::newRow("negative") << QByteArray("-1 0") << -1;
    // This does not fit a 32-bit int and must give no count, not a wrapped number.
    QTest::newRow("count too big") << QByteArray("99999999999 1") << -1;
    // The size has to be a number as well: "3x0" spoils the reply even though the count 2 is
    // readable.
    QTest::newRow("letters in size") << QByteArray("2 3x0") << -1;
}

void TstPop3Reply::parsesStatCount()
{
    QFETCH(QByteArray, text);
    QFETCH(int, count);

    const auto parsed = parsePop3StatCount(text);
    QCOMPARE(parsed.has_value(), count >= 0);
    // A row with -1 leaves the optional empty, and reading an empty one is undefined.
    if (parsed)
        QCOMPARE(*parsed, count);
}

QTEST_GUILESS_MAIN(TstPop3Reply)
#include "tst_pop3reply.moc"
