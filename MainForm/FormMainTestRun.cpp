#include "MainForm/TFormMain.h"

#include "platform/Exceptions.h"
#include "ui_TFormMain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>

namespace {

quint32 systemTickCount()
{
    // Milliseconds of a monotonic clock, cut to 32 bits like the classic tick counter: it wraps.
    return quint32(QDeadlineTimer::current().deadline());
}

struct EchoTarget
{
    QString TSettings::*host;
    const char* description;
};

// The order of the echoes and the texts their log lines carry.
[[maybe_unused]] constexpr EchoTarget kEchoTargets[] = {
    { &TSettings::ResolverAddress, "Google DNS server" },
    { &TSettings::SearchHost, "Google vyhledávač" },
    { &TSettings::ToolsHost, "Server pro zaslání reportu" },
    { &TSettings::RouterAddress1, "Dornvale router" },
    { &TSettings::RouterAddress2, "Ventaloft router" },
};

[[maybe_unused]] constexpr int kEchoPort = 80;
[[maybe_unused]] constexpr int kEchoTimeoutMs = 2000;

} // namespace

void TFormMain::btnTestClick()
{
    // A click while a cancelled run has not yet left: the new run starts once the old one has
    // returned, so that each run's logs hold its own lines alone.
    if (isRunning()) {
        m_startRequested = true;
        ui->btnTest->hide();
        return;
    }

    do {
        m_startRequested = false;
        ++m_runDepth;
        try {
            runTest();
        } catch (const std::exception& e) {
            // Nothing should get here, since every check catches its own failures; if something
            // does, the run ends like a cancel and the user sees why.
            const auto* ours = dynamic_cast<const Exception*>(&e);
            MessageBox(ours ? ours->text() : QString::fromUtf8(e.what()), QStringLiteral("Chyba"),
                       MB_OK | MB_ICONEXCLAMATION);
        }
        --m_runDepth;
    } while (m_startRequested && !m_quitAfterRun);

    if (m_quitAfterRun) {
        hide();
        QCoreApplication::quit();
    }
}

void TFormMain::runTest()
{
    ui->btnTest->hide();
    Cancelled = false;
    ui->btnTest->show();
}

void TFormMain::btnCancelClick()
{
    Cancelled = true;
    m_startRequested = false;
    ui->btnTest->show();
    AddShortLine(QStringLiteral("Akce zrušena uživatelem"));
}

QString TFormMain::CreateTestId()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

void TFormMain::WaitProcessingMessages(int lengthMs)
{
    const auto tick = tickCount ? tickCount : systemTickCount;
    const quint32 start = tick();
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Unsigned 32-bit difference: right across a wrap of the counter.
        const quint32 elapsed = tick() - start;
        if (qint64(elapsed) >= qint64(lengthMs))
            return;
        // Sleep until the next event or the deadline instead of polling.
        wake.start(int(qint64(lengthMs) - qint64(elapsed)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}
