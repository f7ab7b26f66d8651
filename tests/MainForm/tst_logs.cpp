#include "MainForm/TFormMain.h"
#include "MainForm/TSynMemo.h"
#include "TestSettings.h"
#include "platform/Exceptions.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

namespace {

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
        return false;
    }
};

} // namespace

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

        QTest::newRow("nothing") << QStringList {} << QString() << 0;
        QTest::newRow("verdict appended")
            << QStringList { QStringLiteral("DNS test ... "), QStringLiteral("+OK") }
            << QStringLiteral("DNS test ... OK\r\n") << 1;
        QTest::newRow("trailing blank kept") << QStringList { QStringLiteral("Celkový status: ") }
                                             << QStringLiteral("Celkový status: \r\n") << 1;
        QTest::newRow("empty lines") << QStringList { QString(), QString(),
            QStringLiteral("Celkový status: ") }
                                     << QStringLiteral("\r\n\r\nCelkový status: \r\n") << 3;
        QTest::newRow("empty append")
            << QStringList { QStringLiteral("a"), QStringLiteral("+") } << QStringLiteral("a\r\n") << 1;
        QTest::newRow("CR LF inside a line")
            << QStringList { QStringLiteral("one\r\ntwo"), QStringLiteral("three") }
            << QStringLiteral("one\r\ntwo\r\nthree\r\n") << 2;
        QTest::newRow("lone LF inside") << QStringList { QStringLiteral("a\nb"), QStringLiteral("+c\rd") }
                                        << QStringLiteral("a\nbc\rd\r\n") << 1;
        QTest::newRow("line separator inside")
            << QStringList { QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b") }
            << (QStringLiteral("a") + QChar(0x2028) + QStringLiteral("b\r\n")) << 1;
        QTest::newRow("paragraph separator appended")
            << QStringList { QStringLiteral("report ... "),
                   QStringLiteral("+OK") + QChar(0x2029) + QStringLiteral("x"), QStringLiteral("next") }
            << (QStringLiteral("report ... OK") + QChar(0x2029) + QStringLiteral("x\r\nnext\r\n")) << 2;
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
            QCOMPARE(doc->blockCount(), std::max(log->lineCount(), 1));
            for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
                doc->documentLayout()->blockBoundingRect(block); // lays the block out
                QCOMPARE(block.layout()->lineCount(), 1);
            }
        }
    }

    void shortLogColouredAsItGrows()
    {
        TFormMain w(loopbackSettings());
        w.AddShortLine(QStringLiteral("DNS test ... "));
        w.AppendShort(QStringLiteral("OK"));
        const auto formats = shortLog(w)->document()->firstBlock().layout()->formats();
        QCOMPARE(formats.size(), 1);
        QCOMPARE(formats.at(0).start, 13);
        QCOMPARE(formats.at(0).format.foreground().color(), QColor(0, 128, 0));
        QVERIFY(fullLog(w)->document()->firstBlock().layout()->formats().isEmpty());
    }

    void paintedBeforeTheMethodReturns()
    {
        // A run blocks right after writing a line; the line must be on screen by then.
        TFormMain w(loopbackSettings());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCoreApplication::processEvents();
        PaintCounter counter(shortLog(w)->viewport());

        w.AddShortLine(QStringLiteral("DNS test ... "));
        QVERIFY(counter.paints > 0);
        counter.paints = 0;
        w.AppendShort(QStringLiteral("OK"));
        QVERIFY(counter.paints > 0);
        counter.paints = 0;
        // Scrolled up by the user during a wait, the short log comes back to its end on screen.
        for (int i = 0; i < 60; ++i)
            w.AddShortLine(QStringLiteral("line %1").arg(i));
        shortLog(w)->verticalScrollBar()->setValue(0);
        QCoreApplication::processEvents();
        counter.paints = 0;
        w.AddFullLine(QStringLiteral("detail"));
        QVERIFY(counter.paints > 0);
    }

    void appendToEmptyLogRaises()
    {
        TFormMain w(loopbackSettings());
        QVERIFY_THROWS_EXCEPTION(ELogLineError, w.AppendShort(QStringLiteral("OK")));
        QVERIFY_THROWS_EXCEPTION(ELogLineError, w.AppendFull(QStringLiteral("OK")));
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
        QVERIFY(rows > 5 && rows < 200);

        auto expectedTop = [&] { return std::max(log->lineCount() + 1 - rows, 1); };
        for (int i = 0; i < lines; ++i) {
            w.AddShortLine(QStringLiteral("line %1").arg(i + 1));
            QCOMPARE(log->topLine(), expectedTop());
        }
        w.AppendShort(verdict);
        QCOMPARE(log->topLine(), expectedTop());

        // Scrolled up by the user, the log comes back to its end with the next line of either log.
        log->verticalScrollBar()->setValue(0);
        w.AddFullLine(QStringLiteral("detail"));
        QCOMPARE(log->topLine(), expectedTop());
        log->verticalScrollBar()->setValue(0);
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
            QCOMPARE(log->font().styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);
            QCOMPARE(log->font().families().value(0), QStringLiteral("Courier New"));
            QCOMPARE(log->font().families().value(1), QStringLiteral("Liberation Mono"));
        }
        QCOMPARE(shortLog(w)->rightEdge(), 150);
        QCOMPARE(fullLog(w)->rightEdge(), 80);
    }
};

QTEST_MAIN(TstLogs)
#include "tst_logs.moc"
