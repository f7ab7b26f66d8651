// Reads one report service reply of one size and shape and prints a line per repetition, with the
// process's peak resident memory before the first read (the body built) and after the last:
//
//   bench_reply --list
//   bench_reply --shape NAME [--mib N] [--reps N]
//     reply deep mib=14 seconds=... bytes=... refused=0 before_kib=... peak_kib=...
//
// flat, the reference: the answer as the service gives it, one Data element whose Result holds the
// whole size. Read: records, elements with two attributes and a line of text side by side in Data;
// deep, elements nested all the way beside Data (2,000,000 levels at 14 MiB); siblings, empty
// elements side by side in Data, one name; named, the same, each with a name of its own; wide,
// elements in Data with as many attributes as one may hold; entities, a Result of character
// references. Refused: deepdata, the nesting inside Data; attributes, Data with 500,000 attributes
// at 14 MiB; dtd, one entity referenced again and again. bench/run.sh runs each shape in a process of
// its own, so that the peak is that shape's.

#include "PeakMemory.h"
#include "platform/Exceptions.h"
#include "reporting/ReplyReader.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

constexpr qsizetype kMiB = 1024 * 1024;
const QByteArray kHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?><XmlResponse><Data";
const QByteArray kTail = "</Data></XmlResponse>";

// Repeats unit inside Data until the body has about size bytes.
QByteArray filled(qsizetype size, const QByteArray& unit)
{
    QByteArray body = kHead + '>';
    const qsizetype count = std::max<qsizetype>(1, (size - body.size() - kTail.size()) / unit.size());
    body += unit.repeated(count);
    return body + kTail;
}

QByteArray records(qsizetype size)
{
    return filled(size, "<Item Id=\"1000001\" Name=\"item\">A line of text about the item.</Item>");
}

// The reference: the answer as the service gives it, one Result that holds the whole size.
QByteArray flat(qsizetype size)
{
    const QByteArray open = kHead + " Result=\"";
    const QByteArray close = "\"/></XmlResponse>";
    return open + QByteArray(size - open.size() - close.size(), 'x') + close;
}

// Beside Data, which comes first; the reader reads it all.
QByteArray deep(qsizetype size)
{
    QByteArray body = kHead + " Result=\"ok\"/>";
    const QByteArray tail = "</XmlResponse>";
    const qsizetype levels = (size - body.size() - tail.size()) / 7;
    body += QByteArray("<e>").repeated(levels) + QByteArray("</e>").repeated(levels);
    return body + tail;
}

QByteArray deepInData(qsizetype size)
{
    QByteArray body = kHead + '>';
    const qsizetype levels = (size - body.size() - kTail.size()) / 7;
    body += QByteArray("<e>").repeated(levels) + QByteArray("</e>").repeated(levels);
    return body + kTail;
}

// 500,000 attributes in 14 MiB, their values padded to fill the size.
QByteArray attributes(qsizetype size)
{
    const qsizetype count = 500000 * size / (14 * kMiB);
    const qsizetype each = (size - kHead.size() - 20) / count;
    const QByteArray value((std::max<qsizetype>)(0, each - 12), 'v');
    QByteArray body = kHead;
    body.reserve(size + 64);
    for (qsizetype i = 0; i < count; ++i)
        body += " a" + QByteArray::number(1000000 + i) + "=\"" + value + '"';
    return body + "/></XmlResponse>";
}

QByteArray named(qsizetype size)
{
    QByteArray body = kHead + '>';
    body.reserve(size + 64);
    // Falling names, against the rising order of the JSON object's keys.
    for (qsizetype i = (size - body.size()) / 12; i > 0 && body.size() + 12 + kTail.size() <= size; --i)
        body += "<e" + QByteArray::number(10000000 + i) + "/>";
    return body + kTail;
}

QByteArray wide(qsizetype size)
{
    QByteArray unit = "<e";
    for (int i = 0; i < ReplyReader::kMaxAttributes; ++i)
        unit += " a" + QByteArray::number(10 + i) + "=\"value\"";
    return filled(size, unit + "/>");
}

QByteArray entities(qsizetype size)
{
    const QByteArray open = kHead + " Result=\"";
    const QByteArray close = "\"/></XmlResponse>";
    const QByteArray unit = "&amp;&lt;&#x10D;&#353;";
    return open + unit.repeated((size - open.size() - close.size()) / unit.size()) + close;
}

QByteArray dtd(qsizetype size)
{
    QByteArray body = "<!DOCTYPE XmlResponse [<!ENTITY e \"" + QByteArray(4000, 'x')
        + "\">]><XmlResponse><Data Result=\"";
    const qsizetype count = (size - body.size() - 20) / 3;
    return body + QByteArray("&e;").repeated(count) + "\"/></XmlResponse>";
}

using Clock = std::chrono::steady_clock;

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const std::vector<std::pair<QString, std::function<QByteArray(qsizetype)>>> shapes {
        { QStringLiteral("flat"), flat },
        { QStringLiteral("records"), records },
        { QStringLiteral("deep"), deep },
        { QStringLiteral("siblings"), [](qsizetype s) { return filled(s, "<e/>"); } },
        { QStringLiteral("named"), named },
        { QStringLiteral("wide"), wide },
        { QStringLiteral("entities"), entities },
        { QStringLiteral("deepdata"), deepInData },
        { QStringLiteral("attributes"), attributes },
        { QStringLiteral("dtd"), dtd },
    };

    QCommandLineParser parser;
    const QCommandLineOption listOption(QStringLiteral("list"), QStringLiteral("Names the shapes."));
    const QCommandLineOption shapeOption(
        QStringLiteral("shape"), QStringLiteral("The shape to read."), QStringLiteral("name"));
    const QCommandLineOption mibOption(QStringLiteral("mib"), QStringLiteral("Size of the reply in MiB."),
        QStringLiteral("n"), QStringLiteral("14"));
    const QCommandLineOption repsOption(QStringLiteral("reps"), QStringLiteral("Reads of the reply."),
        QStringLiteral("n"), QStringLiteral("1"));
    parser.addOptions({ listOption, shapeOption, mibOption, repsOption });
    parser.addHelpOption();
    parser.process(app);
    if (parser.isSet(listOption)) {
        for (const auto& shape : shapes)
            std::printf("%s\n", qPrintable(shape.first));
        return 0;
    }
    const auto shape = std::find_if(shapes.begin(), shapes.end(),
        [&](const auto& candidate) { return candidate.first == parser.value(shapeOption); });
    if (shape == shapes.end()) {
        std::fprintf(stderr, "bench_reply: name a shape with --shape (--list names them)\n");
        return 2;
    }
    const qsizetype mib = std::max<qsizetype>(1, parser.value(mibOption).toLongLong());
    const int reps = std::max(1, parser.value(repsOption).toInt());

    const QByteArray body = shape->second(mib * kMiB);
    const long before = peakKib();
    // Each read is timed from fresh memory, as the program reads a reply once (bench/run.sh runs each
    // repetition in a process of its own): later reads in one process find the heap warmed up by the
    // first, more so at one size than at another. A read too short for the clock is timed again and
    // again over kSpan; it allocates nothing that a warm heap would flatter.
    constexpr std::chrono::milliseconds kSpan(100);
    for (int i = 0; i < reps; ++i) {
        bool refused = false;
        long reads = 0;
        const auto readOnce = [&] {
            try {
                (void)ReplyReader::read(body);
            } catch (const EXMLReadError&) {
                refused = true;
            }
            ++reads;
        };
        const Clock::time_point start = Clock::now();
        readOnce();
        if (Clock::now() - start < std::chrono::milliseconds(1)) {
            while (Clock::now() - start < kSpan)
                readOnce();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count() / reads;
        std::printf("reply %s mib=%lld seconds=%.6f reads=%ld bytes=%lld refused=%d before_kib=%ld "
                    "peak_kib=%ld\n",
            qPrintable(shape->first), static_cast<long long>(mib), seconds, reads,
            static_cast<long long>(body.size()), int(refused), before, peakKib());
        std::fflush(stdout);
    }
    return 0;
}
