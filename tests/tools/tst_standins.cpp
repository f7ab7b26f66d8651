#include "AsNobody.h"
#include "StandIns.h"
#include "TestPassword.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bounds one wait, not a whole reply, so a reply of several lines may take longer in total.
constexpr int kWaitMs = 5000;
const QString kUser = QStringLiteral("test@mail.example.test");

// A blocking client that reads whole lines, each within kWaitMs.
class Talk
{
public:
    // A failed connection is only recorded here, since a constructor cannot return from the test;
    // callers ask connected() or fail on the first line they read.
    explicit Talk(quint16 port)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        m_connected = m_socket.waitForConnected(kWaitMs);
    }

    bool connected() const { return m_connected; }

    // Returns the line without its CR LF, so a blank line comes back empty. Silence gives the text
    // "<no reply>", which a comparison then shows as the actual value. Lines must end in CR LF,
    // because two bytes are cut without looking at them.
    QByteArray line()
    {
        while (!m_socket.canReadLine()) {
            if (!m_socket.waitForReadyRead(kWaitMs))
                return QByteArrayLiteral("<no reply>");
        }
        return m_socket.readLine().chopped(2);
    }

    // The lines of a reply up to its last one (SMTP "250-" continues, "250 " ends).
    QList<QByteArray> smtpReply()
    {
        // With "250-AUTH LOGIN" the byte at index 3 is '-', so reading goes on; with "250 AUTH
        // LOGIN" it is a blank and the list ends. "<no reply>" has a blank there too, so a silent
        // server ends the loop after one wait.
        QList<QByteArray> lines;
        do
            lines << line();
        while (lines.last().size() > 3 && lines.last().at(3) == '-');
        return lines;
    }

    // For commands answered by one line. After a reply of several lines the rest would stay in the
    // socket and be taken for the answer to the next command, so EHLO goes through send() and
    // smtpReply().
    QByteArray ask(const QByteArray& command)
    {
        send(command);
        return line();
    }

    // The closing CR LF is added here, so a text of several lines carries its inner line ends but
    // not its last one.
    void send(const QByteArray& line) { write(line + "\r\n"); }

    void write(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        m_socket.waitForBytesWritten(kWaitMs);
    }

    // POP3 multi-line reply after its status line, up to the lone "."; RFC 1939 3: byte-stuffing.
    QList<QByteArray> pop3Lines()
    {
        // The loop also stops on a timeout, so a reply that breaks off gives a shorter list and
        // not an endless wait. Of a stuffed line only the first dot goes: "..leading dot" becomes
        // ".leading dot".
        QList<QByteArray> lines;
        for (QByteArray l = line(); l != "." && l != "<no reply>"; l = line())
            lines << (l.startsWith("..") ? l.mid(1) : l);
        return lines;
    }

    // Reads until the peer closes the connection.
    QByteArray rest()
    {
        // A peer that stays open but silent ends the loop after kWaitMs; what has arrived by then
        // is still returned.
        while (m_socket.state() == QAbstractSocket::ConnectedState && m_socket.waitForReadyRead(kWaitMs)) { }
        return m_socket.readAll();
    }

private:
    // No event loop runs in these tests, so data moves only inside the waitFor calls.
    QTcpSocket m_socket;
    bool m_connected = false;
};

// "250-AUTH LOGIN" gives "250". A timeout gives "<no", which equals no reply code, so the
// comparison fails as it should.
QByteArray code(const QByteArray& line)
{
    return line.left(3);
}

// A report as the program posts it: five CR LF lines, the texts in Base64.
QByteArray reportBody(const QByteArray& mail, const QByteArray& simple, const QByteArray& full)
{
    // Base64 lets the texts hold quotes, angle brackets and line ends without breaking the XML
    // attributes they stand in.
    return "<?xml version=\"1.0\"?>\r\n<XmlRequest>\r\n  <Command Id=\"SendInfo\"/>\r\n  <Data Mail=\""
        + mail.toBase64() + "\" Status=\"true\" FullLog=\"" + full.toBase64()
        + "\" CheckTime=\"9:5:7\" SimpleLog=\"" + simple.toBase64() + "\"/>\r\n</XmlRequest>\r\n";
}

// A status of 0 means that no status line was read: the connection failed, the "100 Continue" did
// not come or the reply was empty.
struct HttpReply
{
    int status = 0;
    QByteArray body;
};

// A POST over a socket of our own, in the way a client of that version sends it; an HTTP/1.1 client
// that expects "100 Continue" sends the body only after it.
HttpReply post(
    quint16 port, const QByteArray& path, const QByteArray& body, const QByteArray& version = "1.0")
{
    Talk http(port);
    if (!http.connected())
        return {};
    const bool expect = version == "1.1";
    http.write("POST " + path + " HTTP/" + version + "\r\nHost: 127.0.0.1\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n" + (expect ? "Expect: 100-continue\r\n" : "") + "\r\n");
    if (expect) {
        // The second line() takes the blank line that ends the interim reply. Left in the socket,
        // it would come first in the final reply, and the status would be read from an empty line.
        if (http.line() != "HTTP/1.1 100 Continue" || !http.line().isEmpty())
            return {};
    }
    http.write(body);
    // The reply is taken as complete when the server closes the connection; its Content-Length is
    // not looked at.
    const QByteArray whole = http.rest();
    HttpReply reply;
    // "HTTP/1.0 200 OK" splits into three parts, of which the second is the status.
    const QList<QByteArray> status = whole.left(whole.indexOf("\r\n")).split(' ');
    if (status.size() >= 2)
        reply.status = status.at(1).toInt();
    // The four bytes skipped are the CR LF CR LF between headers and body.
    const qsizetype headersEnd = whole.indexOf("\r\n\r\n");
    if (headersEnd >= 0)
        reply.body = whole.mid(headersEnd + 4);
    return reply;
}

// Dovecot runs in a process group of its own, led by its master.
QStringList processesInGroup(qint64 group)
{
    QStringList found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this open, so a missing file is no error.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid pgrp ...; comm may hold blanks, so count from its closing parenthesis.
        const QByteArray text = stat.readAll();
        // For "12 (a b) S 1 12 ..." the text after the last ") " is "S 1 12 ...", so field 0 is
        // the state, 1 the parent and 2 the process group. The last parenthesis counts because the
        // name itself may hold one.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields.at(2).toLongLong() == group)
            found << pid;
    }
    return found;
}

} // namespace

// Usable only inside TstStandIns, since withDefaults is a private member of it.
#define START_STANDINS(standIns, dir, options)                                                               \
    REQUIRE_STANDINS(standIns, (standIns).start((dir).path(), withDefaults(options)))

class TstStandIns : public QObject
{
    Q_OBJECT

private:
    // Fills only what a test left empty, working on a copy. A test that needs a missing user or
    // password must call start() directly, as refusesToStartWithoutPassword() does.
    static StandIns::Options withDefaults(StandIns::Options options)
    {
        if (options.user.isEmpty())
            options.user = kUser;
        if (options.password.isEmpty())
            options.password = kTestPassword;
        return options;
    }

    // The password, and its Base64 form, must be in no file the stand-ins wrote.
    static void verifyPasswordNowhere(const QString& dir)
    {
        // Regular files only: Dovecot keeps FIFOs and sockets in its base directory.
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        // A failing check returns from this helper only and not from the test that called it, so
        // call it last.
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
            const QByteArray bytes = f.readAll();
            QVERIFY2(!bytes.contains(kTestPassword.toUtf8()), qPrintable(path));
            QVERIFY2(!bytes.contains(kTestPassword.toUtf8().toBase64()), qPrintable(path));
        }
    }

private Q_SLOTS:
    void deliversAndServes()
    {
        QTemporaryDir dir;
        StandIns standIns;
        START_STANDINS(standIns, dir, StandIns::Options());
        QCOMPARE(standIns.messageCount(), 0);

        Talk smtp(standIns.smtpPort);
        QVERIFY(smtp.connected());
        QCOMPARE(code(smtp.line()), "220");
        smtp.send("EHLO client.localhost");
        const QList<QByteArray> ehlo = smtp.smtpReply();
        QCOMPARE(code(ehlo.first()), "250");
        // The form depends on whether AUTH is the last line of the reply, which the test leaves
        // open.
        QVERIFY(ehlo.contains("250-AUTH LOGIN") || ehlo.contains("250 AUTH LOGIN"));
        // RFC 4954 4: the LOGIN prompts are Base64 too.
        QCOMPARE(smtp.ask("AUTH LOGIN"), "334 " + QByteArray("Username:").toBase64());
        QCOMPARE(code(smtp.ask(kUser.toUtf8().toBase64())), "334");
        QCOMPARE(code(smtp.ask(kTestPassword.toUtf8().toBase64())), "235");
        QCOMPARE(code(smtp.ask("MAIL FROM:<sender@mail.example.test>")), "250");
        QCOMPARE(code(smtp.ask("RCPT TO:<" + kUser.toUtf8() + ">")), "250");
        QCOMPARE(code(smtp.ask("DATA")), "354");
        // The exact bytes expected in the mailbox, 110 in all, with one dot before "leading"; the
        // text sent below has two.
        const QByteArray message = "Subject: Test message ID: {X}\r\nFrom: sender@mail.example.test\r\n\r\n"
                                   "Testovac\xc3\xad mail z Postwarden.\r\n.leading dot\r\n";
        // RFC 5321 4.5.2: dot-stuffing on the wire, removed in the mailbox.
        smtp.send("Subject: Test message ID: {X}\r\nFrom: sender@mail.example.test\r\n\r\n"
                  "Testovac\xc3\xad mail z Postwarden.\r\n..leading dot");
        // The lone dot ends the message. The server answers only now, so nothing is read after the
        // lines sent above.
        QCOMPARE(code(smtp.ask(".")), "250");
        QCOMPARE(code(smtp.ask("QUIT")), "221");

        QCOMPARE(standIns.messageCount(), 1);
        // Compared byte for byte: an added header, a changed line end or a damaged UTF-8 letter
        // would fail.
        QCOMPARE(standIns.messages().first(), message);

        Talk pop3(standIns.pop3Port);
        QVERIFY(pop3.connected());
        QVERIFY(pop3.line().startsWith("+OK"));
        QVERIFY(pop3.ask("USER " + kUser.toUtf8()).startsWith("+OK"));
        QVERIFY(pop3.ask("PASS " + kTestPassword.toUtf8()).startsWith("+OK"));
        // POP3 counts the size in octets with CR LF line ends, which the message already has, so
        // its own size of 110 is the expected number.
        QCOMPARE(pop3.ask("STAT"), "+OK 1 " + QByteArray::number(message.size()));
        // Zero body lines are asked for, so the subject must come and the text must not.
        QVERIFY(pop3.ask("TOP 1 0").startsWith("+OK"));
        const QList<QByteArray> header = pop3.pop3Lines();
        QVERIFY(header.contains("Subject: Test message ID: {X}"));
        QVERIFY(!header.contains("Testovac\xc3\xad mail z Postwarden."));
        QVERIFY(pop3.ask("RETR 1").startsWith("+OK"));
        QVERIFY(pop3.pop3Lines().contains(".leading dot"));
        QVERIFY(pop3.ask("DELE 1").startsWith("+OK"));
        QVERIFY(pop3.ask("QUIT").startsWith("+OK"));
        // DELE only marks the message; it is removed once QUIT ends the session. Waiting for the
        // server to close keeps the count below from running too early.
        pop3.rest();
        QCOMPARE(standIns.messageCount(), 0);

        // Runs after both log-ins, so that anything the servers wrote about them is searched too.
        verifyPasswordNowhere(dir.path());
    }

    void smtpLogIn_data()
    {
        // Offering AUTH and requiring a log-in are separate switches, and the rows cover both. An
        // empty authCode belongs to the rows that send no AUTH command and is not compared.
        QTest::addColumn<bool>("authLogin");
        QTest::addColumn<bool>("refuseUnauthenticated");
        QTest::addColumn<QByteArray>("password"); // empty: no AUTH command
        QTest::addColumn<bool>("offersAuth");
        QTest::addColumn<QByteArray>("authCode");
        QTest::addColumn<QByteArray>("mailCode");
        QTest::addColumn<int>("delivered");

        const QByteArray right = kTestPassword.toUtf8();
        QTest::newRow("right password")
            << true << false << right << true << QByteArray("235") << QByteArray("250") << 1;
        QTest::newRow("right password, log-in required")
            << true << true << right << true << QByteArray("235") << QByteArray("250") << 1;
        // A failed log-in alone does not stop the mail: without the requirement, MAIL still gets
        // 250 and one message arrives. The next row differs only in the requirement and gets 530
        // and no message.
        QTest::newRow("wrong password")
            << true << false << QByteArray("wrong") << true << QByteArray("535") << QByteArray("250") << 1;
        QTest::newRow("wrong password, log-in required")
            << true << true << QByteArray("wrong") << true << QByteArray("535") << QByteArray("530") << 0;
        QTest::newRow("no log-in, log-in required")
            << true << true << QByteArray() << true << QByteArray() << QByteArray("530") << 0;
        QTest::newRow("no AUTH offered")
            << false << false << QByteArray() << false << QByteArray() << QByteArray("250") << 1;
        QTest::newRow("no AUTH offered, log-in required")
            << false << true << QByteArray() << false << QByteArray() << QByteArray("530") << 0;
    }

    void smtpLogIn()
    {
        QFETCH(bool, authLogin);
        QFETCH(bool, refuseUnauthenticated);
        QFETCH(QByteArray, password);
        QFETCH(bool, offersAuth);
        QFETCH(QByteArray, authCode);
        QFETCH(QByteArray, mailCode);
        QFETCH(int, delivered);

        QTemporaryDir dir;
        StandIns standIns;
        StandIns::Options options;
        options.smtpAuthLogin = authLogin;
        options.smtpRefuseUnauthenticated = refuseUnauthenticated;
        START_STANDINS(standIns, dir, options);

        Talk smtp(standIns.smtpPort);
        QCOMPARE(code(smtp.line()), "220");
        smtp.send("EHLO client.localhost");
        const QList<QByteArray> ehlo = smtp.smtpReply();
        // mid(4) drops the code and its separator, so "250-AUTH LOGIN" and "250 AUTH LOGIN" both
        // match.
        const bool auth = std::any_of(
            ehlo.begin(), ehlo.end(), [](const QByteArray& l) { return l.mid(4).startsWith("AUTH"); });
        QCOMPARE(auth, offersAuth);
        if (!password.isEmpty()) {
            QCOMPARE(code(smtp.ask("AUTH LOGIN")), "334");
            QCOMPARE(code(smtp.ask(kUser.toUtf8().toBase64())), "334");
            QCOMPARE(code(smtp.ask(password.toBase64())), authCode);
        }
        const QByteArray mail = smtp.ask("MAIL FROM:<sender@mail.example.test>");
        QCOMPARE(code(mail), mailCode);
        if (mailCode == "250") {
            QCOMPARE(code(smtp.ask("RCPT TO:<" + kUser.toUtf8() + ">")), "250");
            QCOMPARE(code(smtp.ask("DATA")), "354");
            smtp.send("Subject: x\r\n\r\nbody");
            QCOMPARE(code(smtp.ask(".")), "250");
        } else {
            // With the sender refused, the recipient must be refused with the same code, so a
            // client cannot carry on past the first error.
            QCOMPARE(code(smtp.ask("RCPT TO:<" + kUser.toUtf8() + ">")), mailCode);
        }
        // Counted right after the last reply, with no wait: a message must be in the mailbox by
        // the time the server answers 250.
        QCOMPARE(standIns.messageCount(), delivered);
    }

    void pop3RefusesWrongPassword()
    {
        QTemporaryDir dir;
        StandIns standIns;
        START_STANDINS(standIns, dir, StandIns::Options());
        Talk pop3(standIns.pop3Port);
        QVERIFY(pop3.line().startsWith("+OK"));
        QVERIFY(pop3.ask("USER " + kUser.toUtf8()).startsWith("+OK"));
        QVERIFY(pop3.ask("PASS wrong").startsWith("-ERR"));
        // The refused password must leave the session logged out, so a mailbox command fails as
        // well.
        QVERIFY(pop3.ask("STAT").startsWith("-ERR"));
    }

    void reportService_data()
    {
        // "configured" is the status the service is told to give, "status" the one the client must
        // see, and "kept" whether the report must be stored.
        QTest::addColumn<int>("configured");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("kept");

        const QByteArray service = "/Tessaroll/Postwarden/ReportService.aspx";
        QTest::newRow("accepted") << 200 << service << QByteArray("1.0") << 200 << true;
        QTest::newRow("accepted, 100-continue") << 200 << service << QByteArray("1.1") << 200 << true;
        // A report answered with 500 is still stored, so a test can look at what was sent even
        // when the service plays a failure.
        QTest::newRow("told to fail") << 500 << service << QByteArray("1.0") << 500 << true;
        // An unknown path gets 404 whatever status is configured, and its body is not stored.
        QTest::newRow("other path") << 200 << QByteArray("/ReportService.aspx") << QByteArray("1.0") << 404
                                    << false;
    }

    void reportService()
    {
        QFETCH(int, configured);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, version);
        QFETCH(int, status);
        QFETCH(bool, kept);

        QTemporaryDir dir;
        StandIns standIns;
        StandIns::Options options;
        options.reportStatus = configured;
        START_STANDINS(standIns, dir, options);
        QCOMPARE(standIns.reportUrl(),
            QStringLiteral("http://127.0.0.1:%1/Tessaroll/Postwarden/ReportService.aspx")
                .arg(standIns.httpPort));

        const QByteArray simple = "Kontrola adresy ... OK\r\nCelkov\xc3\xbd status: OK\r\n";
        // Quotes, an ampersand, angle brackets and line ends would break the XML if they were not
        // encoded, so they show that the decoding gives back the exact text.
        const QByteArray full = "Info\r\n\"quoted\" & <angled>\r\n";
        const QByteArray body = reportBody("user@example.test", simple, full);
        const HttpReply reply = post(standIns.httpPort, path, body, version);
        QCOMPARE(reply.status, status);
        if (status == 200) {
            QCOMPARE(reply.body,
                QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><XmlResponse><Data Result=\"Report "
                               "přijat\"/></XmlResponse>")
                    .toUtf8());
        }

        if (!kept) {
            QVERIFY(standIns.reportBodies().isEmpty());
            return;
        }
        // reportBodies() gives the request as it was posted, while reports() also splits it into
        // decoded fields; both must agree with what was sent.
        QCOMPARE(standIns.reportBodies(), QStringList { QString::fromUtf8(body) });
        const QList<StandIns::Report> reports = standIns.reports();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().body, body);
        QCOMPARE(reports.first().mail, "user@example.test");
        QCOMPARE(reports.first().simpleLog, simple);
        QCOMPARE(reports.first().fullLog, full);

        // A second report gets the next number.
        QCOMPARE(post(standIns.httpPort, path, reportBody("", "", "")).status, status);
        QCOMPARE(standIns.reports().size(), 2);
        // Index 1 is the later report, so the list keeps the order of arrival, and empty fields
        // come back empty.
        QCOMPARE(standIns.reports().at(1).mail, QByteArray());
    }

    void stopLeavesNothingRunning()
    {
        QTemporaryDir dir;
        quint16 ports[3] = {};
        qint64 dovecotPid = 0;
        {
            StandIns standIns;
            START_STANDINS(standIns, dir, StandIns::Options());
            ports[0] = standIns.smtpPort;
            ports[1] = standIns.pop3Port;
            ports[2] = standIns.httpPort;
            QFile pidFile(dir.filePath(QStringLiteral("dovecot/run/master.pid")));
            QVERIFY(pidFile.open(QIODevice::ReadOnly));
            dovecotPid = pidFile.readAll().trimmed().toLongLong();
            // Unreadable text would convert to 0, and kill() with 0 addresses the test's own
            // process group instead of Dovecot.
            QVERIFY(dovecotPid > 0);
        }
        // Signal 0 delivers nothing and only asks whether the process can be signalled.
        QCOMPARE(::kill(pid_t(dovecotPid), 0), -1);
        // Child processes could outlive their master, so the whole group is searched; its number
        // is the master's process id.
        QVERIFY2(processesInGroup(dovecotPid).isEmpty(), qPrintable(processesInGroup(dovecotPid).join(u' ')));
        for (quint16 port : ports) {
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), port);
            QVERIFY2(!socket.waitForConnected(kWaitMs), qPrintable(QString::number(port)));
        }
    }

    // tools/standins-lib.sh as demo.sh uses it, its standard error redirected to a log: the stand-ins
    // write to that same descriptor, so the log keeps what came before them, and a user who does not
    // own the log can still start them.
    void libKeepsCallersLog_data()
    {
        QTest::addColumn<bool>("asNobody");
        QTest::newRow("as this user") << false;
        QTest::newRow("as nobody, the log root's") << true;
    }

    void libKeepsCallersLog()
    {
        QFETCH(bool, asNobody);
        if (QStandardPaths::findExecutable(QStringLiteral("dovecot"), { QStringLiteral("/usr/sbin") })
                .isEmpty())
            QSKIP("Dovecot is not installed (tools/install-deps.sh installs it)");
        if (asNobody && !AsNobody::possible())
            QSKIP("needs root to start the stand-ins as nobody");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Only this subfolder is handed to nobody. The log lies beside it, in the folder that
        // stays with the current user.
        const QString work = dir.filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkdir(work));
        // Dovecot's mail process, nobody when we are root, passes through the folder.
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0711), 0);
        if (asNobody)
            QCOMPARE(::chown(QFile::encodeName(work).constData(), AsNobody::uid(), AsNobody::gid()), 0);
        const QString lib = QDir(qEnvironmentVariable("POSTWARDEN_SOURCE_DIR"))
                                .filePath(QStringLiteral("tools/standins-lib.sh"));
        // $1 is the library and $2 the work folder; the extra "bash" in the arguments below fills
        // $0. Each step writes one word or phrase to standard error, which makes the order visible
        // in the log.
        const QString script = QStringLiteral(
            ". \"$1\"\n"
            "echo before >&2\n"
            "if STANDIN_PASSWORD=x start_standins \"$2/standins\" test@localhost; then echo started >&2;"
            " else echo 'did not start' >&2; fi\n"
            "stop_standins\n"
            "echo stopped >&2\n");
        const QString log = dir.filePath(QStringLiteral("errors.log"));

        QProcess bash;
        // The log is opened as the current user before setpriv switches to nobody, so the script
        // inherits the descriptor and need not open the file itself.
        bash.setStandardErrorFile(log);
        QStringList args { QStringLiteral("-c"), script, QStringLiteral("bash"), lib, work };
        if (asNobody) {
            // The final command reads setpriv, its options, "--", then bash with its own
            // arguments. The "--" keeps setpriv from taking bash's -c as its own option.
            args.prepend(QStringLiteral("bash"));
            args = QStringList { QStringLiteral("--reuid=%1").arg(AsNobody::uid()),
                QStringLiteral("--regid=%1").arg(AsNobody::gid()), QStringLiteral("--clear-groups"),
                QStringLiteral("--") }
                + args;
        }
        bash.start(asNobody ? QStringLiteral("setpriv") : QStringLiteral("bash"), args);
        // A bound only against a script that hangs.
        QVERIFY(bash.waitForFinished(60000));

        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // An exact match: a log emptied or overwritten at start would lose "before", and stray
        // output from a server would show up as an extra line.
        QCOMPARE(file.readAll(), QByteArray("before\nstarted\nstopped\n"));
    }

    void refusesToStartWithoutPassword()
    {
        QTemporaryDir dir;
        StandIns standIns;
        StandIns::Options options;
        options.user = kUser;
        // start() is called without START_STANDINS, whose defaults would fill in the password.
        // toolsMissing() must be false, so that the refusal is not put down to a missing program.
        QVERIFY(!standIns.start(dir.path(), options));
        QVERIFY(!standIns.toolsMissing());
        QVERIFY2(standIns.errorString().contains(QStringLiteral("STANDIN_PASSWORD")),
            qPrintable(standIns.errorString()));
    }
};

// The guiless form creates a QCoreApplication, so the test needs no display. The moc file is
// included because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TstStandIns)
#include "tst_standins.moc"
