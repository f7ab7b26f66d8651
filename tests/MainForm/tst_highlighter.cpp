/*
 * Feeds lines of text to TSynAnySyn::pieces and compares the coloured stretches it returns, each a
 * start, a length and a kind, with lists written out by hand. The flag inComment goes in as the
 * state left by the line before and comes back as the state for the next one, so successive calls
 * must hand on the same variable. Table tests cover whole lines and lines of which only the start
 * is shown, and one test walks a comment over four lines. The last test attaches the highlighter
 * to a document and reads the colours from a block's layout.
 */
#include "MainForm/TSynAnySyn.h"

#include <QtTest>

using Kind = TSynAnySyn::Kind;
using Piece = TSynAnySyn::Piece;

// The lists travel through the test tables as QVariant values, which needs the type to be known to
// the meta-type system.
Q_DECLARE_METATYPE(QList<Piece>)

namespace QTest {
// Lets a failed comparison print each piece as (start,length,kind), the kind as its number. The
// specialisation has to stand before the first comparison of such lists, which would otherwise
// instantiate the general template.
template <> char* toString(const QList<Piece>& pieces)
{
    QByteArray out;
    for (const Piece& p : pieces)
        out += '(' + QByteArray::number(p.start) + ',' + QByteArray::number(p.length) + ','
            + QByteArray::number(int(p.kind)) + ')';
    // Qt Test releases the returned text with delete[], so it must be a copy made by qstrdup, not
    // a pointer into the local byte array.
    return qstrdup(out.constData());
}
} // namespace QTest

class TstHighlighter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void line_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QList<Piece>>("pieces");

        const Kind K = Kind::KeyWord, C = Kind::Constant, R = Kind::Comment, S = Kind::String;
        QTest::newRow("verdict OK") << QStringLiteral("DNS test ... OK") << QList<Piece> { { 13, 2, K } };
        QTest::newRow("verdict Chyba") << QStringLiteral("Ping ... Chyba") << QList<Piece> { { 9, 5, C } };
        // The word lists handed to pieces() are in capitals, yet every spelling here matches: the
        // comparison ignores case.
        QTest::newRow("case ignored") << QStringLiteral("ok Ok chyba CHYBA")
                                      << QList<Piece> { { 0, 2, K }, { 3, 2, K }, { 6, 5, C }, { 12, 5, C } };
        QTest::newRow("Nenalezen - chyba")
            << QStringLiteral("Pokus #3 ... Nenalezen - chyba") << QList<Piece> { { 6, 2, S }, { 25, 5, C } };
        // A full stop or a colon ends the word, so all three are found, at 0, 4 and 8; the next
        // row holds the characters that do not end it.
        QTest::newRow("OK then punctuation")
            << QStringLiteral("OK. OK: OK ") << QList<Piece> { { 0, 2, K }, { 4, 2, K }, { 8, 2, K } };
        QTest::newRow("OK inside longer words")
            << QStringLiteral("OKx OK1 OK_ OK- OK? OK! xOK") << QList<Piece> {};
        QTest::newRow("non-ASCII ends a word") << QStringLiteral("OKé") << QList<Piece> { { 0, 2, K } };
        // The digit in front takes the letters with it, so no keyword starts at 1.
        QTest::newRow("digits before OK") << QStringLiteral("1OK") << QList<Piece> {};
        QTest::newRow("advice line") << QStringLiteral("//////// Prosím ověřte OK")
                                     << QList<Piece> { { 0, 25, R } };
        QTest::newRow("status") << QStringLiteral("Celkový status: OK") << QList<Piece> { { 16, 2, K } };
        QTest::newRow("quoted file name")
            << QStringLiteral("\"/tmp/report OK.xml\"") << QList<Piece> { { 0, 20, S } };
        // Without a closing quote the string runs to the end of the line: 14 characters from
        // position 2, and the OK in it gets no piece of its own.
        QTest::newRow("unclosed quote")
            << QStringLiteral("a \"OK to the end") << QList<Piece> { { 2, 14, S } };
        QTest::newRow("block comment on one line")
            << QStringLiteral("OK /* OK */ OK") << QList<Piece> { { 0, 2, K }, { 3, 8, R }, { 12, 2, K } };
        // The piece takes the hash and the digits after it and stops at the first other character,
        // here after 3 of 4.
        QTest::newRow("hash and digits") << QStringLiteral("#12x") << QList<Piece> { { 0, 3, S } };
        QTest::newRow("lone hash") << QStringLiteral("# OK") << QList<Piece> { { 0, 1, S }, { 2, 2, K } };
    }

    void line()
    {
        QFETCH(QString, line);
        bool inComment = false;
        const QList<Piece> got
            = TSynAnySyn::pieces(line, inComment, { QStringLiteral("OK") }, { QStringLiteral("CHYBA") });
        QTEST(got, "pieces");
        // No row leaves a block comment open, so the flag must come back as it went in.
        QVERIFY(!inComment);
    }

    void commentAcrossLines()
    {
        const QStringList kw { QStringLiteral("OK") }, cs { QStringLiteral("CHYBA") };
        bool inComment = false;
        QCOMPARE(TSynAnySyn::pieces(QStringLiteral("OK /* start"), inComment, kw, cs),
            (QList<Piece> { { 0, 2, Kind::KeyWord }, { 3, 8, Kind::Comment } }));
        QVERIFY(inComment);
        // An empty line yields no piece but must not end the comment either.
        QCOMPARE(TSynAnySyn::pieces(QString(), inComment, kw, cs), QList<Piece> {});
        QVERIFY(inComment);
        QCOMPARE(TSynAnySyn::pieces(QStringLiteral("OK all comment"), inComment, kw, cs),
            (QList<Piece> { { 0, 14, Kind::Comment } }));
        QVERIFY(inComment);
        // The comment's piece includes the closing mark, 6 characters from 0, and keywords count
        // again right after it.
        QCOMPARE(TSynAnySyn::pieces(QStringLiteral("end */ OK"), inComment, kw, cs),
            (QList<Piece> { { 0, 6, Kind::Comment }, { 7, 2, Kind::KeyWord } }));
        QVERIFY(!inComment);
    }

    void shownStart_data()
    {
        // A log shows only the start of a very long line: pieces from there on are left out or cut,
        // while whether a comment runs on still follows the whole line.
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("commentBefore");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QList<Piece>>("pieces");
        QTest::addColumn<bool>("commentAfter");

        const Kind K = Kind::KeyWord, R = Kind::Comment, S = Kind::String;
        QTest::newRow("keyword beyond")
            << QStringLiteral("OK OK") << false << 3 << QList<Piece> { { 0, 2, K } } << false;
        // The whole string is 5 characters from 2; with 4 shown, only 2 of them remain.
        QTest::newRow("string cut") << QStringLiteral("a \"bcd\" e") << false << 4
                                    << QList<Piece> { { 2, 2, S } } << false;
        // The cut falls right behind "OK", but the word is judged at its full length, as OKAY.
        QTest::newRow("word across the end is not OK")
            << QStringLiteral("x OKAY") << false << 4 << QList<Piece> {} << false;
        QTest::newRow("comment opened beyond")
            << QStringLiteral("OK /* x") << false << 2 << QList<Piece> { { 0, 2, K } } << true;
        QTest::newRow("comment closed beyond")
            << QStringLiteral("a b */ OK") << true << 2 << QList<Piece> { { 0, 2, R } } << false;
        QTest::newRow("comment mark inside a string beyond")
            << QStringLiteral("OK \"/*\"") << false << 2 << QList<Piece> { { 0, 2, K } } << false;
        QTest::newRow("comment mark after a line comment beyond")
            << QStringLiteral("OK // /*") << false << 2 << QList<Piece> { { 0, 2, K } } << false;
        // With nothing shown there are no pieces, yet the line is still scanned and reports the
        // open comment.
        QTest::newRow("nothing shown") << QStringLiteral("/* a") << false << 0 << QList<Piece> {} << true;
        QTest::newRow("all shown") << QStringLiteral("OK /* a") << false << 7
                                   << QList<Piece> { { 0, 2, K }, { 3, 4, R } } << true;
    }

    void shownStart()
    {
        QFETCH(QString, line);
        QFETCH(bool, commentBefore);
        QFETCH(int, shown);
        // pieces() overwrites the flag, so it works on a copy of the row's starting state.
        bool inComment = commentBefore;
        QTEST(
            TSynAnySyn::pieces(line, inComment, { QStringLiteral("OK") }, { QStringLiteral("CHYBA") }, shown),
            "pieces");
        QTEST(inComment, "commentAfter");
    }

    void colours()
    {
        QTextDocument doc;
        TSynAnySyn colors(&doc);
        QCOMPARE(colors.format(Kind::KeyWord).foreground().color(), QColor(0, 128, 0));
        QCOMPARE(colors.format(Kind::KeyWord).fontWeight(), int(QFont::Bold));
        QCOMPARE(colors.format(Kind::Constant).foreground().color(), QColor(128, 0, 0));
        QCOMPARE(colors.format(Kind::Constant).fontWeight(), int(QFont::Bold));
        QCOMPARE(colors.format(Kind::Comment).foreground().color(), QColor(255, 0, 0));
        QVERIFY(colors.format(Kind::Comment).fontItalic());
        QCOMPARE(colors.format(Kind::String).foreground().color(), QColor(0, 0, 255));
        QVERIFY(!colors.format(Kind::String).fontItalic());

        // The document carries the colours: a line added later is coloured too.
        doc.setPlainText(QStringLiteral("a /* b\nc OK\nd */ OK"));
        // No event loop runs in this test, so the colouring is asked for directly before the
        // layout is read.
        colors.rehighlight();
        // The middle line lies inside the comment opened above it and closed below it: one red
        // range, and no green one for its OK.
        const QTextBlock middle = doc.findBlockByNumber(1);
        const auto ranges = middle.layout()->formats();
        QCOMPARE(ranges.size(), 1);
        QCOMPARE(ranges.at(0).format.foreground().color(), QColor(255, 0, 0));
    }
};

QTEST_MAIN(TstHighlighter)
#include "tst_highlighter.moc"
