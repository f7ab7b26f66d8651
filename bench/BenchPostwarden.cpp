// Drives the real window against the local stand-ins and prints what it measured, one line per
// repetition:
//
//   bench_postwarden run [--runs N]
//     run n=1 total_ms=... wait_ms=... network_ms=... wait_cpu_ms=... waits=1 return_ms=...
//     stages n=1 dns_ms=... ping_ms=... telnet_ms=... send_ms=... search_ms=... report_ms=...
//   bench_postwarden scan --test-id ID --maildir DIR --match FILE [--reps N]
//     scan seconds=...
//
// The settings come from POSTWARDEN_CONFIG as for the program; the test mailbox's password only from
// STANDIN_PASSWORD, and it goes nowhere but to the mail servers.

#include "MainForm/Settings.h"
#include "MainForm/TFormMain.h"
#include "MainForm/TSynMemo.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRunTimeoutMs = 120000;

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double cpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "bench_postwarden: %s\n", qPrintable(why));
    std::fflush(stderr);
    _exit(1);
}

std::optional<TSettings> settingsFromEnvironment()
{
    const SettingsLoadResult loaded = SettingsLoader::load(SettingsLoader::defaultPath());
    if (!loaded.ok())
        return std::nullopt;
    TSettings s = loaded.settings;
    s.TestPassword = qEnvironmentVariable("STANDIN_PASSWORD");
    if (s.TestPassword.isEmpty())
        return std::nullopt;
    return s;
}

// Stands in for the window's tick counter and so sees each wait from its first reading to the one
// that ends it; the wait ends exactly when the elapsed ticks reach its length.
class WaitMeter
{
public:
    explicit WaitMeter(TFormMain& window)
        : m_window(window)
    {
        window.tickCount = [this] { return tick(); };
    }

    void reset()
    {
        m_index = 0;
        m_inWait = false;
        wallMs = cpuMs = 0;
    }

    bool inWait() const { return m_inWait; }
    int waits() const { return m_index; }
    double wallMs = 0;
    double cpuMs = 0;

private:
    quint32 tick()
    {
        const Clock::time_point now = Clock::now();
        const auto ticks
            = quint32(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
        if (!m_inWait) {
            m_inWait = true;
            m_startTicks = ticks;
            m_start = now;
            m_startCpu = ::cpuMs();
        } else if (m_index < int(m_window.searchWaits.size())
            && qint64(quint32(ticks - m_startTicks)) >= qint64(m_window.searchWaits[size_t(m_index)])) {
            m_inWait = false;
            ++m_index;
            wallMs += msBetween(m_start, now);
            cpuMs += ::cpuMs() - m_startCpu;
        }
        return ticks;
    }

    TFormMain& m_window;
    int m_index = 0;
    bool m_inWait = false;
    quint32 m_startTicks = 0;
    Clock::time_point m_start;
    double m_startCpu = 0;
};

// Notes when each state of the short log's last line is first painted: when a stage's line appears,
// when its verdict does, and when the status line has its verdict.
class ShortLogWatch : public QObject
{
public:
    explicit ShortLogWatch(TSynMemo* log)
        : QObject(log)
        , m_log(log)
    {
        log->viewport()->installEventFilter(this);
    }

    void reset() { m_seen.clear(); }
    bool anyPaint = false;

    // When the last line was first painted as exactly this text.
    std::optional<Clock::time_point> shown(const QString& text) const
    {
        for (const auto& [when, line] : m_seen)
            if (line == text)
                return when;
        return std::nullopt;
    }
    // When the line that began with this text was first painted with more after it.
    std::optional<Clock::time_point> completed(const QString& prefix) const
    {
        for (const auto& [when, line] : m_seen)
            if (line.startsWith(prefix) && line.size() > prefix.size())
                return when;
        return std::nullopt;
    }
    // The last such line, for the attempt that ended the search.
    std::optional<Clock::time_point> lastCompleted(const QString& prefix) const
    {
        std::optional<Clock::time_point> found;
        for (const auto& [when, line] : m_seen)
            if (line.startsWith(prefix) && line.size() > prefix.size())
                found = when;
        return found;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            anyPaint = true;
            const QString last = m_log->lines().isEmpty() ? QString() : m_log->lines().last();
            if (m_seen.empty() || m_seen.back().second != last)
                m_seen.emplace_back(Clock::now(), last);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TSynMemo* m_log;
    std::vector<std::pair<Clock::time_point, QString>> m_seen;
};

template <typename T> T* control(TFormMain& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        fail(QStringLiteral("the window has no control %1").arg(QString::fromLatin1(name)));
    return found;
}

// A message box would wait for a click that never comes, and a run that hangs measures nothing.
void failOnModalOrTimeout(QObject* context, int timeoutMs)
{
    auto* timer = new QTimer(context);
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, context, [deadline, timeoutMs] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            fail(QStringLiteral("the window asks \"%1\"").arg(box->text()));
        if (deadline.hasExpired())
            fail(QStringLiteral("no end within %1 s").arg(timeoutMs / 1000));
    });
    timer->start(500);
}

void showAndWaitForPaint(TFormMain& window, const ShortLogWatch& watch)
{
    window.show();
    const QDeadlineTimer deadline(5000);
    while (!watch.anyPaint && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!watch.anyPaint)
        fail(QStringLiteral("the window was never painted"));
}

int benchRun(int runs)
{
    const std::optional<TSettings> settings = settingsFromEnvironment();
    if (!settings)
        fail(QStringLiteral("set POSTWARDEN_CONFIG to a usable file and the password in STANDIN_PASSWORD"));

    TFormMain window(*settings);
    auto* shortLog = control<TSynMemo>(window, "smoShortLog");
    auto* btnTest = control<QPushButton>(window, "btnTest");
    control<QLineEdit>(window, "txtMail")->setText(QStringLiteral("bench@mail.example.test"));
    WaitMeter waits(window);
    ShortLogWatch watch(shortLog);
    failOnModalOrTimeout(&window, runs * kRunTimeoutMs);
    showAndWaitForPaint(window, watch);

    for (int n = 1; n <= runs; ++n) {
        waits.reset();
        watch.reset();
        const Clock::time_point clicked = Clock::now();
        btnTest->click();
        const Clock::time_point returned = Clock::now();

        const QStringList& lines = shortLog->lines();
        if (lines.isEmpty() || lines.last() != QStringLiteral("Celkový status: OK")) {
            std::fprintf(stderr, "bench_postwarden: run %d did not succeed; its short log:\n", n);
            for (const QString& line : lines)
                std::fprintf(stderr, "  %s\n", qPrintable(line));
            fail(QStringLiteral("a run must succeed to be measured"));
        }
        const auto status = watch.completed(QStringLiteral("Celkový status: "));
        if (!status)
            fail(QStringLiteral("the status line was never painted"));
        if (waits.inWait() || waits.waits() == 0)
            fail(QStringLiteral("the run's waits could not be followed"));
        if (!lines.contains(QStringLiteral("Ping ... OK")))
            std::fprintf(
                stderr, "bench_postwarden: the echoes failed (no ICMP here?); the run still counts\n");

        const double total = msBetween(clicked, *status);
        std::printf("run n=%d total_ms=%.3f wait_ms=%.3f network_ms=%.3f wait_cpu_ms=%.3f waits=%d "
                    "return_ms=%.3f\n",
            n, total, waits.wallMs, total - waits.wallMs, waits.cpuMs, waits.waits(),
            msBetween(clicked, returned));

        // From a stage's line to its verdict; the search less its waits.
        const auto stage = [&](const char* line, bool last = false) {
            const QString text = QString::fromUtf8(line);
            const auto from = watch.shown(text);
            const auto to = last ? watch.lastCompleted(QStringLiteral("Pokus #")) : watch.completed(text);
            return from && to ? msBetween(*from, *to) : -1.0;
        };
        std::printf("stages n=%d dns_ms=%.3f ping_ms=%.3f telnet_ms=%.3f send_ms=%.3f search_ms=%.3f "
                    "report_ms=%.3f\n",
            n, stage("DNS test ... "), stage("Ping ... "), stage("Telnet test ... "),
            stage("Odeslání mailu ... "), stage("Hledání mailu na serveru ... ", true) - waits.wallMs,
            stage("Odesílám report na server ... "));
        std::fflush(stdout);
    }
    return 0;
}

// A copy of the matching message goes back into the mailbox after each find has deleted it.
void deliverAgain(const QString& maildir, const QString& match, int n)
{
    const QString name = QStringLiteral("%1.M%2P%3Q%4.bench")
                             .arg(QDateTime::currentSecsSinceEpoch())
                             .arg(QDateTime::currentMSecsSinceEpoch() % 1000)
                             .arg(getpid())
                             .arg(n);
    const QString tmp = QDir(maildir).filePath(QStringLiteral("tmp/") + name);
    if (!QFile::copy(match, tmp))
        fail(QStringLiteral("cannot copy %1 into %2").arg(match, maildir));
    struct stat owner = {};
    if (::stat(QFile::encodeName(maildir).constData(), &owner) == 0 && geteuid() == 0)
        (void)::chown(QFile::encodeName(tmp).constData(), owner.st_uid, owner.st_gid);
    if (!QFile::rename(tmp, QDir(maildir).filePath(QStringLiteral("new/") + name)))
        fail(QStringLiteral("cannot deliver into %1").arg(maildir));
}

int benchScan(const QString& testId, const QString& maildir, const QString& match, int reps)
{
    const std::optional<TSettings> settings = settingsFromEnvironment();
    if (!settings)
        fail(QStringLiteral("set POSTWARDEN_CONFIG to a usable file and the password in STANDIN_PASSWORD"));

    TFormMain window(*settings);
    window.show();
    failOnModalOrTimeout(&window, reps * kRunTimeoutMs);
    for (int n = 1; n <= reps; ++n) {
        // The scan appends its verdict to the last line of the full log, as after a run's "Info" block.
        window.AddFullLine(QString());
        const Clock::time_point start = Clock::now();
        const bool found = window.FindTestMail(testId);
        const Clock::time_point end = Clock::now();
        if (!found)
            fail(QStringLiteral("the scan did not find the message"));
        std::printf("scan seconds=%.6f\n", msBetween(start, end) / 1e3);
        std::fflush(stdout);
        deliverAgain(maildir, match, n);
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("what"), QStringLiteral("run or scan"));
    const QCommandLineOption runsOption(
        QStringLiteral("runs"), QStringLiteral("Whole runs."), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption repsOption(
        QStringLiteral("reps"), QStringLiteral("Scans."), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption idOption(
        QStringLiteral("test-id"), QStringLiteral("Identity to find."), QStringLiteral("id"));
    const QCommandLineOption maildirOption(
        QStringLiteral("maildir"), QStringLiteral("The mailbox."), QStringLiteral("dir"));
    const QCommandLineOption matchOption(
        QStringLiteral("match"), QStringLiteral("The message to find."), QStringLiteral("file"));
    parser.addOptions({ runsOption, repsOption, idOption, maildirOption, matchOption });
    parser.addHelpOption();
    parser.process(app);

    const QStringList what = parser.positionalArguments();
    if (what == QStringList { QStringLiteral("run") })
        return benchRun(std::max(1, parser.value(runsOption).toInt()));
    if (what == QStringList { QStringLiteral("scan") }) {
        if (!parser.isSet(idOption) || !parser.isSet(maildirOption) || !parser.isSet(matchOption))
            fail(QStringLiteral("scan needs --test-id, --maildir and --match"));
        return benchScan(parser.value(idOption), parser.value(maildirOption), parser.value(matchOption),
            std::max(1, parser.value(repsOption).toInt()));
    }
    parser.showHelp(2);
}
