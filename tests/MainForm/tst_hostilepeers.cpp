#include "HttpTestServer.h"
#include "LoopbackListener.h"
#include "LoopbackMailService.h"
#include "MainForm/TFormMain.h"
#include "MainForm/TSynMemo.h"
#include "ModalDriver.h"
#include "TestSettings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

enum class Client { Tcp, Smtp, Pop3, Http };
enum class Behaviour { Silent, CloseAtOnce, Garbage, HugeLine };

// Short bounds, so that every hostile case fails fast.
constexpr int kLimitMs = 500;
// A step that takes longer than this has not kept to its bound: it hangs.
constexpr qint64 kCeilingMs = 15000;
constexpr qsizetype kHugeLineBytes = 16 * 1024 * 1024;
// What the client may add to the peak resident memory while a peer floods it.
constexpr qint64 kMemoryGrowthKb = 8 * 1024;
constexpr qsizetype kGarbageBytes = 4096;

const QString kTestId = QStringLiteral("{7C9E6679-7425-40DE-944B-E07FC1F90AE7}");
const QString kReportLine = QStringLiteral("Odesílám report na server ... ");

// Binary bytes without a line end, the same ones in every run.
QByteArray garbage()
{
    QRandomGenerator random(20240611);
    QByteArray bytes(kGarbageBytes, Qt::Uninitialized);
    for (char& c : bytes) {
        c = char(random.bounded(256));
        if (c == '\n' || c == '\r')
            c = '\x01';
    }
    return bytes;
}

// One reply line of several megabytes, in the form that the protocol's first reply takes.
QByteArray hugeLine(Client client)
{
    QByteArray start;
    switch (client) {
    case Client::Tcp:
    case Client::Smtp:
        start = "220 ";
        break;
    case Client::Pop3:
        start = "+OK ";
        break;
    case Client::Http:
        start = "HTTP/1.1 200 ";
        break;
    }
    return start + QByteArray(kHugeLineBytes, 'x') + "\r\n";
}

QByteArray payloadFor(Client client, Behaviour behaviour)
{
    switch (behaviour) {
    case Behaviour::Garbage:
        return garbage();
    case Behaviour::HugeLine:
        return hugeLine(client);
    case Behaviour::Silent:
    case Behaviour::CloseAtOnce:
        break;
    }
    return {};
}

// A loopback peer that misbehaves in one way on every connection it accepts, one connection after
// the other, on a thread of its own (the clients block the GUI thread). What the client sends is read
// and dropped; Silent, Garbage and HugeLine then keep the connection open until the client closes it.
class HostilePeer
{
public:
    // The client tells the form of the huge line: the first reply line of its protocol.
    HostilePeer(Behaviour behaviour, Client client)
        : m_behaviour(behaviour)
        , m_payload(payloadFor(client, behaviour))
    {
        m_listenFd = listenOnLoopback(&m_port);
        if (::pipe2(m_stopPipe, O_CLOEXEC) != 0)
            qFatal("HostilePeer: cannot make its stop pipe");
        m_thread = std::thread([this] { run(); });
    }

    ~HostilePeer()
    {
        const char stop = 's';
        [[maybe_unused]] const ssize_t n = ::write(m_stopPipe[1], &stop, 1);
        m_thread.join();
        ::close(m_listenFd);
        ::close(m_stopPipe[0]);
        ::close(m_stopPipe[1]);
    }

    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    quint16 port() const { return m_port; }
    int connections() const { return m_connections; }

private:
    // false when told to stop
    bool waitFor(int fd, short events, short& revents)
    {
        pollfd p[2] = { { fd, events, 0 }, { m_stopPipe[0], POLLIN, 0 } };
        for (;;) {
            const int rc = ::poll(p, 2, -1);
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc < 0 || p[1].revents)
                return false;
            revents = p[0].revents;
            return true;
        }
    }

    void run()
    {
        for (;;) {
            short revents = 0;
            if (!waitFor(m_listenFd, POLLIN, revents))
                return;
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                continue;
            ++m_connections;
            const bool stopped = m_behaviour != Behaviour::CloseAtOnce && !serve(fd);
            ::close(fd);
            if (stopped)
                return;
        }
    }

    // Sends the payload as far as the client takes it and reads what it sends, until it goes.
    bool serve(int fd)
    {
        qsizetype sent = 0;
        char scratch[16 * 1024];
        for (;;) {
            const bool sending = sent < m_payload.size();
            short revents = 0;
            if (!waitFor(fd, short(POLLIN | (sending ? POLLOUT : 0)), revents))
                return false;
            if (revents & POLLIN) {
                const ssize_t n = ::recv(fd, scratch, sizeof scratch, 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                    return true;
            } else if (revents & (POLLERR | POLLHUP)) {
                return true;
            }
            if (sending && (revents & POLLOUT)) {
                const ssize_t n
                    = ::send(fd, m_payload.constData() + sent, size_t(m_payload.size() - sent), MSG_NOSIGNAL);
                if (n > 0)
                    sent += n;
                else if (n < 0 && errno != EAGAIN && errno != EINTR)
                    return true;
            }
        }
    }

    const Behaviour m_behaviour;
    const QByteArray m_payload;
    int m_listenFd = -1;
    int m_stopPipe[2] { -1, -1 };
    quint16 m_port = 0;
    std::atomic<int> m_connections { 0 };
    std::thread m_thread;
};

qint64 statusKb(const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Linux: writing 5 to clear_refs sets the peak resident size back to the present one.
bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

QString reportUrl(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:%1/Tessaroll/Postwarden/ReportService.aspx").arg(port);
}

TSettings hostileSettings()
{
    TSettings s = loopbackSettings();
    s.Limits = { kLimitMs, kLimitMs };
    return s;
}

TSynMemo* shortLog(TFormMain& w)
{
    return w.findChild<TSynMemo*>(QStringLiteral("smoShortLog"));
}

TSynMemo* fullLog(TFormMain& w)
{
    return w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"));
}

QPushButton* btnTest(TFormMain& w)
{
    return w.findChild<QPushButton*>(QStringLiteral("btnTest"));
}

// The full log as the run has it when the check is called: the echo lines before the TCP check,
// the "Info" block before the mail checks.
void prepareLogs(TFormMain& w, Client client)
{
    w.AddShortLine(QStringLiteral("Stage ... "));
    if (client == Client::Tcp) {
        w.AddFullLine(QStringLiteral("Ping: 127.0.0.1[Ventaloft router], port 80, timeout: 2000 ... "));
        return;
    }
    w.AddFullLine(QStringLiteral("Info"));
    w.AddFullLine(QStringLiteral("  ID: ") + kTestId);
    w.AddFullLine(QString());
}

bool icmpWorks()
{
    TFormMain probe(loopbackSettings());
    return probe.PingHost(QStringLiteral("127.0.0.1"), QStringLiteral("probe"), 80, 2000);
}

} // namespace

Q_DECLARE_METATYPE(Client)
Q_DECLARE_METATYPE(Behaviour)

class TstHostilePeers : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir; // the windows' data file goes here

    // Runs the check of one client against the peer; true when the check reported success.
    static bool callCheck(TFormMain& w, Client client, quint16 port, ModalDriver& modal)
    {
        switch (client) {
        case Client::Tcp:
            return w.TestTelnet(QStringLiteral("127.0.0.1"), port);
        case Client::Smtp:
            return w.SendTestMail(kTestId, w.settings().TestSender);
        case Client::Pop3:
            return w.FindTestMail(kTestId);
        case Client::Http:
            modal.answerMessageBox(QMessageBox::No);
            w.SendReport(true);
            return shortLog(w)->lines().constLast() != kReportLine + QStringLiteral("Chyba");
        }
        return false;
    }

    static TSettings settingsFor(Client client, quint16 port)
    {
        // A check pointed at the wrong peer by mistake fails at once on a closed port.
        const quint16 closed = HttpTestServer::closedPort();
        TSettings s = hostileSettings();
        s.SmtpPort = client == Client::Smtp ? port : closed;
        s.Pop3Port = client == Client::Pop3 ? port : closed;
        s.TelnetPort = port;
        s.ReportServiceUrl = reportUrl(client == Client::Http ? port : closed);
        return s;
    }

private Q_SLOTS:
    void initTestCase() { QDir::setCurrent(m_dir.path()); }

    void check_data()
    {
        QTest::addColumn<Client>("client");
        QTest::addColumn<Behaviour>("behaviour");
        QTest::addColumn<bool>("succeeds");
        // The full log's last line after the check, as a pattern; empty: the log is left as it was.
        QTest::addColumn<QString>("lastLine");

        const QString peer = QStringLiteral("127\\.0\\.0\\.1:\\d+");
        const QString timeout = QStringLiteral("ETimeoutError: no reply from ") + peer
            + QStringLiteral(" within %1 ms").arg(kLimitMs);
        const QString closed
            = QStringLiteral("ESocketError: ") + peer + QStringLiteral(" closed the connection");
        const QString tooLong = QStringLiteral("EProtocolError: ") + peer
            + QStringLiteral(" sent a line longer than \\d+ bytes");
        const QString notFound = QStringLiteral("not found");

        // The TCP check opens the connection and reads nothing: whatever the peer does then, the
        // connection was opened.
        QTest::newRow("TCP, never answers") << Client::Tcp << Behaviour::Silent << true << QString();
        QTest::newRow("TCP, closes at once") << Client::Tcp << Behaviour::CloseAtOnce << true << QString();
        QTest::newRow("TCP, garbage") << Client::Tcp << Behaviour::Garbage << true << QString();
        QTest::newRow("TCP, huge line") << Client::Tcp << Behaviour::HugeLine << true << QString();

        QTest::newRow("SMTP, never answers") << Client::Smtp << Behaviour::Silent << false << timeout;
        QTest::newRow("SMTP, closes at once") << Client::Smtp << Behaviour::CloseAtOnce << false << closed;
        // A part of a line with no end, then silence.
        QTest::newRow("SMTP, garbage") << Client::Smtp << Behaviour::Garbage << false << timeout;
        QTest::newRow("SMTP, huge line") << Client::Smtp << Behaviour::HugeLine << false << tooLong;

        QTest::newRow("POP3, never answers")
            << Client::Pop3 << Behaviour::Silent << false << timeout + notFound;
        QTest::newRow("POP3, closes at once")
            << Client::Pop3 << Behaviour::CloseAtOnce << false << closed + notFound;
        QTest::newRow("POP3, garbage") << Client::Pop3 << Behaviour::Garbage << false << timeout + notFound;
        QTest::newRow("POP3, huge line")
            << Client::Pop3 << Behaviour::HugeLine << false << tooLong + notFound;

        QTest::newRow("HTTP, never answers")
            << Client::Http << Behaviour::Silent << false
            << QStringLiteral(
                   "ETimeoutError: Operation timed out after \\d+ milliseconds with 0 bytes received");
        // Closed before or after the request arrived: a plain close, or a reset for the unread request.
        QTest::newRow("HTTP, closes at once")
            << Client::Http << Behaviour::CloseAtOnce << false
            << QStringLiteral("ESocketError: (?:Empty reply from server|(?:Recv|Send) failure: .+)");
        QTest::newRow("HTTP, garbage")
            << Client::Http << Behaviour::Garbage << false
            << QStringLiteral("EProtocolError: Received HTTP/0\\.9 when not allowed");
        QTest::newRow("HTTP, huge line")
            << Client::Http << Behaviour::HugeLine << false
            << QStringLiteral("EProtocolError: The reply's header is too long\\.");
    }

    void check()
    {
        QFETCH(Client, client);
        QFETCH(Behaviour, behaviour);
        QFETCH(bool, succeeds);
        QFETCH(QString, lastLine);

        HostilePeer peer(behaviour, client);
        TFormMain w(settingsFor(client, peer.port()));
        w.show();
        ModalDriver modal;

        // Once against a closed port first, so that what a client sets up on its first use is not
        // taken for memory that the hostile peer cost.
        {
            const quint16 closed = HttpTestServer::closedPort();
            TFormMain warm(settingsFor(client, closed));
            prepareLogs(warm, client);
            callCheck(warm, client, closed, modal);
            modal.seen.clear();
        }
        prepareLogs(w, client);
        const QStringList before = fullLog(w)->lines();

        const bool peakKnown = resetPeakMemory();
        const qint64 residentBefore = statusKb("VmRSS");
        QElapsedTimer clock;
        clock.start();
        const bool result = callCheck(w, client, peer.port(), modal);
        const qint64 elapsed = clock.elapsed();
        const qint64 grown = (peakKnown ? statusKb("VmHWM") : statusKb("VmRSS")) - residentBefore;

        QCOMPARE(result, succeeds);
        // The kernel completes a connection before the peer takes it.
        QTRY_VERIFY_WITH_TIMEOUT(peer.connections() >= 1, 5000);
        QVERIFY2(elapsed < kCeilingMs, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
        QVERIFY2(grown < kMemoryGrowthKb, qPrintable(QStringLiteral("%1 kB more").arg(grown)));

        const QStringList lines = fullLog(w)->lines();
        if (lastLine.isEmpty()) {
            QCOMPARE(lines, before);
        } else {
            const QRegularExpression pattern(QStringLiteral("\\A(?:") + lastLine + QStringLiteral(")\\z"));
            QVERIFY2(pattern.match(lines.constLast()).hasMatch(), qPrintable(lines.constLast()));
            // SMTP and HTTP add their line; POP3 and TCP complete the last one.
            const int added = client == Client::Smtp || client == Client::Http ? 1 : 0;
            const int reportLine = client == Client::Http ? 1 : 0;
            QCOMPARE(lines.size(), before.size() + added + reportLine);
        }
        if (client == Client::Http) {
            QCOMPARE(shortLog(w)->lines().constLast(), kReportLine + QStringLiteral("Chyba"));
            QCOMPARE(lines.at(lines.size() - 2), QStringLiteral("Sending report ... "));
            QCOMPARE(modal.seen.size(), 1);
            QCOMPARE(modal.seen.at(0).text, QStringLiteral("Přejete si uložit report do souboru?"));
            QCOMPARE(modal.pending(), 0);
        }
        QVERIFY(!fullLog(w)->wholeText().contains(kTestPassword));
        QVERIFY(btnTest(w)->isVisible());
        QVERIFY(!w.isRunning());
    }

    void wholeRun_data()
    {
        QTest::addColumn<bool>("sendWorks");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("SMTP floods, report service babbles")
            << false
            << QStringList { QStringLiteral("DNS test ... OK"), QStringLiteral("Ping ... OK"),
                   QStringLiteral("Telnet test ... OK"), QStringLiteral("Odeslání mailu ... Chyba"),
                   kReportLine + QStringLiteral("Chyba"), QString(), QString(),
                   QStringLiteral("Celkový status: Chyba") };
        QTest::newRow("POP3 silent, report service silent")
            << true
            << QStringList { QStringLiteral("DNS test ... OK"), QStringLiteral("Ping ... OK"),
                   QStringLiteral("Telnet test ... OK"), QStringLiteral("Odeslání mailu ... OK"),
                   QStringLiteral("Hledání mailu na serveru ... "), QStringLiteral("Pokus #1 ... Nenalezen"),
                   QStringLiteral("Pokus #2 ... Nenalezen"), QStringLiteral("Pokus #3 ... Nenalezen - chyba"),
                   kReportLine + QStringLiteral("Chyba"), QString(), QString(),
                   QStringLiteral("Celkový status: Chyba") };
    }

    void wholeRun()
    {
        QFETCH(bool, sendWorks);
        QFETCH(QStringList, expected);
        if (!icmpWorks())
            QSKIP("ICMP echo is not allowed for this user (needs root, cap_net_raw or ping sockets)");

        LoopbackMailService mail;
        HostilePeer tcp(sendWorks ? Behaviour::Garbage : Behaviour::Silent, Client::Tcp);
        HostilePeer smtp(Behaviour::HugeLine, Client::Smtp);
        HostilePeer pop3(Behaviour::Silent, Client::Pop3);
        HostilePeer http(sendWorks ? Behaviour::Silent : Behaviour::Garbage, Client::Http);

        TSettings s = hostileSettings();
        s.TelnetPort = tcp.port();
        s.SmtpPort = sendWorks ? mail.smtpPort() : smtp.port();
        s.Pop3Port = pop3.port();
        s.ReportServiceUrl = reportUrl(http.port());

        TFormMain w(s);
        w.findChild<QLineEdit*>(QStringLiteral("txtMail"))->setText(QStringLiteral("user@example.cz"));
        w.searchWaits = { 0, 0, 0 };
        w.show();
        ModalDriver modal;
        modal.answerMessageBox(QMessageBox::No);

        QElapsedTimer clock;
        clock.start();
        btnTest(w)->click();
        QVERIFY2(clock.elapsed() < 3 * kCeilingMs, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));

        QCOMPARE(shortLog(w)->lines(), expected);
        QVERIFY(btnTest(w)->isVisible());
        QVERIFY(!w.isRunning());
        QCOMPARE(modal.pending(), 0);
        // The kernel completes each connection before its peer takes it, as late as the client gives up.
        QTRY_COMPARE_WITH_TIMEOUT(tcp.connections(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(http.connections(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(
            sendWorks ? pop3.connections() : smtp.connections(), sendWorks ? 3 : 1, 5000);

        const QStringList full = fullLog(w)->lines();
        QCOMPARE(full.constLast().section(u':', 0, 0),
            sendWorks ? QStringLiteral("ETimeoutError") : QStringLiteral("EProtocolError"));
        QCOMPARE(full.at(full.size() - 2), QStringLiteral("Sending report ... "));
        // The "Info" block ends in an empty line, which the attempts complete; a failed send adds its line.
        const qsizetype info = full.indexOf(QStringLiteral("Info"));
        QVERIFY(info > 0);
        QCOMPARE(full.size(), info + (sendWorks ? 9 : 10));
        const QString attempt
            = QStringLiteral("ETimeoutError: no reply from 127\\.0\\.0\\.1:%1 within %2 msnot found")
                  .arg(pop3.port())
                  .arg(kLimitMs);
        const QRegularExpression mailLines(sendWorks
                ? QStringLiteral("\\A(?:%1){3}\\z").arg(attempt)
                : QStringLiteral(
                    "\\AEProtocolError: 127\\.0\\.0\\.1:%1 sent a line longer than \\d+ bytes\\z")
                      .arg(smtp.port()));
        const QString mailLine = full.at(sendWorks ? info + 6 : info + 7);
        QVERIFY2(mailLines.match(mailLine).hasMatch(), qPrintable(mailLine));
        QVERIFY(!fullLog(w)->wholeText().contains(kTestPassword));
    }
};

QTEST_MAIN(TstHostilePeers)
#include "tst_hostilepeers.moc"
