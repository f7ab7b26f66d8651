// Reads report service replies of one size in the shapes that cost a reader most, beside a flat reply
// of the same size, and prints one line per shape and repetition:
//
//   bench_reply [--mib N] [--reps N]
//     reply flat seconds=... bytes=... refused=0
//     reply deep seconds=... bytes=... refused=1
//     ...
//
// flat, the reference: the answer as the service gives it, one Data element whose Result holds the whole
// size. records: elements with two attributes and a line of text side by side in Data. deep: elements
// nested inside Data all the way (2,000,000 levels at 14 MiB). attributes: Data with 500,000 attributes
// at 14 MiB. siblings: empty elements side by side in Data, one name; named: the same, each with a name
// of its own. bound: as many elements and attributes as a reply may hold, their values filling the
// size. dtd: one entity referenced again and again.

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

QByteArray deep(qsizetype size)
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

QByteArray bound(qsizetype size)
{
    // Data and the document element are two of the elements; each of the others holds one attribute.
    const int count = std::min(ReplyReader::kMaxElements - 2, ReplyReader::kMaxAttributesInAll);
    const qsizetype each = (size - kHead.size() - kTail.size() - 1) / count;
    return filled(size, "<e a=\"" + QByteArray(std::max<qsizetype>(0, each - 8), 'v') + "\"/>");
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
    QCommandLineParser parser;
    const QCommandLineOption mibOption(QStringLiteral("mib"), QStringLiteral("Size of each reply in MiB."),
        QStringLiteral("n"), QStringLiteral("14"));
    const QCommandLineOption repsOption(QStringLiteral("reps"), QStringLiteral("Reads of each reply."),
        QStringLiteral("n"), QStringLiteral("1"));
    parser.addOptions({ mibOption, repsOption });
    parser.addHelpOption();
    parser.process(app);
    const qsizetype size = std::max<qsizetype>(1, parser.value(mibOption).toLongLong()) * kMiB;
    const int reps = std::max(1, parser.value(repsOption).toInt());

    const std::vector<std::pair<const char*, std::function<QByteArray(qsizetype)>>> shapes {
        { "flat", flat },
        { "records", records },
        { "deep", deep },
        { "attributes", attributes },
        { "siblings", [](qsizetype s) { return filled(s, "<e/>"); } },
        { "named", named },
        { "bound", bound },
        { "dtd", dtd },
    };
    for (const auto& [name, make] : shapes) {
        const QByteArray body = make(size);
        for (int i = 0; i < reps; ++i) {
            bool refused = false;
            const Clock::time_point start = Clock::now();
            try {
                (void)ReplyReader::read(body);
            } catch (const EXMLReadError&) {
                refused = true;
            }
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            std::printf("reply %s seconds=%.6f bytes=%lld refused=%d\n", name, seconds,
                static_cast<long long>(body.size()), int(refused));
            std::fflush(stdout);
        }
    }
    return 0;
}
