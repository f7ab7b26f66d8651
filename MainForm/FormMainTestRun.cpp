/*
 * Drives a run from the button click through address check, DNS, echoes, TCP connect, test mail
 * and mailbox search to the report. The steps run one after another, and a failed check is noted
 * in local flags while the run goes on. WaitProcessingMessages lets events in between searches, so
 * a cancel click only sets Cancelled, which runTest tests between steps. A test click during a run
 * is likewise only recorded, and the loop in btnTestClick starts the next run after the current
 * one has returned.
 */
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

// Pairs a pointer to a TSettings member with a label, so the table can be constexpr while the
// address itself is looked up in the loaded settings at run time.
struct EchoTarget
{
    QString TSettings::*host;
    const char* description;
};

// The order of the echoes and the texts their log lines carry.
constexpr EchoTarget kEchoTargets[] = {
    { &TSettings::ResolverAddress, "Google DNS server" },
    { &TSettings::SearchHost, "Google vyhledávač" },
    { &TSettings::ToolsHost, "Server pro zaslání reportu" },
    { &TSettings::RouterAddress1, "Dornvale router" },
    { &TSettings::RouterAddress2, "Ventaloft router" },
};

constexpr int kEchoPort = 80;
constexpr int kEchoTimeoutMs = 2000;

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
        // Stays raised across the message box in the catch too, because its event loop can deliver
        // clicks or a close while this call is still on the stack.
        ++m_runDepth;
        try {
            runTest();
        } catch (const std::exception& e) {
            // Nothing should get here, since every check catches its own failures; if something
            // does, the run ends like a cancel and the user sees why.
            MessageBox(exceptionText(e), QStringLiteral("Chyba"), MB_OK | MB_ICONEXCLAMATION);
        }
        --m_runDepth;
    } while (m_startRequested && !m_quitAfterRun);

    // closeEvent refused the close during the run and left this flag, so the program ends here. A
    // pending restart is dropped by the loop condition above.
    if (m_quitAfterRun) {
        hide();
        QCoreApplication::quit();
    }
}

void TFormMain::runTest()
{
    ui->btnTest->hide();
    Cancelled = false;

    if (!IsValidEmail(ui->txtMail->text())) {
        MessageBox(QStringLiteral("Prosím vyplňte vaší emailovou adresu pro pozdější dohledání reportu."),
            QStringLiteral("Chyba"), MB_OK | MB_ICONEXCLAMATION);
        ui->btnTest->show();
        return;
    }

    bool DnsFailed = false;
    bool PingFailed = false;
    bool NotFound = false;
    bool OverallOK = true;
    const TSettings& s = m_settings;

    ui->smoShortLog->clearLines();
    ui->smoFullLog->clearLines();

    AddShortLine(QStringLiteral("DNS test ... "));
    if (Cancelled)
        return;
    if (!TestDns(s.SearchHost))
        DnsFailed = true;
    if (Cancelled)
        return;
    if (!TestDns(s.ToolsHost))
        DnsFailed = true;
    if (Cancelled)
        return;
    if (DnsFailed) {
        AppendShort(QStringLiteral("Chyba"));
        AddShortLine(QStringLiteral(
            "//////// Prosím ověřte si, zda Vám funguje připojení k internetu a akci opakujte."));
        OverallOK = false;
    } else {
        AppendShort(QStringLiteral("OK"));
    }
    if (Cancelled)
        return;

    AddShortLine(QStringLiteral("Ping ... "));
    for (const EchoTarget& target : kEchoTargets) {
        if (!PingHost(s.*target.host, QString::fromUtf8(target.description), kEchoPort, kEchoTimeoutMs))
            PingFailed = true;
        if (Cancelled)
            return;
    }
    // A failed echo shows in the log but leaves OverallOK as it is, unlike a failure of the other
    // checks.
    AppendShort(PingFailed ? QStringLiteral("Chyba") : QStringLiteral("OK"));

    AddShortLine(QStringLiteral("Telnet test ... "));
    if (TestTelnet(s.TelnetHost, s.TelnetPort)) {
        AppendShort(QStringLiteral("OK"));
    } else {
        AppendShort(QStringLiteral("Chyba"));
        AddShortLine(
            QStringLiteral("//////// Váš provider pravděpodobně blokuje připojení na náš smtp server."));
        OverallOK = false;
    }

    // Fresh for each run: it goes into the subject of the test mail and is what the mailbox search
    // looks for, so mail from earlier runs cannot match.
    const QString TestId = CreateTestId();
    AddFullLine(QStringLiteral("Info"));
    AddFullLine(QStringLiteral("  ID: ") + TestId);
    AddFullLine(QStringLiteral("  From: ") + s.TestSender);
    AddFullLine(
        QStringLiteral("  Server: ") + s.MailHost + QStringLiteral(", port: ") + QString::number(s.SmtpPort));
    AddFullLine(QStringLiteral("  UserName: ") + s.TestUserName);
    AddFullLine(QStringLiteral("  Recipient: ") + s.TestRecipient);
    AddFullLine(QString());
    if (Cancelled)
        return;

    AddShortLine(QStringLiteral("Odeslání mailu ... "));
    if (Cancelled)
        return;
    if (!SendTestMail(TestId, s.TestSender)) {
        AppendShort(QStringLiteral("Chyba"));
        OverallOK = false;
    } else {
        AppendShort(QStringLiteral("OK"));
        if (Cancelled)
            return;

        AddShortLine(QStringLiteral("Hledání mailu na serveru ... "));
        bool found = false;
        for (int attempt = 1; attempt <= int(searchWaits.size()); ++attempt) {
            AddShortLine(QStringLiteral("Pokus #%1 ... ").arg(attempt));
            // The wait comes before the search to give delivery some time. With the default
            // lengths the searches start after 5, 10 and 25 seconds, plus the time the earlier
            // searches took.
            WaitProcessingMessages(searchWaits[attempt - 1]);
            found = FindTestMail(TestId);
            // The last attempt leaves before the interim text is added, since the final verdict is
            // appended to the same line below.
            if (found || attempt == int(searchWaits.size()))
                break;
            if (Cancelled)
                return;
            AppendShort(QStringLiteral("Nenalezen"));
        }
        NotFound = !found;
        if (Cancelled)
            return;
        if (NotFound) {
            AppendShort(QStringLiteral("Nenalezen - chyba"));
            OverallOK = false;
        } else {
            AppendShort(QStringLiteral("OK"));
        }
    }

    if (Cancelled)
        return;
    SendReport(OverallOK);

    AddShortLine(QString());
    AddShortLine(QString());
    AddShortLine(QStringLiteral("Celkový status: "));
    AppendShort(OverallOK ? QStringLiteral("OK") : QStringLiteral("Chyba"));
    // Runs that return early on Cancelled skip this, as btnCancelClick has already shown the
    // button.
    ui->btnTest->show();
}

void TFormMain::btnCancelClick()
{
    // Nothing is interrupted here: the run leaves at its next test of the flag. Clearing
    // m_startRequested also calls off a restart that was waiting.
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
    // No slot is connected. The timeout merely serves as an event that ends the blocking
    // processEvents call below.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Unsigned 32-bit difference: right across a wrap of the counter.
        const quint32 elapsed = tick() - start;
        // With start at 4294967290 and the counter now at 10, elapsed is 16. Both sides are
        // widened to 64 bits, so a zero or negative length returns after one pass over the pending
        // events.
        if (qint64(elapsed) >= qint64(lengthMs))
            return;
        // Sleep until the next event or the deadline instead of polling.
        wake.start(int(qint64(lengthMs) - qint64(elapsed)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}
