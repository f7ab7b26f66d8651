// Writes to the logs of the real window, shown, through its own operations, and prints what it cost:
//
//   bench_logs long --chars N
//     long chars=N seconds=... peak_kib=...
//   The report stage's line, then an answer of N characters of ordinary words appended to it, as a
//   service that answers at length would; the time runs from the append to the end of the work it
//   leaves pending. Each size runs in a process of its own, so that the peak belongs to it alone.
//
//   bench_logs many --lines N [--chunk M]
//     chunk n=1 lines=M seconds=...
//     many lines=N seconds=... first_seconds=... last_seconds=... peak_kib=...
//   N full-log lines, one per message of a mailbox whose every TOP fails, each painted as it comes.

#include "MainForm/Settings.h"
#include "MainForm/TFormMain.h"
#include "MainForm/TSynMemo.h"
#include "PeakMemory.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QEvent>

#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "bench_logs: %s\n", qPrintable(why));
    std::fflush(stderr);
    _exit(1);
}

class PaintSeen : public QObject
{
public:
    explicit PaintSeen(QWidget* widget) { widget->installEventFilter(this); }
    bool seen = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            seen = true;
        return QObject::eventFilter(watched, event);
    }
};

TSynMemo* log(TFormMain& window, const char* name)
{
    auto* found = window.findChild<TSynMemo*>(QString::fromLatin1(name));
    if (!found)
        fail(QStringLiteral("the window has no %1").arg(QString::fromLatin1(name)));
    return found;
}

void showAndWaitForPaint(TFormMain& window)
{
    PaintSeen paint(log(window, "smoShortLog")->viewport());
    window.show();
    const QDeadlineTimer deadline(5000);
    while (!paint.seen && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!paint.seen)
        fail(QStringLiteral("the window was never painted"));
}

// Words of ordinary text, blanks between them, as a service's answer would read.
QString ordinaryWords(qsizetype chars)
{
    static const char* const kWords[] = { "Report", "byl", "přijat", "a", "zpracován", "server", "odpověděl",
        "bez", "chyby", "záznam", "číslo", "uložen", "dne", "v", "pořádku", "děkujeme" };
    QString text;
    text.reserve(chars);
    for (size_t i = 0; text.size() < chars; ++i) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QString::fromUtf8(kWords[i % std::size(kWords)]);
    }
    text.truncate(chars);
    return text;
}

int benchLong(qsizetype chars)
{
    TFormMain window { TSettings {} };
    showAndWaitForPaint(window);
    window.AddShortLine(QStringLiteral("DNS test ... OK"));
    window.AddShortLine(QStringLiteral("Odesílám report na server ... "));
    const QString answer = ordinaryWords(chars);

    const Clock::time_point start = Clock::now();
    window.AppendShort(answer);
    QCoreApplication::processEvents();
    const Clock::time_point end = Clock::now();

    if (log(window, "smoShortLog")->lines().last().size() != 30 + answer.size())
        fail(QStringLiteral("the short log does not hold the whole answer"));
    std::printf("long chars=%lld seconds=%.6f peak_kib=%ld\n", static_cast<long long>(chars),
        secondsBetween(start, end), peakKib());
    return 0;
}

int benchMany(int lines, int chunk)
{
    TFormMain window { TSettings {} };
    showAndWaitForPaint(window);
    window.AddShortLine(QStringLiteral("Hledání mailu na serveru ... "));
    window.AddShortLine(QStringLiteral("Pokus #1 ... "));
    window.AddFullLine(QString());

    std::vector<double> chunks;
    const Clock::time_point start = Clock::now();
    Clock::time_point chunkStart = start;
    for (int n = 1; n <= lines; ++n) {
        window.AddFullLine(QStringLiteral("EPop3ReplyError: 127.0.0.1 answered TOP %1 0 with -ERR "
                                          "command not implemented")
                               .arg(n));
        if (n % chunk == 0 || n == lines) {
            const Clock::time_point now = Clock::now();
            chunks.push_back(secondsBetween(chunkStart, now));
            std::printf("chunk n=%zu lines=%d seconds=%.6f\n", chunks.size(), n, chunks.back());
            std::fflush(stdout);
            chunkStart = now;
        }
    }
    const Clock::time_point end = Clock::now();
    if (log(window, "smoFullLog")->lineCount() != lines + 1)
        fail(QStringLiteral("the full log does not hold every line"));
    std::printf("many lines=%d seconds=%.6f first_seconds=%.6f last_seconds=%.6f peak_kib=%ld\n", lines,
        secondsBetween(start, end), chunks.front(), chunks.back(), peakKib());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("what"), QStringLiteral("long or many"));
    const QCommandLineOption charsOption(QStringLiteral("chars"), QStringLiteral("Length of the answer."),
        QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption linesOption(QStringLiteral("lines"), QStringLiteral("Full-log lines."),
        QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption chunkOption(QStringLiteral("chunk"), QStringLiteral("Lines per timed chunk."),
        QStringLiteral("n"), QStringLiteral("10000"));
    parser.addOptions({ charsOption, linesOption, chunkOption });
    parser.addHelpOption();
    parser.process(app);

    const QStringList what = parser.positionalArguments();
    if (what == QStringList { QStringLiteral("long") })
        return benchLong(std::max<qsizetype>(0, parser.value(charsOption).toLongLong()));
    if (what == QStringList { QStringLiteral("many") })
        return benchMany(
            std::max(1, parser.value(linesOption).toInt()), std::max(1, parser.value(chunkOption).toInt()));
    parser.showHelp(2);
}
