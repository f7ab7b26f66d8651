/*
 * Drives a TFormMain through its four logging calls, which add a line to the short or the full log
 * or append to its last line, and then inspects the two TSynMemo widgets. A log keeps the exact
 * text of its lines, while its document shows one row per line, with marks in place of breaks and
 * long lines cut short; many tests compare these two views. Others send mouse and key events to
 * check selection, word moves and copying, or look at painting, scrolling and colours. Each test
 * builds its own window, so no log text carries over from one to another.
 */
#include "MainForm/TFormMain.h"
#include "MainForm/TSynMemo.h"
#include "PrivateX.h"
#include "TestSettings.h"
#include "platform/Exceptions.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QRawFont>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include <set>

namespace {

// Counts the paint events that reach one widget. A log is a scroll area, which paints on its
// viewport, so that is the widget to pass in.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Returning false lets the event go on to the widget; true would swallow it and the widget
        // would not paint.
        return false;
    }
};

// The middle of the character at a position of a log, in the coordinates of the log's viewport.
QPoint charCentre(const TSynMemo* log, int position)
{
    // A cursor of its own on the document leaves the log's visible cursor and selection as they
    // are.
    QTextCursor cursor(log->document());
    // The position counts from the start of the document, not of the line; callers add the block's
    // position for later lines.
    cursor.setPosition(position);
    const QRect before = log->cursorRect(cursor);
    cursor.setPosition(position + 1);
    const QRect after = log->cursorRect(cursor);
    // Averages the left edges of this character and the next, so the point falls clearly on the
    // character and not on the boundary between two. Both positions must be in the same row for
    // that to hold.
    return { (before.left() + after.left()) / 2, before.center().y() };
}

// Delivers the event straight to the viewport and returns once it is handled. The first button is
// the one that changed, the second set those held afterwards: a move with the left button down
// passes NoButton and LeftButton, its release LeftButton and NoButton.
void sendMouse(
    TSynMemo* log, QEvent::Type type, const QPoint& point, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QWidget* viewport = log->viewport();
    QMouseEvent event(type, point, viewport->mapToGlobal(point), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
}

// Press, release, press and double-click at one point, as the platform delivers a double-click;
// the button stays down.
void doubleClickHeld(TSynMemo* log, const QPoint& point)
{
    sendMouse(log, QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
    sendMouse(log, QEvent::MouseButtonRelease, point, Qt::LeftButton, Qt::NoButton);
    sendMouse(log, QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
    // Callers go on from here with their own moves, and end the gesture with a release.
    sendMouse(log, QEvent::MouseButtonDblClick, point, Qt::LeftButton, Qt::LeftButton);
}

// Ordinary words, blanks between them, as a service's answer reads; nothing in them opens a comment
// or a string.
QString words(qsizetype length)
{
    QString text;
    while (text.size() < length)
        text += QStringLiteral("záznam přijat ");
    // The loop adds 14 characters at a time and overshoots: for 80 it builds 84 and cuts 4 off.
    // The text may therefore end inside a word.
    text.truncate(length);
    return text;
}

// The colour in which a log shows the character at a position of its last line: the colouring's,
// else the text's own, else the memo's.
QColor colourAt(const TSynMemo* log, int position)
{
    const QTextBlock block = log->document()->lastBlock();
    // The highlighter puts its colours into the layout as extra ranges and not into the document's
    // text, so they are looked up first. Positions in these ranges count from the start of the
    // block.
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        if (position >= range.start && position < range.start + range.length)
            return range.format.foreground().color();
    QTextCursor after(block);
    // A cursor's charFormat() is that of the character before it, hence one position further on.
    after.setPosition(block.position() + position + 1);
    if (after.charFormat().hasProperty(QTextFormat::ForegroundBrush))
        return after.charFormat().foreground().color();
    return log->palette().text().color();
}

// Counts the events delivered to a widget or to anything inside it.
class DeliveryCounter : public QObject
{
public:
    explicit DeliveryCounter(QWidget* within)
        : m_within(within)
    {
        // A filter on the application object sees the events for all objects of the main thread,
        // including those sent to children of the log such as its viewport and scroll bars.
        qApp->installEventFilter(this);
    }
    int delivered = 0;

protected:
    bool eventFilter(QObject* watched, QEvent*) override
    {
        // Walks from the receiver up through its parents, so an event for the widget itself or for
        // something nested in it counts once.
        for (QObject* o = watched; o; o = o->parent())
            if (o == m_within) {
                ++delivered;
                break;
            }
        return false;
    }

private:
    QWidget* m_within;
};

} // namespace

// Qt Test runs the private slots one by one and takes the rows for a test from the slot of the
// same name with _data at its end. The two static helpers find the logs by object name, so
// renaming a log in the window makes them return null.
class TstLogs : public QObject
{
    Q_OBJECT

private:
    static TSynMemo* shortLog(TFormMain& w) { return w.findChild<TSynMemo*>(QStringLiteral("smoShortLog")); }
    static TSynMemo* fullLog(TFormMain& w) { return w.findChild<TSynMemo*>(QStringLiteral("smoFullLog")); }

private Q_SLOTS:
    void wholeText_data()
    {
        // Each row: lines added (a "+" before a text appends it to the last line instead).
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("whole");
        QTest::addColumn<int>("lines");

        // No line at all gives an empty text, not a lone line end.
        QTest::newRow("nothing") << QStringList {} << QString() << 0;
        QTest::newRow("verdict appended")
            << QStringList { QStringLiteral("DNS test ... "), QStringLiteral("+OK") }
            << QStringLiteral("DNS test ... OK\r\n") << 1;
        QTest::newRow("trailing blank kept") << QStringList { QStringLiteral("Celkový status: ") }
                                             << QStringLiteral("Celkový status: \r\n") << 1;
        // Empty lines count as lines and each gets its own CR LF in the whole text.
        QTest::newRow("empty lines") << QStringList { QString(), QString(),
            QStringLiteral("Celkový status: ") }
                                     << QStringLiteral("\r\n\r\nCelkový status: \r\n") << 3;
        // A bare "+" appends an empty text: neither the content nor the line count changes.
        QTest::newRow("empty append")
            << QStringList { QStringLiteral("a"), QStringLiteral("+") } << QStringLiteral("a\r\n") << 1;
        // A break inside a text does not start a new line of the log: two added texts stay two
        // lines, although the whole text holds three line ends.
        QTest::newRow("CR LF inside a line")
            << QStringList { QStringLiteral("one\r\ntwo"), QStringLiteral("three") }
            << QStringLiteral("one\r\ntwo\r\nthree\r\n") << 2;
        QTest::newRow("lone LF inside") << QStringList { QStringLiteral("a\nb"), QStringLiteral("+c\rd") }
                                        << QStringLiteral("a\nbc\rd\r\n") << 1;
        QTest::newRow("line separator inside")
            << QStringList { QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") }
            << (QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b\r\n")) << 1;
        // QTextDocument would start a new block at this separator. The log has to keep it as part
        // of the line, so the count is 2 and the next line follows after its own CR LF.
        QTest::newRow("paragraph separator appended")
            << QStringList { QStringLiteral("report ... "),
                   QStringLiteral("+OK") + QChar(0x2029) + QStringLiteral("x"), QStringLiteral("next") }
            << (QStringLiteral("report ... OK") + QChar(0x2029) + QStringLiteral("x\r\nnext\r\n")) << 2;
        // QTextDocument uses these two code points internally to mark where a frame begins and
        // ends, so they must not reach it as plain text, yet the log's text has to give them back.
        QTest::newRow("frame marks inside")
            << QStringList { QStringLiteral("a") + QChar(0xFDD0) + QStringLiteral("b") + QChar(0xFDD1) }
            << (QStringLiteral("a") + QChar(0xFDD0) + QStringLiteral("b") + QChar(0xFDD1)
                   + QStringLiteral("\r\n"))
            << 1;
        QTest::newRow("appends follow each other")
            << QStringList { QStringLiteral("x"), QStringLiteral("+not found"), QStringLiteral("+found") }
            << QStringLiteral("xnot foundfound\r\n") << 1;
    }

    void wholeText()
    {
        QFETCH(QStringList, steps);
        TFormMain w(loopbackSettings());
        for (const QString& step : steps) {
            if (step.startsWith(QLatin1Char('+'))) {
                // Both logs get the same steps, so one table checks both of them.
                w.AppendShort(step.mid(1));
                w.AppendFull(step.mid(1));
            } else {
                w.AddShortLine(step);
                w.AddFullLine(step);
            }
        }
        QTEST(shortLog(w)->wholeText(), "whole");
        QTEST(fullLog(w)->wholeText(), "whole");
        QTEST(shortLog(w)->lineCount(), "lines");
        QTEST(fullLog(w)->lineCount(), "lines");
        // What the screen shows is one row per line, whatever the line holds.
        for (TSynMemo* log : { shortLog(w), fullLog(w) }) {
            QTextDocument* doc = log->document();
            // A QTextDocument has one block even when it is empty, so a log of 0 lines still shows
            // 1.
            QCOMPARE(doc->blockCount(), std::max(log->lineCount(), 1));
            for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
                doc->documentLayout()->blockBoundingRect(block); // lays the block out
                // A line separator left in the block's text would give its layout a second row.
                QCOMPARE(block.layout()->lineCount(), 1);
            }
        }
    }

    void shortLogColouredAsItGrows()
    {
        TFormMain w(loopbackSettings());
        w.AddShortLine(QStringLiteral("DNS test ... "));
        w.AppendShort(QStringLiteral("OK"));
        // The verdict came in a separate append, so the line written before it must have been
        // coloured again as a whole: OK starts at 13, after "DNS test ... ".
        const auto formats = shortLog(w)->document()->firstBlock().layout()->formats();
        QCOMPARE(formats.size(), 1);
        QCOMPARE(formats.at(0).start, 13);
        QCOMPARE(formats.at(0).format.foreground().color(), QColor(0, 128, 0));
        // The full log got no text in this test, and its only block has no colours.
        QVERIFY(fullLog(w)->document()->firstBlock().layout()->formats().isEmpty());
    }

    void paintedBeforeTheMethodReturns()
    {
        // A run blocks right after writing a line; the line must be on screen by then.
        TFormMain w(loopbackSettings());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Handles the paints still due from showing the window, so that they are not credited to
        // the calls below.
        QCoreApplication::processEvents();
        PaintCounter counter(shortLog(w)->viewport());

        w.AddShortLine(QStringLiteral("DNS test ... "));
        // No events are processed between the call and this check, so a paint counted here
        // happened inside the call.
        QVERIFY(counter.paints > 0);
        counter.paints = 0;
        w.AppendShort(QStringLiteral("OK"));
        QVERIFY(counter.paints > 0);
        counter.paints = 0;
        // Scrolled up by the user during a wait, the short log comes back to its end on screen.
        for (int i = 0; i < 60; ++i)
            w.AddShortLine(QStringLiteral("line %1").arg(i));
        // The jump to the top causes paints of its own; they are handled and the counter is
        // cleared before the line that is measured.
        shortLog(w)->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        counter.paints = 0;
        // The text goes to the full log, but the counter sits on the short one: writing to either
        // log brings the short one back to its end and paints it.
        w.AddFullLine(QStringLiteral("detail"));
        QVERIFY(counter.paints > 0);
    }

    void appendToEmptyLogRaises()
    {
        TFormMain w(loopbackSettings());
        QVERIFY_THROWS_EXCEPTION(ELogLineError, w.AppendShort(QStringLiteral("OK")));
        QVERIFY_THROWS_EXCEPTION(ELogLineError, w.AppendFull(QStringLiteral("OK")));
        // The refused append must not leave a line behind: the log is as empty as before.
        QCOMPARE(shortLog(w)->lineCount(), 0);
        QCOMPARE(fullLog(w)->lineCount(), 0);
        QCOMPARE(shortLog(w)->wholeText(), QString());
    }

    void emptiedLog()
    {
        TFormMain w(loopbackSettings());
        w.AddShortLine(QStringLiteral("a"));
        w.AddShortLine(QStringLiteral("b"));
        shortLog(w)->clearLines();
        QCOMPARE(shortLog(w)->wholeText(), QString());
        // The first line after clearing becomes line one again, with no empty line or leftover
        // text in front of it.
        w.AddShortLine(QStringLiteral("c"));
        QCOMPARE(shortLog(w)->wholeText(), QStringLiteral("c\r\n"));
        QCOMPARE(shortLog(w)->lines(), QStringList { QStringLiteral("c") });
    }

    void scrollsToEnd_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("fewer lines than rows") << 5 << QStringLiteral(" OK");
        QTest::newRow("more lines than rows") << 200 << QStringLiteral(" OK");
        QTest::newRow("answer with a paragraph separator")
            << 200 << (QStringLiteral(" Přijato") + QChar(0x2029) + QStringLiteral("děkujeme"));
        QTest::newRow("answer with a line separator")
            << 200 << (QStringLiteral(" Přijato") + QChar(0x2028) + QStringLiteral("děkujeme"));
    }

    void scrollsToEnd()
    {
        QFETCH(int, lines);
        QFETCH(QString, verdict);
        TFormMain w(loopbackSettings());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TSynMemo* log = shortLog(w);
        const int rows = log->visibleRows();
        // Keeps the table's names true: 5 lines must fit into the view and 200 must not.
        QVERIFY(rows > 5 && rows < 200);

        // The top line, counted from 1, that puts the last line into the bottom row. With 30 rows,
        // 200 lines give 200 + 1 - 30 = 171, which shows 171 to 200; 5 lines give -24, raised to
        // 1.
        auto expectedTop = [&] { return std::max(log->lineCount() + 1 - rows, 1); };
        for (int i = 0; i < lines; ++i) {
            w.AddShortLine(QStringLiteral("line %1").arg(i + 1));
            // Checked after every line and without processing events, so the view must have moved
            // within the call itself.
            QCOMPARE(log->topLine(), expectedTop());
        }
        // A verdict holding a separator must not add a row, or the last line would no longer end
        // up where expectedTop() puts it.
        w.AppendShort(verdict);
        QCOMPARE(log->topLine(), expectedTop());

        // Scrolled up by the user, the log comes back to its end with the next line of either log.
        log->verticalScrollBar()->setValue(0);
        w.AddFullLine(QStringLiteral("detail"));
        QCOMPARE(log->topLine(), expectedTop());
        log->verticalScrollBar()->setValue(0);
        // Even an empty append, which changes no text, brings the view back to the end.
        w.AppendShort(QString());
        QCOMPARE(log->topLine(), expectedTop());
    }

    void fullLogViewStays()
    {
        TFormMain w(loopbackSettings());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (int i = 0; i < 100; ++i)
            w.AddFullLine(QStringLiteral("detail %1").arg(i));
        QCOMPARE(fullLog(w)->topLine(), 1);
    }

    void doubleClickSelectsWord_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<QString>("selected");

        // The clicked position counts from the start of the line; the test adds the line's own
        // place in the document.
        struct Row
        {
            const char* name;
            QString line;
            int clicked;
            QString selected;
        };
        const Row rows[] = {
            { "address", QStringLiteral("Adresa: user@example.com."), 15,
                QStringLiteral("user@example.com.") },
            { "address, clicked on @", QStringLiteral("x user@example.com y"), 6,
                QStringLiteral("user@example.com") },
            { "host address", QStringLiteral("Host ip:127.0.0.1"), 9, QStringLiteral("ip:127.0.0.1") },
            { "quoted file name", QStringLiteral("soubor \"/tmp/a.xml\""), 10,
                QStringLiteral("\"/tmp/a.xml\"") },
            { "Czech letter ends a word", QStringLiteral("Celkový status: OK"), 1, QStringLiteral("Celkov") },
            { "Czech letter alone", QStringLiteral("Celkový status: OK"), 6, QStringLiteral("ý") },
            { "punctuation belongs to the word", QStringLiteral("Celkový status: OK"), 14,
                QStringLiteral("status:") },
            { "blanks", QStringLiteral("a   b"), 2, QStringLiteral("   ") },
            { "DEL is a word character", QStringLiteral("a") + QChar(127) + QStringLiteral("b c"), 0,
                QStringLiteral("a") + QChar(127) + QStringLiteral("b") },
            { "line break inside ends a word", QStringLiteral("one\r\ntwo"), 6, QStringLiteral("two") },
        };
        // Each of the 10 rows runs once per log, which makes 20 cases; the log's name in the row
        // title keeps the titles apart.
        for (const char* log : { "smoShortLog", "smoFullLog" })
            for (const Row& row : rows)
                QTest::addRow("%s, %s", log, row.name)
                    << QString::fromLatin1(log) << row.line << row.clicked << row.selected;
    }

    void doubleClickSelectsWord()
    {
        QFETCH(QString, log);
        QFETCH(QString, line);
        QFETCH(int, clicked);
        QFETCH(QString, selected);

        TFormMain w(loopbackSettings());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* memo = w.findChild<TSynMemo*>(log);
        // With a line in front, the tested line does not start at document position 0: it starts
        // at 6, after 5 letters and the block separator, so a mix-up of line and document
        // positions would show.
        w.AddShortLine(QStringLiteral("first"));
        w.AddFullLine(QStringLiteral("first"));
        w.AddShortLine(line);
        w.AddFullLine(line);
        const int lineStart = memo->document()->lastBlock().position();
        const QPoint point = charCentre(memo, lineStart + clicked);

        doubleClickHeld(memo, point);
        // The selection must be there while the button is still down, before any release.
        QCOMPARE(memo->textCursor().selectedText(), selected);
        // A hand is never quite still: moving a pixel with the button down keeps the word.
        sendMouse(memo, QEvent::MouseMove, point + QPoint(1, 0), Qt::NoButton, Qt::LeftButton);
        sendMouse(memo, QEvent::MouseButtonRelease, point + QPoint(1, 0), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(memo->textCursor().selectedText(), selected);
    }

    void doubleClickDragsByWords_data()
    {
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("selected");

        // On "Host ip:127.0.0.1 and user@example.com", double-clicked on the "2" of 127.
        QTest::newRow("onto the address") << 28 << QStringLiteral("ip:127.0.0.1 and user@example.com");
        // A blank is a unit as well: dragging onto the one at 21 extends the selection up to and
        // including it.
        QTest::newRow("onto the blank before it") << 21 << QStringLiteral("ip:127.0.0.1 and ");
        // Dragging backwards keeps the word first clicked selected in full and adds whole words in
        // front of it.
        QTest::newRow("back onto Host") << 1 << QStringLiteral("Host ip:127.0.0.1");
        QTest::newRow("within the word") << 14 << QStringLiteral("ip:127.0.0.1");
    }

    void doubleClickDragsByWords()
    {
        QFETCH(int, to);
        QFETCH(QString, selected);

        TFormMain w(loopbackSettings());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        TSynMemo* memo = shortLog(w);
        w.AddShortLine(QStringLiteral("Host ip:127.0.0.1 and user@example.com"));
        w.AddShortLine(QStringLiteral("abc def"));

        // The line is the first of its log, so positions in it and in the document are the same
        // here: 9 is the 2 of 127.
        doubleClickHeld(memo, charCentre(memo, 9));
        sendMouse(memo, QEvent::MouseMove, charCentre(memo, to), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(memo->textCursor().selectedText(), selected);
        sendMouse(memo, QEvent::MouseButtonRelease, charCentre(memo, to), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(memo->textCursor().selectedText(), selected);

        // A later press and drag goes by characters again.
        const int second = memo->document()->lastBlock().position();
        QTextCursor at(memo->document());
        at.setPosition(second + 1);
        // The centre of the cursor's rectangle lies on the boundary before the character, not on
        // its middle, so the drag runs exactly from position 1 to 5 of "abc def" and selects "bc
        // d".
        const QPoint from = memo->cursorRect(at).center();
        at.setPosition(second + 5);
        const QPoint onto = memo->cursorRect(at).center();
        sendMouse(memo, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        sendMouse(memo, QEvent::MouseMove, onto, Qt::NoButton, Qt::LeftButton);
        sendMouse(memo, QEvent::MouseButtonRelease, onto, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(memo->textCursor().selectedText(), QStringLiteral("bc d"));
    }

    void wordMoves_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QList<int>>("stops");

        // The stops are the document positions after each key press in turn; the test presses the
        // key as often as the list is long.
        struct Row
        {
            const char* name;
            QStringList lines;
            int start;
            bool forward;
            QList<int> stops;
        };
        const QStringList address { QStringLiteral("Host ip:127.0.0.1 and user@example.com") };
        // Ctrl+Right stops where the next word begins, or at a line's end. The address line has
        // words at 0, 5, 18 and 22 and ends at 38; the repeated 38 and 0 show that a further press
        // at either end stays put. For the keys a Czech letter does not split a word, unlike for a
        // double-click: "Celkový" is passed in one move, from 0 to 8. Between lines the end of one
        // and the start of the next are separate stops, 3 and 4, before the c at 6.
        const Row rows[] = {
            { "Ctrl+Right over an address", address, 0, true, { 5, 18, 22, 38, 38 } },
            { "Ctrl+Left over an address", address, 38, false, { 22, 18, 5, 0, 0 } },
            { "Ctrl+Left from inside a word", address, 30, false, { 22 } },
            { "Ctrl+Right from inside a word", address, 25, true, { 38 } },
            { "Ctrl+Right over Czech letters", { QStringLiteral("Celkový status: OK") }, 0, true,
                { 8, 16, 18 } },
            { "Ctrl+Left over Czech letters", { QStringLiteral("Celkový status: OK") }, 18, false,
                { 16, 8, 0 } },
            { "Ctrl+Right to the next line", { QStringLiteral("a b"), QStringLiteral("  c d") }, 2, true,
                { 3, 4, 6, 8, 9 } },
            { "Ctrl+Left to the previous line", { QStringLiteral("a b"), QStringLiteral("  c d") }, 6, false,
                { 4, 3, 2, 0 } },
        };
        for (const char* log : { "smoShortLog", "smoFullLog" })
            for (const Row& row : rows)
                QTest::addRow("%s, %s", log, row.name)
                    << QString::fromLatin1(log) << row.lines << row.start << row.forward << row.stops;
    }

    void wordMoves()
    {
        QFETCH(QString, log);
        QFETCH(QStringList, lines);
        QFETCH(int, start);
        QFETCH(bool, forward);
        QFETCH(QList<int>, stops);

        TFormMain w(loopbackSettings());
        auto* memo = w.findChild<TSynMemo*>(log);
        for (const QString& line : lines) {
            w.AddShortLine(line);
            w.AddFullLine(line);
        }
        QTextCursor cursor = memo->textCursor();
        cursor.setPosition(start);
        // textCursor() returns a copy, so the moved cursor has to be set back into the memo to
        // take effect.
        memo->setTextCursor(cursor);

        QList<int> reached;
        for (qsizetype i = 0; i < stops.size(); ++i) {
            QTest::keyClick(memo, forward ? Qt::Key_Right : Qt::Key_Left, Qt::ControlModifier);
            reached.append(memo->textCursor().position());
        }
        // Comparing the whole path at once makes a failure show each stop, not just the first
        // wrong one.
        QCOMPARE(reached, stops);
        QVERIFY(!memo->textCursor().hasSelection());
    }

    void wordSelectionByKeys()
    {
        TFormMain w(loopbackSettings());
        for (TSynMemo* memo : { shortLog(w), fullLog(w) }) {
            // Both logs get the line in each pass, so on its turn the full log holds it twice. The
            // positions used lie in the first line and are not affected.
            w.AddShortLine(QStringLiteral("Adresa user@example.com ok"));
            w.AddFullLine(QStringLiteral("Adresa user@example.com ok"));
            QTextCursor cursor = memo->textCursor();
            cursor.setPosition(7);
            memo->setTextCursor(cursor);
            QTest::keyClick(memo, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(memo->textCursor().selectedText(), QStringLiteral("user@example.com "));
            // The anchor stays at 7. The first press takes back the selected address, the second
            // goes on to 0, so the selection now lies in front of the anchor.
            QTest::keyClick(memo, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
            QTest::keyClick(memo, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(memo->textCursor().selectedText(), QStringLiteral("Adresa "));
        }
    }

    void longLineShownShortened_data()
    {
        // Each row: the texts appended, one after another, to the line the report stage adds, and
        // how many of the line's characters its block shows; a shortened block ends in a mark.
        QTest::addColumn<QStringList>("appends");
        QTest::addColumn<int>("shown");
        const int limit = int(TSynMemo::kShownChars);
        const int prefix = int(QStringLiteral("Odesílám report na server ... ").size());

        QTest::newRow("one long answer") << QStringList { words(1 << 20) } << limit;
        // The first text brings the line to 40 under the limit and the second to 40 over it; the
        // last two are appended to a line already shortened and must not change what is shown.
        QTest::newRow("grown past the limit by appends") << QStringList { words(limit - prefix - 40),
            words(80), words(3000), QStringLiteral("x") } << limit;
        // A line of limit + 1 characters is shown whole, since the mark would need the place of
        // the one character it hides.
        QTest::newRow("one more than the limit, shown whole")
            << QStringList { words(limit - prefix), QStringLiteral("x") } << limit + 1;
        // After the first append the line has limit + 1 characters and is shown whole; the x makes
        // it limit + 2, so a character already on screen has to give way to the mark.
        QTest::newRow("two more than the limit")
            << QStringList { words(limit - prefix + 1), QStringLiteral("x") } << limit;
        // A pair of surrogates that the limit would split is left out whole.
        QTest::newRow("a pair across the limit")
            << QStringList { words(limit - prefix - 1) + QStringLiteral("\U0001F600 a konec") } << limit - 1;
    }

    void longLineShownShortened()
    {
        QFETCH(QStringList, appends);
        QFETCH(int, shown);
        TFormMain w(loopbackSettings());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QString start = QStringLiteral("Odesílám report na server ... ");
        w.AddShortLine(QStringLiteral("DNS test ... OK"));
        w.AddFullLine(QStringLiteral("DNS test ... "));
        w.AddShortLine(start);
        w.AddFullLine(start);
        for (const QString& text : appends) {
            w.AppendShort(text);
            w.AppendFull(text);
        }
        const QString whole = start + appends.join(QString());
        // In the row with limit + 1 characters shown equals the whole size, so no mark is expected
        // there.
        const bool shortened = shown < whole.size();

        for (TSynMemo* log : { shortLog(w), fullLog(w) }) {
            // The text stays whole.
            QCOMPARE(log->lines().last().size(), whole.size());
            QVERIFY(log->lines().last() == whole);
            QVERIFY(log->wholeText().endsWith(whole + QStringLiteral("\r\n")));
            // The screen shows its start, in one row, and a mark when there is more.
            const QTextBlock block = log->document()->lastBlock();
            // A block's length counts its separator, hence minus one; what remains is the shown
            // text plus the mark, if there is one.
            QCOMPARE(block.length() - 1, shown + (shortened ? 1 : 0));
            QVERIFY(block.text().startsWith(whole.first(shown)));
            QCOMPARE(block.text().endsWith(TSynMemo::goesOnMark()), shortened);
            log->document()->documentLayout()->blockBoundingRect(block);
            QCOMPARE(block.layout()->lineCount(), 1);
            // A copy of the line gets all of it.
            QTextCursor line(block);
            line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            log->setTextCursor(line);
            // The selection covers just the block's shown text and mark, but the clipboard must
            // get the complete line.
            log->copy();
            QVERIFY(QGuiApplication::clipboard()->text() == whole);
        }
    }

    void copyGivesTheLinesText_data()
    {
        // Each row: the lines, and the selection as positions in the document (-1 for its end).
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("copied");
        const int limit = int(TSynMemo::kShownChars);
        const QString longLine = words(limit + 500);

        // In the document the breaks stand as visible marks; the copy has to turn them back into
        // the original characters.
        QTest::newRow("breaks, not their marks")
            << QStringList { QStringLiteral("one\r\ntwo") + QChar(0x2028) + QStringLiteral("three") } << 0
            << -1 << (QStringLiteral("one\r\ntwo") + QChar(0x2028) + QStringLiteral("three"));
        QTest::newRow("inside a shortened line") << QStringList { longLine } << 5 << 10 << longLine.mid(5, 5);
        QTest::newRow("up to the mark of a shortened line")
            << QStringList { longLine } << 5 << limit << longLine.mid(5, limit - 5);
        // Selecting the mark stands for selecting all the text hidden behind it, so the copy runs
        // to the real end of the line; the row above stops right before the mark and gets none of
        // it.
        QTest::newRow("over the mark") << QStringList { longLine } << 5 << limit + 1 << longLine.mid(5);
        // The mark alone yields just the hidden rest, here the last 500 characters.
        QTest::newRow("the mark alone")
            << QStringList { longLine } << limit << limit + 1 << longLine.mid(limit);
        // Copied lines are joined by a lone LF with nothing after the last one, whereas
        // wholeText() ends each line in CR LF.
        QTest::newRow("across lines")
            << QStringList { QStringLiteral("abc"), longLine, QStringLiteral("def") } << 1 << -1
            << (QStringLiteral("bc\n") + longLine + QStringLiteral("\ndef"));
        // The null string stands for a copy that must not touch the clipboard, as the test reads
        // it below.
        QTest::newRow("nothing selected") << QStringList { QStringLiteral("abc") } << 1 << 1 << QString();
    }

    void copyGivesTheLinesText()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, from);
        QFETCH(int, to);
        TFormMain w(loopbackSettings());
        for (const QString& line : lines) {
            w.AddShortLine(line);
            w.AddFullLine(line);
        }
        for (TSynMemo* log : { shortLog(w), fullLog(w) }) {
            // Known content makes it visible whether the copy wrote anything, and clears what the
            // pass for the other log left.
            QGuiApplication::clipboard()->setText(QStringLiteral("before"));
            QTextCursor cursor(log->document());
            cursor.setPosition(from);
            if (to < 0)
                cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            else
                cursor.setPosition(to, QTextCursor::KeepAnchor);
            log->setTextCursor(cursor);
            QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
            QFETCH(QString, copied);
            QVERIFY2(
                QGuiApplication::clipboard()->text() == (copied.isNull() ? QStringLiteral("before") : copied),
                qPrintable(QGuiApplication::clipboard()->text().left(80)));
        }
    }

    void colouringFollowsTheWholeLine_data()
    {
        // Each row: a long line built from texts appended one after another, then a short line,
        // and the colour of that short line's "OK".
        QTest::addColumn<QStringList>("appends");
        QTest::addColumn<QColor>("okColour");
        // Longer than a line is shown, so what a row adds behind it is out of sight, and only the
        // colour of the next line tells whether it was scanned.
        const QString filler = words(TSynMemo::kShownChars + 100);
        const QColor green(0, 128, 0), red(255, 0, 0);

        QTest::newRow("short line alone") << QStringList { words(100) } << green;
        QTest::newRow("comment opened beyond the screen")
            << QStringList { filler + QStringLiteral(" /* a") } << red;
        QTest::newRow("comment closed beyond the screen")
            << QStringList { QStringLiteral("/* ") + filler + QStringLiteral(" */") } << green;
        // This append changes nothing on screen, since the line is already shortened, yet it must
        // still carry the open comment into the next line.
        QTest::newRow("comment opened by a later append")
            << QStringList { filler, QStringLiteral(" /* a") } << red;
        QTest::newRow("comment closed by a later append")
            << QStringList { QStringLiteral("/* ") + filler, QStringLiteral(" */") } << green;
        // The comment mark stands inside a closed string and opens nothing, so the string has to
        // be recognised in the hidden part too.
        QTest::newRow("string beyond the screen holds the comment mark")
            << QStringList { filler + QStringLiteral(" \"/* \"") } << green;
    }

    void colouringFollowsTheWholeLine()
    {
        QFETCH(QStringList, appends);
        TFormMain w(loopbackSettings());
        w.AddShortLine(QStringLiteral("Odesílám report na server ... "));
        for (const QString& text : appends)
            w.AppendShort(text);
        w.AddShortLine(QStringLiteral("Celkový status: OK"));
        // Position 16 is the O of OK in the last line: green as a keyword, red when the comment is
        // still open.
        QTEST(colourAt(shortLog(w), 16), "okColour");
    }

    void shortenedLineEndsInAMark()
    {
        // The mark is grey in both logs, whatever the colouring around it.
        TFormMain w(loopbackSettings());
        // The quote is not closed, so the short log colours the line as a string; the mark must
        // stay grey even inside it.
        const QString line = QStringLiteral("\"") + words(TSynMemo::kShownChars + 10);
        w.AddShortLine(line);
        w.AddFullLine(line);
        for (TSynMemo* log : { shortLog(w), fullLog(w) }) {
            // The length includes the block separator, so the last character, the mark, is at
            // length - 2.
            const int mark = log->document()->lastBlock().length() - 2;
            QCOMPARE(log->document()->lastBlock().text().at(mark), TSynMemo::goesOnMark());
            QCOMPARE(colourAt(log, mark), QColor(128, 128, 128));
        }
        QCOMPARE(colourAt(shortLog(w), 0), QColor(0, 0, 255));
    }

    void nothingLeftQueuedPerLine()
    {
        // During a run nothing but the paints is delivered; what a line leaves queued would pile up,
        // and every later paint would walk past it.
        TFormMain w(loopbackSettings());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Clears what showing the window queued, so that only the 2000 lines written next can
        // leave events behind.
        QCoreApplication::processEvents();
        for (int i = 0; i < 1000; ++i) {
            w.AddShortLine(QStringLiteral("Pokus #%1 ... ").arg(i));
            w.AddFullLine(QStringLiteral("EPop3ReplyError: TOP %1 0 refused").arg(i));
        }
        // The counters start after the lines are written, so paints made during the calls are not
        // counted, only what is still waiting.
        DeliveryCounter shortCount(shortLog(w));
        DeliveryCounter fullCount(fullLog(w));
        QCoreApplication::sendPostedEvents();
        // One event left per line would make at least 1000 in a single log; the allowance of 50
        // leaves room for a few that do not grow with the lines.
        QVERIFY2(shortCount.delivered + fullCount.delivered < 50,
            qPrintable(QStringLiteral("%1 events were waiting for the logs")
                           .arg(shortCount.delivered + fullCount.delivered)));
        QCOMPARE(fullLog(w)->lineCount(), 1000);
    }

    void rightMarginAtItsColumn_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<int>("column");
        QTest::newRow("short log") << QStringLiteral("smoShortLog") << 150;
        QTest::newRow("full log") << QStringLiteral("smoFullLog") << 80;
    }

    void rightMarginAtItsColumn()
    {
        QFETCH(QString, log);
        QFETCH(int, column);
        TFormMain w(loopbackSettings());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        auto* memo = w.findChild<TSynMemo*>(log);
        // The text has to reach past column 150, so that the cursor has a place there and the view
        // can scroll to it.
        w.AddShortLine(QString(300, QLatin1Char('x')));
        w.AddFullLine(QString(300, QLatin1Char('x')));
        // The margin stands where the character of that column starts; scrolled into view.
        QTextCursor at(memo->document());
        at.setPosition(column);
        // Puts the column in the middle of the view: the scroll bar counts pixels, and the view is
        // not scrolled yet, so the column's left edge is also its distance from the start.
        memo->horizontalScrollBar()->setValue(memo->cursorRect(at).left() - memo->viewport()->width() / 2);
        QCoreApplication::processEvents();
        // Read again because scrolling moved the column; the next check makes sure that it is
        // really in view.
        const int expected = memo->cursorRect(at).left();
        QVERIFY(expected > 0 && expected < memo->viewport()->width());

        const QImage shot = memo->viewport()->grab().toImage();
        // A pixel row close to the bottom, far below the only line of text, so no part of a letter
        // is taken for the margin.
        const int y = shot.height() - 3;
        QList<int> margin;
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) == QColor(192, 192, 192))
                margin.append(x);
        // Exactly one pixel in the margin's grey: the margin is drawn, once, and one pixel wide.
        QCOMPARE(margin.size(), 1);
        QVERIFY2(std::abs(margin.first() - expected) <= 1,
            qPrintable(QStringLiteral("margin at %1, column %2 at %3")
                           .arg(margin.first())
                           .arg(column)
                           .arg(expected)));
    }

    void breakMarksDrawnByTheLogsFont()
    {
        TFormMain w(loopbackSettings());
        const QString line = QStringLiteral("a\rb\nc") + QChar(0x2028) + QStringLiteral("d") + QChar(0x2029)
            + QStringLiteral("e") + QChar(0xFDD0) + QStringLiteral("f") + QChar(0xFDD1);
        w.AddShortLine(line);
        w.AddFullLine(line);
        for (TSynMemo* log : { shortLog(w), fullLog(w) }) {
            // QRawFont stands for the one physical font behind the log's font, so the check below
            // does not count characters that Qt would draw from a substitute font.
            const QRawFont font = QRawFont::fromFont(log->font());
            QVERIFY(font.isValid());
            const QString shown = log->document()->firstBlock().text();
            // Each character is replaced by exactly one mark, so positions in the document and in
            // the line's text stay the same.
            QCOMPARE(shown.size(), line.size());
            std::set<char16_t> marks;
            for (qsizetype i = 0; i < line.size(); ++i) {
                if (line.at(i).isLetter())
                    continue;
                QVERIFY2(shown.at(i) != line.at(i), qPrintable(QStringLiteral("character %1").arg(i)));
                QVERIFY2(font.supportsCharacter(shown.at(i)),
                    qPrintable(QStringLiteral("%1 has no U+%2")
                                   .arg(font.familyName())
                                   .arg(shown.at(i).unicode(), 4, 16, QLatin1Char('0'))));
                marks.insert(shown.at(i).unicode());
            }
            // CR, LF, the line separator and the paragraph separator each have a mark of their own.
            QCOMPARE(marks.size(), size_t(5));
        }
    }

    // A double-click offers the highlighted word to the X11 primary selection. Offscreen there is no
    // primary selection: this runs primarySelectionUnderX, in a process of its own, on an X server
    // started here.
    void primarySelectionHoldsTheWord()
    {
        PrivateX x;
        // A machine where the X server cannot be started skips the test with the reason instead of
        // failing it.
        if (!x.start(PrivateX::Manager::None))
            QSKIP(qPrintable(x.whyNot()));
        const PrivateX::Result r = x.runCase("primarySelectionUnderX");
        // The child's output becomes the failure message, as its checks are not reported by this
        // process.
        QVERIFY2(r.passed, r.output.constData());
    }

    void primarySelectionUnderX()
    {
        // This slot is also called in the normal run of the class, where there is no private X
        // server; there it skips itself.
        if (!PrivateX::inChild())
            QSKIP("run by primarySelectionHoldsTheWord, under Xvfb");
        QClipboard* clipboard = QGuiApplication::clipboard();
        QVERIFY(clipboard->supportsSelection());
        TFormMain w(loopbackSettings());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, 30000));
        TSynMemo* log = shortLog(w);
        w.AddShortLine(QStringLiteral("Odeslání mailu ... OK"));
        // Two clicks through the window system's path, which makes a double-click of them.
        const QPoint point = charCentre(log, 2);
        // The click goes to the window and not to the viewport, so the point has to be converted
        // to the window's coordinates.
        QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, {}, log->viewport()->mapTo(&w, point));
        // The á at position 5 ends the word, as it does in the rows of doubleClickSelectsWord.
        QCOMPARE(log->textCursor().selectedText(), QStringLiteral("Odesl"));
        // The selection passes through the X server, so the check allows it time to arrive.
        QTRY_COMPARE_WITH_TIMEOUT(clipboard->text(QClipboard::Selection), QStringLiteral("Odesl"), 10000);
    }

    void memoSettings()
    {
        TFormMain w(loopbackSettings());
        for (TSynMemo* log : { shortLog(w), fullLog(w) }) {
            QVERIFY(log->isReadOnly());
            QCOMPARE(log->lineWrapMode(), QPlainTextEdit::NoWrap);
            QCOMPARE(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            QCOMPARE(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            QCOMPARE(log->font().pixelSize(), 13);
            QVERIFY(log->font().fixedPitch());
            // The strategy is a set of flags; masking tests this one and ignores the others.
            QCOMPARE(log->font().styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);
            // The order matters: Qt takes the first family that is installed, so the second is the
            // fallback.
            QCOMPARE(log->font().families().value(0), QStringLiteral("Courier New"));
            QCOMPARE(log->font().families().value(1), QStringLiteral("Liberation Mono"));
        }
        QCOMPARE(shortLog(w)->rightEdge(), 150);
        QCOMPARE(fullLog(w)->rightEdge(), 80);
    }
};

// The main function made here creates a QApplication, which the widgets need. The moc output has
// to be included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TstLogs)
#include "tst_logs.moc"
