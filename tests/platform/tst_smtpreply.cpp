/*
 * Checks the parsing of single SMTP reply lines and the joining of a whole reply into one summary
 * text, without any network. The table feeds raw lines, already without their line end, to
 * parseSmtpReplyLine() and compares all four fields of the result.
 */
#include "platform/LineClient.h"
#include "platform/SmtpReply.h"

#include <QtTest>

class TstSmtpReply : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parsesLine_data();
    void parsesLine();
    void summaryJoinsLines();
};

// A refused line must leave the other fields at their defaults, code 0, isLast false and no text,
// so that nothing half-parsed is passed on.
void TstSmtpReply::parsesLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("isLast");
    QTest::addColumn<QByteArray>("text");

    // A code with nothing after it counts as a last line, just like one followed by a blank; only
    // the hyphen marks a continuation.
    QTest::newRow("bare code") << QByteArray("250") << true << 250 << true << QByteArray();
    QTest::newRow("code and blank") << QByteArray("250 ") << true << 250 << true << QByteArray();
    QTest::newRow("last line") << QByteArray("250 OK queued") << true << 250 << true
                               << QByteArray("OK queued");
    QTest::newRow("bare continuation") << QByteArray("250-") << true << 250 << false << QByteArray();
    QTest::newRow("continuation") << QByteArray("250-AUTH LOGIN PLAIN") << true << 250 << false
                                  << QByteArray("AUTH LOGIN PLAIN");
    QTest::newRow("greeting") << QByteArray("220 mail.example.test ESMTP") << true << 220 << true
                              << QByteArray("mail.example.test ESMTP");
    QTest::newRow("tab kept in text")
        << QByteArray("354 go\tahead") << true << 354 << true << QByteArray("go\tahead");
    QTest::newRow("empty") << QByteArray() << false << 0 << false << QByteArray();
    QTest::newRow("partial: one digit") << QByteArray("2") << false << 0 << false << QByteArray();
    QTest::newRow("partial: two digits") << QByteArray("25") << false << 0 << false << QByteArray();
    QTest::newRow("non-digit code") << QByteArray("2x0 OK") << false << 0 << false << QByteArray();
    QTest::newRow("letters") << QByteArray("OK 250") << false << 0 << false << QByteArray();
    // Three digits are not enough: the first must lie in 2 to 5, and the second may not be 6.
    QTest::newRow("first digit 1") << QByteArray("150 nope") << false << 0 << false << QByteArray();
    QTest::newRow("first digit 6") << QByteArray("650 nope") << false << 0 << false << QByteArray();
    QTest::newRow("second digit 6") << QByteArray("260 nope") << false << 0 << false << QByteArray();
    QTest::newRow("four digits") << QByteArray("2500 OK") << false << 0 << false << QByteArray();
    QTest::newRow("wrong separator") << QByteArray("250:OK") << false << 0 << false << QByteArray();
    // The length 7 is needed because the constructor would otherwise stop at the NUL and pass the
    // valid line "250 O".
    QTest::newRow("NUL byte") << QByteArray("250 O\0K", 7) << false << 0 << false << QByteArray();
    QTest::newRow("escape byte") << QByteArray("250 \x1b[2J") << false << 0 << false << QByteArray();
    // The 4 bytes of "250 " and the filling make exactly kMaxLineLength, which is still allowed;
    // the next row is 4 bytes longer and refused.
    QTest::newRow("longest line") << QByteArray("250 " + QByteArray(LineClient::kMaxLineLength - 4, 'a'))
                                  << true << 250 << true << QByteArray(LineClient::kMaxLineLength - 4, 'a');
    QTest::newRow("overlong line") << QByteArray("250 " + QByteArray(LineClient::kMaxLineLength, 'a'))
                                   << false << 0 << false << QByteArray();
}

void TstSmtpReply::parsesLine()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QFETCH(int, code);
    QFETCH(bool, isLast);
    QFETCH(QByteArray, text);

    const SmtpReplyLine reply = parseSmtpReplyLine(line);
    QCOMPARE(reply.valid, valid);
    QCOMPARE(reply.code, code);
    QCOMPARE(reply.isLast, isLast);
    QCOMPARE(reply.text, text);
}

void TstSmtpReply::summaryJoinsLines()
{
    SmtpReply reply;
    reply.code = 550;
    // The empty middle line must not leave two blanks in the summary.
    reply.lines = { "5.1.1 no such user", "", "see the postmaster" };
    QCOMPARE(reply.summary(), QByteArray("550 5.1.1 no such user see the postmaster"));
    // With no text at all the summary is the bare code, without a trailing blank.
    const SmtpReply bare { 250, { QByteArray() } };
    QCOMPARE(bare.summary(), QByteArray("250"));
}

QTEST_GUILESS_MAIN(TstSmtpReply)
#include "tst_smtpreply.moc"
