/*
 * Checks both directions of mail handling: the bytes that MailMessage::toBytes writes, and the
 * subject that MailMessage::decodeSubject reads out of a raw header block. Small helpers here cut
 * a written message into header, fields and lines and undo its quoted-printable body, so the
 * writer is judged without help from the decoder. The round-trip tests then pass the written
 * header to decodeSubject and expect the same text back. The last table gives the decoder
 * handwritten headers, including malformed ones and charsets the writer tests do not produce.
 */
#include "platform/Exceptions.h"
#include "platform/MailMessage.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// The body carries a letter outside ASCII, so the transfer encoding has work to do, and it has no
// line end of its own.
MailMessage testMessage(const QString& subject)
{
    MailMessage message;
    message.subject = subject;
    message.fromAddress = QStringLiteral("sender@mail.example.test");
    message.toAddress = QStringLiteral("test@mail.example.test");
    message.body = QStringLiteral("Testovací mail z Postwarden.");
    return message;
}

QByteArray headerOf(const QByteArray& message)
{
    // The cut keeps the CRLF of the last field and drops the empty line: in "A: 1\r\n\r\nx" the
    // search gives 4, and the first 6 bytes are "A: 1\r\n". Without an empty line the result is
    // empty, not the whole message.
    const qsizetype end = message.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : message.left(end + 2);
}

// The header line of the field, its folded lines joined; empty when it is missing.
QByteArray field(const QByteArray& header, const QByteArray& name)
{
    const QByteArrayList lines = header.split('\n');
    QByteArray value;
    bool inField = false;
    for (QByteArray line : lines) {
        line.chop(line.endsWith('\r') ? 1 : 0);
        // A folded line is added with its leading blank, as unfolding takes away only the line
        // break. A folded line of some other field finds inField false and cannot match a name,
        // since it starts with a blank.
        if (inField && (line.startsWith(' ') || line.startsWith('\t'))) {
            value += line;
            continue;
        }
        // The colon is part of the comparison, so "Subject" does not match "Subjects:". A repeated
        // field overwrites the value and the last one wins, unlike in fieldLines, which stops
        // after the first.
        inField = line.toLower().startsWith(QByteArray(name.toLower() + ':'));
        if (inField)
            value = line.mid(name.size() + 1).trimmed();
    }
    return value;
}

// The lines of the first field of that name, as written.
QByteArrayList fieldLines(const QByteArray& header, const QByteArray& name)
{
    // The list doubles as the state: while it is empty the field is still being looked for, and
    // afterwards only folded lines may follow. The first other line ends the search.
    QByteArrayList found;
    for (QByteArray line : header.split('\n')) {
        line.chop(line.endsWith('\r') ? 1 : 0);
        if (!found.isEmpty() && (line.startsWith(' ') || line.startsWith('\t')))
            found << line;
        else if (!found.isEmpty())
            break;
        else if (line.toLower().startsWith(QByteArray(name.toLower() + ':')))
            found << line;
    }
    return found;
}

// Handles three cases: "=" before CRLF is a soft line break and vanishes, "=" before two
// characters becomes one byte, and the rest is copied. "=C3=AD" thus gives the two UTF-8 bytes of
// "í". An "=" with fewer than two characters behind it is copied as it stands.
QByteArray decodeQuotedPrintable(const QByteArray& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
            i += 2;
        } else if (text[i] == '=' && i + 2 < text.size()) {
            out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

// Qt Test runs a slot once for every row that the slot of the same name ending in _data has added,
// so the two must keep matching names and column types.
class TstMailMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesHeaderFields();
    void bodyIsQuotedPrintableUtf8();
    void travelsOver7Bit_data();
    void travelsOver7Bit();
    void subjectRoundTrip_data();
    void subjectRoundTrip();
    void prefixRoundTrip_data();
    void prefixRoundTrip();
    void refusesLineBreakInField_data();
    void refusesLineBreakInField();
    void decodesSubject_data();
    void decodesSubject();
};

void TstMailMessage::writesHeaderFields()
{
    const QByteArray header = headerOf(testMessage(QStringLiteral("Test message ID: {0A1B}")).toBytes());
    QCOMPARE(field(header, "Subject"), QByteArray("Test message ID: {0A1B}"));
    QCOMPARE(field(header, "From"), QByteArray("sender@mail.example.test"));
    QCOMPARE(field(header, "To"), QByteArray("test@mail.example.test"));
    QCOMPARE(field(header, "MIME-Version"), QByteArray("1.0"));
    // The anchors make the pattern cover the whole value: one pair of angle brackets, no blanks,
    // and the domain that both test addresses share.
    QVERIFY(QRegularExpression(QStringLiteral("\\A<[^<>@\\s]+@mail\\.example\\.test>\\z"))
                .match(QString::fromLatin1(field(header, "Message-ID")))
                .hasMatch());
    // RFC 5322 3.3: "Mon, 21 Dec 2026 23:04:36 +0100"
    QVERIFY2(QRegularExpression(
                 QStringLiteral(
                     "\\A[A-Z][a-z]{2}, \\d{1,2} [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\\z"))
                 .match(QString::fromLatin1(field(header, "Date")))
                 .hasMatch(),
        field(header, "Date").constData());
    QVERIFY(field(header, "Content-Type").startsWith("text/plain"));
    QVERIFY(field(header, "Content-Type").toLower().contains("charset=utf-8"));
    QCOMPARE(field(header, "Content-Transfer-Encoding").toLower(), QByteArray("quoted-printable"));
    // The helper returns an empty value for a missing field and for an empty one, so these two
    // checks accept either.
    QVERIFY(field(header, "Cc").isEmpty());
    QVERIFY(field(header, "Bcc").isEmpty());
}

void TstMailMessage::bodyIsQuotedPrintableUtf8()
{
    const QByteArray message = testMessage(QStringLiteral("x")).toBytes();
    const QByteArray body = message.mid(message.indexOf("\r\n\r\n") + 4);
    // The expected text ends in CRLF although the body was set without one: toBytes has to close
    // the last line.
    QCOMPARE(
        QString::fromUtf8(decodeQuotedPrintable(body)), QStringLiteral("Testovací mail z Postwarden.\r\n"));
}

void TstMailMessage::travelsOver7Bit_data()
{
    QTest::addColumn<QString>("subject");
    QTest::newRow("ASCII") << QStringLiteral("Test message ID: {6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    QTest::newRow("Czech") << QStringLiteral("Zkušební zpráva: {6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    // One pass is 39 characters, so the subject has 156 and cannot fit on a single header line.
    QTest::newRow("long") << QStringLiteral("Příliš žluťoučký kůň úpěl ďábelské ódy ").repeated(4);
}

void TstMailMessage::travelsOver7Bit()
{
    QFETCH(QString, subject);
    const QByteArray message = testMessage(subject).toBytes();
    // Where char is signed, a byte from 0x80 up is negative and would pass a plain comparison,
    // hence the cast.
    for (char c : message)
        QVERIFY2(static_cast<unsigned char>(c) < 0x80, "a byte outside 7-bit ASCII");
    QVERIFY(message.endsWith("\r\n"));
    // Looks at each LF in the message, body included. An LF at position 0 has no CR before it and
    // fails as well.
    for (qsizetype i = 0; i < message.size(); ++i) {
        if (message[i] == '\n')
            QVERIFY2(i > 0 && message[i - 1] == '\r', "a bare LF");
    }
    for (const QByteArray& line : message.split('\n'))
        QVERIFY(line.size() <= 999); // RFC 5322 2.1.1: 998 and the CR
}

void TstMailMessage::subjectRoundTrip_data()
{
    QTest::addColumn<QString>("subject");
    // Tells whether the written field must contain encoded words. Plain ASCII has to stay readable
    // on the wire even when the line is folded.
    QTest::addColumn<bool>("encoded");

    const QString id = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    QTest::newRow("default prefix") << QStringLiteral("Test message ID: ") + id << false;
    QTest::newRow("Czech prefix") << QStringLiteral("Zkušební zpráva: ") + id << true;
    QTest::newRow("long Czech prefix, folded")
        << QStringLiteral("Zkušební zpráva pro kontrolu doručení pošty na serveru, číslo: ") + id << true;
    QTest::newRow("long ASCII prefix, folded")
        << QStringLiteral("A test message with a long prefix that makes the line fold somewhere: ") + id
        << false;
    QTest::newRow("symbols") << QStringLiteral("[Postwarden] \"ID\" (test) <x> @ ") + id << false;
    QTest::newRow("empty") << QString() << false;
}

void TstMailMessage::subjectRoundTrip()
{
    QFETCH(QString, subject);
    QFETCH(bool, encoded);

    const QByteArray header = headerOf(testMessage(subject).toBytes());
    // Tested on the written form, because a writer that encoded every subject would still pass the
    // comparison after decoding.
    QCOMPARE(field(header, "Subject").contains("=?"), encoded);
    QCOMPARE(MailMessage::decodeSubject(header), subject);
}

// The subject that goes out decodes back to exactly the prefix and the test identity, whatever the
// prefix, and its lines keep the limits: 78 characters, 76 with encoded words, 75 for a word.
void TstMailMessage::prefixRoundTrip_data()
{
    QTest::addColumn<QString>("prefix");

    QTest::newRow("default") << QStringLiteral("Test message ID: ");
    QTest::newRow("long Czech") << QStringLiteral("čeština kůň číslo účtárna příliš: ");
    QTest::newRow("longer Czech") << QStringLiteral("Příliš žluťoučký kůň úpěl ďábelské ódy. ").repeated(3);
    QTest::newRow("mixed scripts") << QStringLiteral(
        "Zpráva Тест 测试 テスト ελληνικά 🙂: ");
    QTest::newRow("empty") << QString();
    QTest::newRow("one blank") << QStringLiteral(" ");
    // The blank after the colon is not part of the subject. Blanks that open the prefix must not
    // be dropped along with it.
    QTest::newRow("leading blanks") << QStringLiteral("  Test message ID: ");
    QTest::newRow("leading blanks, Czech") << QStringLiteral("   Zpráva č. ");
    QTest::newRow("trailing blanks") << QStringLiteral("Test message ID:   ");
    QTest::newRow("blank runs inside") << QStringLiteral("Test  message   ID: ");
    QTest::newRow("tabs") << QStringLiteral("\tTest\tID:\t");
    // Sent as plain text, this prefix would come back as "Test". It has to return with all its
    // marks.
    QTest::newRow("looks like an encoded word") << QStringLiteral("=?utf-8?q?Test?= ");
    // In Q encoding "_" stands for a blank, "=" opens a hex pair and "?" separates the parts of a
    // word, so each of them has to survive as a plain character.
    QTest::newRow("Q specials") << QStringLiteral("a_b=c?d \"e\" (f) ?= =? ");
    // The NUL is added as a QChar and is part of the string, not its end. The line check in
    // prefixRoundTrip allows no control character but the tab, so these cannot go out as they are.
    QTest::newRow("control characters") << QStringLiteral("A") + QChar(0) + QStringLiteral("B\x07\x7f ");
    QTest::newRow("no-break space") << QStringLiteral("\u00a0ID\u00a0");
    QTest::newRow("no blank before the identity") << QStringLiteral("ID:");
    // With the identity this is one run of 138 characters without a blank. No fold can bring it
    // under 78, so plain ASCII has to be encoded here.
    QTest::newRow("long ASCII word") << QStringLiteral("x").repeated(100);
    QTest::newRow("many ASCII words") << QStringLiteral("word ").repeated(40);
    QTest::newRow("many Czech words") << QStringLiteral("čšž ").repeated(40);
    // "Subject: " and the identity take 47 characters; 78 is the longest line that stays plain.
    for (int length = 28; length <= 34; ++length) {
        // The length includes the closing blank, hence one "p" less. The lines run from 75 to 81
        // characters: 28 gives 75, 31 gives exactly 78, and from 32 on the subject no longer fits
        // on one plain line.
        QTest::addRow("ASCII, the line %d characters", 47 + length)
            << QStringLiteral("p").repeated(length - 1) + QLatin1Char(' ');
    }
    // An encoded word ends at a character of one, two, three or four bytes.
    for (int shift = 0; shift < 12; ++shift) {
        // One pass of the pattern takes 22 bytes in UTF-8: seven letters of 2, one sign of 3, one
        // of 4 and a blank. Each step adds one byte in front and so moves the place where a word
        // is full. The character of 4 bytes is also two QChars, which must not be parted.
        QTest::addRow("Czech shifted by %d", shift)
            << QStringLiteral("x").repeated(shift) + QStringLiteral("čšžýáíé€🙂 ").repeated(4);
    }
}

void TstMailMessage::prefixRoundTrip()
{
    QFETCH(QString, prefix);
    const QString testId = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

    const QByteArray header = headerOf(testMessage(prefix + testId).toBytes());
    const QByteArrayList lines = fieldLines(header, "Subject");
    QVERIFY(!lines.isEmpty());
    for (const QByteArray& line : lines) {
        // These are the raw lines without their line ends, so the size is the length that the
        // limits speak of. One encoded word on a line lowers that line's limit from 78 to 76.
        QVERIFY2(line.size() <= (line.contains("=?") ? 76 : 78), line.constData());
        for (char c : line)
            QVERIFY2(
                c == '\t' || (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f),
                line.constData());
        // An encoded word contains no blank, so splitting at blanks yields whole words. Their 75
        // characters include the "=?" and "?=" marks.
        for (const QByteArray& word : line.split(' '))
            QVERIFY2(!word.startsWith("=?") || word.size() <= 75, word.constData());
    }
    QCOMPARE(MailMessage::decodeSubject(header), prefix + testId);
}

void TstMailMessage::refusesLineBreakInField_data()
{
    QTest::addColumn<int>("which");
    QTest::newRow("subject") << 0;
    QTest::newRow("sender") << 1;
    QTest::newRow("recipient") << 2;
}

void TstMailMessage::refusesLineBreakInField()
{
    QFETCH(int, which);
    MailMessage message = testMessage(QStringLiteral("x"));
    // Written out unchanged, this value would end its field and start a Bcc line of its own. The
    // test wants an exception, not a message with the line break quietly removed.
    const QString injected = QStringLiteral("a@b.test\r\nBcc: victim@c.test");
    (which == 0 ? message.subject : which == 1 ? message.fromAddress : message.toAddress) = injected;
    QVERIFY_THROWS_EXCEPTION(EMimeError, message.toBytes());
}

void TstMailMessage::decodesSubject_data()
{
    // Raw bytes instead of a QString, since a header may hold a NUL, and the charsets are named
    // only inside the encoded words.
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("subject");

    QTest::newRow("plain") << QByteArray("From: a@b\r\nSubject: Test message ID: {X}\r\nTo: c@d\r\n\r\n")
                           << QStringLiteral("Test message ID: {X}");
    QTest::newRow("no empty line at the end") << QByteArray("Subject: hello\r\n") << QStringLiteral("hello");
    QTest::newRow("LF line ends") << QByteArray("Subject: hello\nTo: c@d\n\n") << QStringLiteral("hello");
    QTest::newRow("field name in lower case")
        << QByteArray("subject: hello\r\n\r\n") << QStringLiteral("hello");
    // Unfolding removes the line break and nothing else. The blank that opens the next line stays
    // in the subject, and in the row below so does the tab.
    QTest::newRow("folded") << QByteArray("Subject: Test message\r\n ID: {X}\r\n\r\n")
                            << QStringLiteral("Test message ID: {X}");
    QTest::newRow("folded with a tab") << QByteArray("Subject: Test message\r\n\tID: {X}\r\n\r\n")
                                       << QStringLiteral("Test message\tID: {X}");
    QTest::newRow("UTF-8 Q") << QByteArray("Subject: =?UTF-8?Q?Zku=C5=A1ebn=C3=AD?=\r\n\r\n")
                             << QStringLiteral("Zkušební");
    QTest::newRow("UTF-8 B") << QByteArray("Subject: =?utf-8?b?Wmt1xaFlYm7DrQ==?=\r\n\r\n")
                             << QStringLiteral("Zkušební");
    // The same byte means different letters in different charsets: F8 is "ř" here, but "ø" in
    // ISO-8859-1. A decoder that ignored the name of the charset would fail this row.
    QTest::newRow("ISO-8859-2") << QByteArray("Subject: =?iso-8859-2?q?P=F8=ED=B9ern=EC?=\r\n\r\n")
                                << QStringLiteral("Příšerně");
    QTest::newRow("windows-1250") << QByteArray("Subject: =?windows-1250?Q?=9Elu=9Dou=E8k=FD?=\r\n\r\n")
                                  << QStringLiteral("žluťoučký");
    QTest::newRow("KOI8-R") << QByteArray("Subject: =?koi8-r?B?8NLJ18XU?=\r\n\r\n")
                            << QStringLiteral("Привет");
    // The blank in the result comes from the "_" inside the first word. The one between the two
    // words is dropped.
    QTest::newRow("two encoded words") << QByteArray("Subject: =?utf-8?q?Test_?= =?utf-8?q?message?=\r\n\r\n")
                                       << QStringLiteral("Test message");
    // Two blanks are right here: one from the "_", the other from the fold. White space is dropped
    // only between two encoded words, not between a word and plain text.
    QTest::newRow("encoded word folded before the key")
        << QByteArray("Subject: =?utf-8?q?ID=3A_?=\r\n {X}\r\n\r\n") << QStringLiteral("ID:  {X}");
    QTest::newRow("trailing blank kept") << QByteArray("Subject: hello \r\n\r\n") << QStringLiteral("hello ");
    QTest::newRow("reply mark kept") << QByteArray("Subject: Re: hello\r\n\r\n")
                                     << QStringLiteral("Re: hello");
    // This row and the next two expect the same result. QCOMPARE treats a null and an empty
    // QString as equal, so they do not tell a missing subject from an empty one.
    QTest::newRow("no subject") << QByteArray("From: a@b\r\nTo: c@d\r\n\r\n") << QString();
    QTest::newRow("empty subject") << QByteArray("Subject:\r\n\r\n") << QString();
    QTest::newRow("empty block") << QByteArray() << QString();
    QTest::newRow("first of two") << QByteArray("Subject: one\r\nSubject: two\r\n\r\n")
                                  << QStringLiteral("one");
    // The second line starts with a tab and so belongs to Received. The search has to pass over it
    // and still find the field behind it.
    QTest::newRow("after a long Received") << QByteArray(
        "Received: from a by b\r\n\twith ESMTP id 1; Mon, 1 Jan 2024 00:00:00 +0000\r\n"
        "Subject: x\r\n\r\n") << QStringLiteral("x");
    QTest::newRow("a longer field name is another field")
        << QByteArray("Subjects: no\r\nSubject: yes\r\n\r\n") << QStringLiteral("yes");
    QTest::newRow("blank before the colon") << QByteArray("Subject : yes\r\n\r\n") << QStringLiteral("yes");
    QTest::newRow("nothing after the header counts")
        << QByteArray("From: a@b\r\n\r\nSubject: body\r\n") << QString();
    // A NUL byte cuts nothing: "key", NUL, "junk" must not read as "key".
    const QString keyNulJunk = QStringLiteral("key") + QChar(0) + QStringLiteral("junk");
    // QByteArrayLiteral takes its size from the literal and keeps the NUL. The QByteArray
    // constructor for a plain string would stop there and cut the header short. The rows that
    // write the NUL as "=00" do not have this problem.
    QTest::newRow("raw NUL") << QByteArrayLiteral("Subject: key\0junk\r\n\r\n") << keyNulJunk;
    QTest::newRow("NUL in a Q word") << QByteArray("Subject: =?UTF-8?Q?key=00junk?=\r\n\r\n") << keyNulJunk;
    QTest::newRow("NUL in a B word") << QByteArray("Subject: =?UTF-8?B?a2V5AGp1bms=?=\r\n\r\n") << keyNulJunk;
    QTest::newRow("NUL in an ISO-8859-2 word")
        << QByteArray("Subject: =?iso-8859-2?q?key=00junk?=\r\n\r\n") << keyNulJunk;
    // A NUL is not white space, so it counts as text between the words and stays in the result.
    QTest::newRow("NUL between two words")
        << QByteArrayLiteral("Subject: =?utf-8?q?key?=\0=?utf-8?q?junk?=\r\n\r\n") << keyNulJunk;
    QTest::newRow("NUL at the end") << QByteArray("Subject: =?utf-8?q?key=00?=\r\n\r\n")
                                    << QStringLiteral("key") + QChar(0);

    // RFC 2047 6.2: each word decoded on its own, the bytes of adjacent words of one charset joined,
    // the white space between them dropped. Expected values as Python's email package gives them.
    QTest::newRow("B words of one charset, the first padded")
        << QByteArray("Subject: =?UTF-8?B?YQ==?= =?UTF-8?B?Yg==?=\r\n\r\n") << QStringLiteral("ab");
    QTest::newRow("long Czech prefix as GMime writes it")
        << QByteArray("Subject: =?UTF-8?B?xI1lxaF0aW5hIGvFr8WIIMSNw61zbG8gw7rEjXTDoXJuYQ==?=\r\n"
                      " =?UTF-8?B?IHDFmcOtbGnFoTo=?= {7C9E6679-7425-40DE-944B-E07FC1F90AE7}\r\n\r\n")
        << QStringLiteral("čeština kůň číslo účtárna příliš: {7C9E6679-7425-40DE-944B-E07FC1F90AE7}");
    QTest::newRow("key, then a word with a spam tag") << QByteArray(
        "Subject: =?UTF-8?B?VGVzdCBtZXNzYWdlIElEOiB7WH0=?=\r\n =?UTF-8?B?IFtTUEFNXQ==?=\r\n\r\n")
                                                      << QStringLiteral("Test message ID: {X} [SPAM]");
    // Each word carries its own padding, so the words are decoded one at a time and their bytes
    // joined afterwards. The names differ in case only and must count as one charset.
    QTest::newRow("character split across B words")
        << QByteArray("Subject: =?UTF-8?B?xA==?= =?utf-8?B?jQ==?=\r\n\r\n") << QStringLiteral("č");
    // "ň" is C5 88 in UTF-8. The first word ends with C5 and the second holds 88; neither is valid
    // alone, and converting word by word would give two replacement characters.
    QTest::newRow("character split across folded Q words")
        << QByteArray("Subject: =?UTF-8?Q?ko=C5?=\r\n =?UTF-8?Q?=88?=\r\n\r\n") << QStringLiteral("koň");
    // The words differ in charset, so their bytes are converted separately, yet both blanks
    // between them still go.
    QTest::newRow("words of two charsets")
        << QByteArray("Subject: =?utf-8?q?a?=  =?iso-8859-2?q?=E8?=\r\n\r\n") << QStringLiteral("ač");
    QTest::newRow("no blank between two words")
        << QByteArray("Subject: =?utf-8?q?a?==?utf-8?q?b?=\r\n\r\n") << QStringLiteral("ab");
    QTest::newRow("text, then a word")
        << QByteArray("Subject: a =?utf-8?q?b?=\r\n\r\n") << QStringLiteral("a b");
    // A word is recognised without blanks around it, even in the middle of other text.
    QTest::newRow("word inside text")
        << QByteArray("Subject: a=?utf-8?q?b?=c\r\n\r\n") << QStringLiteral("abc");
    QTest::newRow("stateful charset")
        << QByteArray("Subject: =?iso-2022-jp?b?GyRCJUYlOSVIGyhC?=\r\n\r\n") << QStringLiteral("テスト");
    // RFC 2231 lets a language follow the charset after "*". It must be cut off before the charset
    // is looked up.
    QTest::newRow("charset with a language")
        << QByteArray("Subject: =?utf-8*cs?q?ko=C5=88?=\r\n\r\n") << QStringLiteral("koň");
    QTest::newRow("B without its padding")
        << QByteArray("Subject: =?utf-8?b?YQ?=\r\n\r\n") << QStringLiteral("a");
    QTest::newRow("empty encoded text") << QByteArray("Subject: =?utf-8?q?\?=\r\n\r\n") << QString();
    // "ZZ" is no hex pair and the last "=" has nothing behind it. Both stay as written, while the
    // rest of the word is still decoded.
    QTest::newRow("stray = in Q") << QByteArray("Subject: =?utf-8?q?a=ZZ=?=\r\n\r\n")
                                  << QStringLiteral("a=ZZ=");
    // FF occurs nowhere in UTF-8. It costs one replacement character and must not swallow the "b"
    // behind it.
    QTest::newRow("bytes outside UTF-8")
        << QByteArray("Subject: =?utf-8?q?a=FFb?=\r\n\r\n") << QStringLiteral("a\uFFFDb");
    QTest::newRow("bytes outside windows-1250")
        << QByteArray("Subject: =?windows-1250?q?a=81b?=\r\n\r\n") << QStringLiteral("a\uFFFDb");
    // C4 opens a character of two bytes, but the next word is in another charset and cannot
    // complete it. The open byte becomes a replacement character, and E8 is then read as "č".
    QTest::newRow("character cut off at the end")
        << QByteArray("Subject: =?utf-8?q?=C4?= =?iso-8859-2?q?=E8?=\r\n\r\n") << QStringLiteral("\uFFFDč");

    // Each run of words starts in the initial shift state, however the run before it ended.
    QTest::newRow("shift state after a cut-off character")
        << QByteArray("Subject: =?iso-2022-jp?b?GyRCJUYlOSVIJQ==?= x =?iso-2022-jp?q?abc?=\r\n\r\n")
        << QStringLiteral("テスト\uFFFD x abc");

    // Two names of one charset are one charset: a character split between their words comes out whole.
    QTest::newRow("utf-8 and utf8") << QByteArray("Subject: =?utf-8?b?xA==?= =?utf8?b?jQ==?=\r\n\r\n")
                                    << QStringLiteral("č");
    // In Shift_JIS "テ" is 83 65, and 65 is the ASCII letter "e". Read apart, the second word would
    // be a plain "e".
    QTest::newRow("shift_jis and sjis")
        << QByteArray("Subject: =?shift_jis?q?=83?= =?sjis?q?e?=\r\n\r\n") << QStringLiteral("テ");
    // The first word switches to two-byte characters and does not switch back. The second begins
    // with such a pair, so the shift state has to carry over from one word to the next.
    QTest::newRow("iso-2022-jp and csISO2022JP")
        << QByteArray("Subject: =?iso-2022-jp?q?=1B$B%F?= =?csISO2022JP?q?%9=1B(B?=\r\n\r\n")
        << QStringLiteral("テス");
    QTest::newRow("a name that only Qt knows")
        << QByteArray("Subject: =?x-sjis?q?=83e?=\r\n\r\n") << QStringLiteral("テ");
    // E8 is "č" in ISO-8859-2 and "è" in ISO-8859-1, so the third word shows that similar names
    // are not taken for one charset.
    QTest::newRow("iso-8859-2 and latin2 are one, latin1 another")
        << QByteArray("Subject: =?iso-8859-2?q?=E8?= =?latin2?q?=E8?=\r\n =?latin1?q?=E8?=\r\n\r\n")
        << QStringLiteral("ččè");

    // A field looks up 32 distinct charset names at most; a word naming one more stays as text.
    QByteArray unknownWords;
    QString unknownText;
    for (int n = 1; n <= 32; ++n) {
        // The number makes each name distinct, so every word needs a lookup of its own. Both
        // strings grow alike, because words in unknown charsets are expected back unchanged,
        // blanks included.
        const QByteArray word = "=?x-unknown-" + QByteArray::number(n) + "?q?u?=";
        unknownWords += " " + word;
        unknownText += QLatin1Char(' ') + QString::fromLatin1(word);
    }
    // The 32 unknown names use up the bound, so even utf-8 is no longer looked up and its word
    // stays as text. The call to mid(1) drops the first blank, which is the one after the colon.
    QTest::newRow("a 33rd name") << QByteArray("Subject:" + unknownWords + " =?utf-8?q?a?=\r\n\r\n")
                                 << unknownText.mid(1) + QStringLiteral(" =?utf-8?q?a?=");
    // Here utf-8 is looked up first and stays known, so the last word is decoded even though the
    // bound has been reached by then. The blanks next to undecoded words stay.
    QTest::newRow("a name from before the bound")
        << QByteArray("Subject: =?utf-8?q?a?=" + unknownWords + " =?utf-8?q?b?=\r\n\r\n")
        << QStringLiteral("a") + unknownText + QStringLiteral(" b");

    // RFC 2047 6.3 and 6.2: a malformed word, or one in a charset we cannot convert, stays as text.
    QTest::newRow("unknown charset") << QByteArray(
        "Subject: =?utf-8?q?a?= =?x-no-such-charset?q?b?= =?utf-8?q?c?=\r\n\r\n")
                                     << QStringLiteral("a =?x-no-such-charset?q?b?= c");
    // "-" is not in the standard base64 alphabet. The word is left whole; skipping the bad
    // character would show a text that nobody sent.
    QTest::newRow("B outside its alphabet")
        << QByteArray("Subject: =?utf-8?b?YW-j?=\r\n\r\n") << QStringLiteral("=?utf-8?b?YW-j?=");
    // An encoded word may not contain a blank, so this is ordinary text in spite of its marks.
    QTest::newRow("blanks inside a word") << QByteArray("Subject: =?iso-8859-1?q?this is some text?=\r\n\r\n")
                                          << QStringLiteral("=?iso-8859-1?q?this is some text?=");
    QTest::newRow("unknown encoding")
        << QByteArray("Subject: =?utf-8?x?abc?=\r\n\r\n") << QStringLiteral("=?utf-8?x?abc?=");
    QTest::newRow("no end") << QByteArray("Subject: =?utf-8?q?abc\r\n\r\n")
                            << QStringLiteral("=?utf-8?q?abc");
}

void TstMailMessage::decodesSubject()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, subject);
    // QString compares by length and not up to a NUL, so the rows with text behind a NUL do check
    // that text.
    QCOMPARE(MailMessage::decodeSubject(header), subject);
}

QTEST_GUILESS_MAIN(TstMailMessage)
#include "tst_mailmessage.moc"
