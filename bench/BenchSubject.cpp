// Decodes folded Subject fields of one size whose encoded words name many charsets, beside one whose
// words all name the same charset, and prints one line per shape and repetition:
//
//   bench_subject [--mib N] [--reps N]
//     subject one seconds=... bytes=... words=...
//     subject spellings seconds=... bytes=... words=...
//     ...
//
// one, the reference: "=?iso-8859-2?q?=E8?=" again and again. spellings: a name of its own in each word
// for that same charset ("iso-8859-2//x1", "iso-8859-2//x2", ...). unknown: a name of its own in each
// word that no converter knows. charsets: real charsets in turn, so that no two adjacent words join.
// Each word stands on a line of its own.

#include "platform/MailMessage.h"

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

// "Subject:" and words made by word(n) for n = 0, 1, ..., each folded onto a line of its own, until the
// header block has about size bytes.
QByteArray subject(qsizetype size, const std::function<QByteArray(qsizetype)>& word, qsizetype* words)
{
    QByteArray block = "Subject:";
    block.reserve(size + 256);
    qsizetype n = 0;
    for (; block.size() < size - 4; ++n) {
        block += ' ' + word(n) + "\r\n";
    }
    *words = n;
    return block + "\r\n";
}

const char* const kCharsets[] = { "iso-8859-2", "windows-1250", "iso-8859-1", "koi8-r", "iso-8859-5",
    "windows-1252", "iso-8859-15", "cp866", "iso-8859-7", "windows-1251" };

using Clock = std::chrono::steady_clock;

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption mibOption(QStringLiteral("mib"),
        QStringLiteral("Size of each header block in MiB."), QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption repsOption(QStringLiteral("reps"), QStringLiteral("Decodings of each subject."),
        QStringLiteral("n"), QStringLiteral("1"));
    parser.addOptions({ mibOption, repsOption });
    parser.addHelpOption();
    parser.process(app);
    const qsizetype size = std::max<qsizetype>(1, parser.value(mibOption).toLongLong()) * kMiB;
    const int reps = std::max(1, parser.value(repsOption).toInt());

    const std::vector<std::pair<const char*, std::function<QByteArray(qsizetype)>>> shapes {
        { "one", [](qsizetype) -> QByteArray { return QByteArray("=?iso-8859-2?q?=E8?="); } },
        { "spellings",
            [](qsizetype n) -> QByteArray {
                return "=?iso-8859-2//x" + QByteArray::number(n) + "?q?=E8?=";
            } },
        { "unknown",
            [](qsizetype n) -> QByteArray { return "=?x-unknown-" + QByteArray::number(n) + "?q?=E8?="; } },
        { "charsets",
            [](qsizetype n) -> QByteArray {
                return "=?" + QByteArray(kCharsets[n % std::size(kCharsets)]) + "?q?=E8?=";
            } },
    };
    for (const auto& [name, word] : shapes) {
        qsizetype words = 0;
        const QByteArray block = subject(size, word, &words);
        for (int i = 0; i < reps; ++i) {
            const Clock::time_point start = Clock::now();
            const QString decoded = MailMessage::decodeSubject(block);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            std::printf("subject %s seconds=%.6f bytes=%lld words=%lld chars=%lld\n", name, seconds,
                static_cast<long long>(block.size()), static_cast<long long>(words),
                static_cast<long long>(decoded.size()));
            std::fflush(stdout);
        }
    }
    return 0;
}
