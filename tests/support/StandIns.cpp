#include "StandIns.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

namespace {

// tools/standins.py exits with this status when Dovecot or python3-aiosmtpd is not installed.
constexpr int kToolMissingStatus = 3;
// The limit for each of the three waits in stop(), so a process that ignores everything can hold
// it for up to 30 seconds.
constexpr int kStopTimeoutMs = 10000;

// A file that cannot be opened reads as empty; reports() relies on this for decoded texts that do
// not exist.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Debian's Python carries python3-aiosmtpd; one of a user's own on PATH may not.
QString python()
{
    const QString debian = QStringLiteral("/usr/bin/python3");
    if (QFileInfo(debian).isExecutable())
        return debian;
    // Empty when there is none, which start() reports as a missing tool.
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

} // namespace

StandIns::~StandIns()
{
    stop();
}

bool StandIns::fail(const QString& why)
{
    // The script's stderr is collected before stop() ends the process, so the message holds what
    // was written up to the failure. The result is false throughout, which lets start() return
    // this call directly.
    m_error = why;
    const QString err = QString::fromUtf8(m_process.readAllStandardError()).trimmed();
    if (!err.isEmpty())
        m_error += QStringLiteral(": ") + err;
    stop();
    return false;
}

bool StandIns::start(const QString& dir, const Options& options, int timeoutMs)
{
    // The same QProcess serves every start, so an earlier run has to end first. Clearing the ports
    // keeps a failed start from leaving old ones behind.
    stop();
    m_error.clear();
    m_toolsMissing = false;
    smtpPort = pop3Port = httpPort = 0;
    m_dir = QDir(dir).absolutePath();

    const QString sourceDir = qEnvironmentVariable("POSTWARDEN_SOURCE_DIR");
    if (sourceDir.isEmpty())
        return fail(QStringLiteral("POSTWARDEN_SOURCE_DIR is not set (ctest sets it)"));
    const QString script = QDir(sourceDir).filePath(QStringLiteral("tools/standins.py"));
    if (!QFileInfo::exists(script))
        return fail(QStringLiteral("%1 is missing").arg(script));
    const QString interpreter = python();
    if (interpreter.isEmpty()) {
        m_toolsMissing = true;
        return fail(QStringLiteral("python3 is not installed"));
    }

    QStringList args { script, QStringLiteral("--dir"), m_dir, QStringLiteral("--user"), options.user,
        QStringLiteral("--smtp-auth"),
        options.smtpAuthLogin ? QStringLiteral("login") : QStringLiteral("none"),
        QStringLiteral("--report-status"), QString::number(options.reportStatus) };
    if (options.smtpRefuseUnauthenticated)
        args << QStringLiteral("--smtp-refuse-unauthenticated");
    const QDir seedDir(QDir(m_dir).filePath(QStringLiteral("seed")));
    for (qsizetype i = 0; i < options.seedMessages.size(); ++i) {
        // Numbered from 1 and padded to three digits: the first message is 001.eml. The --seed
        // arguments follow the order of the list.
        const QString path = seedDir.filePath(QStringLiteral("%1.eml").arg(i + 1, 3, 10, QLatin1Char('0')));
        QFile file(path);
        // A short write counts as a failure too. The file is closed at the end of each round, so
        // its contents are on disk before the script starts.
        if (!seedDir.mkpath(QStringLiteral(".")) || !file.open(QIODevice::WriteOnly)
            || file.write(options.seedMessages.at(i)) != options.seedMessages.at(i).size())
            return fail(QStringLiteral("cannot write %1").arg(path));
        args << QStringLiteral("--seed") << path;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Passed by environment because command lines show up in process listings.
    env.insert(QStringLiteral("STANDIN_PASSWORD"), options.password);
    m_process.setProcessEnvironment(env);
    m_process.setProgram(interpreter);
    m_process.setArguments(args);
    // Our end of stdin stays open while the stand-ins run: its EOF stops them even if this process dies.
    m_process.start(QIODevice::ReadWrite);
    if (!m_process.waitForStarted(timeoutMs))
        return fail(QStringLiteral("cannot run %1: %2").arg(interpreter, m_process.errorString()));

    // For example "READY smtp=40001 pop3=40002 http=40003", which gives the three ports in that
    // order.
    static const QRegularExpression ready(QStringLiteral("^READY smtp=(\\d+) pop3=(\\d+) http=(\\d+)\\z"));
    const QDeadlineTimer deadline(timeoutMs);
    // Waits for a whole line, so a READY line that arrives in pieces is not parsed too early.
    while (!m_process.canReadLine()) {
        if (m_process.state() == QProcess::NotRunning || deadline.hasExpired()) {
            // Only this exit status marks the tools as missing, which makes REQUIRE_STANDINS skip
            // the test; any other early exit fails it.
            if (m_process.state() == QProcess::NotRunning && m_process.exitCode() == kToolMissingStatus)
                m_toolsMissing = true;
            return fail(m_process.state() == QProcess::NotRunning
                    ? QStringLiteral("the stand-ins exited before they were ready")
                    : QStringLiteral("the stand-ins were not ready within %1 ms").arg(timeoutMs));
        }
        // Waits in slices of at most 200 ms, so that the state and the deadline are looked at
        // again. With 50 ms left it waits 50; the lower bound of 1 keeps out a negative value,
        // which would mean no limit.
        m_process.waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(200, deadline.remainingTime()))));
    }
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    const QRegularExpressionMatch m = ready.match(line);
    if (!m.hasMatch())
        return fail(QStringLiteral("unexpected first line from the stand-ins: %1").arg(line));
    smtpPort = quint16(m.captured(1).toUInt());
    pop3Port = quint16(m.captured(2).toUInt());
    httpPort = quint16(m.captured(3).toUInt());
    return true;
}

void StandIns::stop()
{
    // Makes repeated calls harmless: start(), fail() and the destructor all call this without
    // checking first.
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The EOF on its stdin asks the script to end by itself and take its servers along. Terminate
    // and then kill follow only if it does not, as a killed script can no longer clean up.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(kStopTimeoutMs)) {
        m_process.terminate();
        if (!m_process.waitForFinished(kStopTimeoutMs)) {
            m_process.kill();
            m_process.waitForFinished(kStopTimeoutMs);
        }
    }
}

QString StandIns::maildir() const
{
    return QDir(m_dir).filePath(QStringLiteral("Maildir"));
}

QStringList StandIns::messageFiles() const
{
    // Dovecot moves a message from new/ to cur/ once a client has seen it.
    struct Entry
    {
        QString path;
        QString name;
    };
    // Both directories go into one list, since the order of delivery runs across them.
    QList<Entry> entries;
    for (const QString& sub : { QStringLiteral("new"), QStringLiteral("cur") }) {
        const QDir d(QDir(maildir()).filePath(sub));
        for (const QString& name : d.entryList(QDir::Files))
            entries.append({ d.filePath(name), name });
    }
    // The unique names begin with the delivery time and end their first part with a sequence number.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Compares seconds, the M part and the Q part as numbers. Of 1700000000.M5P12Q3 and
        // 1700000000.M5P12Q10 the first two are equal and 3 < 10 puts Q3 first; compared as text,
        // Q10 would come first.
        static const QRegularExpression key(QStringLiteral("^(\\d+)\\.M(\\d+)P\\d+Q(\\d+)"));
        const auto ka = key.match(a.name);
        const auto kb = key.match(b.name);
        // Names of another form are compared as text.
        if (!ka.hasMatch() || !kb.hasMatch())
            return a.name < b.name;
        for (int i = 1; i <= 3; ++i) {
            const qlonglong x = ka.captured(i).toLongLong();
            const qlonglong y = kb.captured(i).toLongLong();
            if (x != y)
                return x < y;
        }
        // Equal keys must give false, as std::sort requires of its comparison.
        return false;
    });
    QStringList paths;
    for (const Entry& e : entries)
        paths << e.path;
    return paths;
}

int StandIns::messageCount() const
{
    return int(messageFiles().size());
}

QList<QByteArray> StandIns::messages() const
{
    QList<QByteArray> result;
    for (const QString& path : messageFiles())
        result << readAll(path);
    return result;
}

QString StandIns::reportUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/Tessaroll/Postwarden/ReportService.aspx").arg(httpPort);
}

QStringList StandIns::reportStems() const
{
    const QDir d(QDir(m_dir).filePath(QStringLiteral("reports")));
    QList<int> numbers;
    for (const QString& name : d.entryList({ QStringLiteral("*.xml") }, QDir::Files)) {
        bool ok = false;
        const int n = QFileInfo(name).completeBaseName().toInt(&ok);
        // Files whose base name is not a number are passed over.
        if (ok)
            numbers << n;
    }
    // Sorted as numbers, so that report 1000 comes after 999 and not before it.
    std::sort(numbers.begin(), numbers.end());
    QStringList stems;
    // Builds the file name again from the number: 7 becomes "007", while 1000 keeps its four
    // digits.
    for (int n : numbers)
        stems << d.filePath(QStringLiteral("%1").arg(n, 3, 10, QLatin1Char('0')));
    return stems;
}

QStringList StandIns::reportBodies() const
{
    QStringList bodies;
    for (const QString& stem : reportStems())
        bodies << QString::fromUtf8(readAll(stem + QStringLiteral(".xml")));
    return bodies;
}

QList<StandIns::Report> StandIns::reports() const
{
    QList<Report> result;
    for (const QString& stem : reportStems()) {
        result.append({ readAll(stem + QStringLiteral(".xml")), readAll(stem + QStringLiteral(".mail.txt")),
            readAll(stem + QStringLiteral(".simple.txt")), readAll(stem + QStringLiteral(".full.txt")) });
    }
    return result;
}
