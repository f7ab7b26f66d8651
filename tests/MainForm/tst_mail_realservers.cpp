#include "MainForm/TFormMain.h"
#include "MainForm/TSynMemo.h"
#include "StandIns.h"
#include "TestSettings.h"
#include "platform/LineClient.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kTestId = QStringLiteral("{7C9E6679-7425-40DE-944B-E07FC1F90AE7}");

// A window whose settings point at the stand-ins, its full log holding "Info" and an empty line.
struct Window
{
    explicit Window(const TSettings& settings)
        : w(settings)
    {
        w.AddShortLine(QStringLiteral("Pokus #1 ... "));
        w.AddFullLine(QStringLiteral("Info"));
        w.AddFullLine(QString());
    }

    // The lookup goes by object name and findChild returns null for an unknown one, so these names
    // must match those the form gives its logs.
    QStringList fullLines() const { return w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"))->lines(); }
    QString logs() const
    {
        return w.findChild<TSynMemo*>(QStringLiteral("smoShortLog"))->wholeText()
            + w.findChild<TSynMemo*>(QStringLiteral("smoFullLog"))->wholeText();
    }

    TFormMain w;
};

} // namespace

class TstMailRealServers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sendFindAndDelete_data();
    void sendFindAndDelete();
    void twoMessagesFirstDeleted();
    void oddMessagesBeforeTestMessage();
    void refusedPop3Password();
    void sendWithoutLogInRefused();

private:
    bool startStandIns(StandIns& standIns, const QTemporaryDir& dir, StandIns::Options options);
    TSettings settingsFor(const StandIns& standIns) const;
};

// The mailbox user is always the one the client logs in with. A password already set in options is
// kept, which lets a test give the mailbox a different one from the client's.
bool TstMailRealServers::startStandIns(
    StandIns& standIns, const QTemporaryDir& dir, StandIns::Options options)
{
    options.user = loopbackSettings().TestUserName;
    if (options.password.isEmpty())
        options.password = kTestPassword;
    return standIns.start(dir.path(), options);
}

// Reads the ports from standIns, so call it only after startStandIns has succeeded.
TSettings TstMailRealServers::settingsFor(const StandIns& standIns) const
{
    TSettings settings = loopbackSettings();
    settings.SmtpPort = standIns.smtpPort;
    settings.Pop3Port = standIns.pop3Port;
    // Dovecot waits before it answers a refused log-in.
    settings.Limits = { 5000, 10000 };
    return settings;
}

// Qt Test pairs this with sendFindAndDelete by the _data suffix and runs that test once per row.
void TstMailRealServers::sendFindAndDelete_data()
{
    QTest::addColumn<bool>("authLogin");
    QTest::newRow("SMTP log-in by LOGIN") << true;
    QTest::newRow("SMTP without AUTH") << false;
}

void TstMailRealServers::sendFindAndDelete()
{
    QFETCH(bool, authLogin);

    QTemporaryDir dir;
    StandIns standIns;
    StandIns::Options options;
    options.smtpAuthLogin = authLogin;
    REQUIRE_STANDINS(standIns, startStandIns(standIns, dir, options));
    const TSettings settings = settingsFor(standIns);
    Window win(settings);

    QVERIFY(win.w.SendTestMail(kTestId, settings.TestSender));
    QCOMPARE(win.fullLines(), (QStringList { QStringLiteral("Info"), QString() }));
    // Delivery may finish after SendTestMail returns, so poll for the message; searching earlier
    // could miss it.
    QTRY_COMPARE_WITH_TIMEOUT(standIns.messageCount(), 1, 10000);
    QVERIFY(
        standIns.messages().at(0).contains(QByteArray("Subject: Test message ID: " + kTestId.toLatin1())));

    QVERIFY(win.w.FindTestMail(kTestId));
    QCOMPARE(win.fullLines(), (QStringList { QStringLiteral("Info"), QStringLiteral("found") }));
    // POP3 removes marked messages only when the session ends with QUIT, so a count of 0 also
    // shows that the search closed its session properly.
    QCOMPARE(standIns.messageCount(), 0);

    QVERIFY(!win.w.FindTestMail(kTestId));
    QCOMPARE(win.fullLines(), (QStringList { QStringLiteral("Info"), QStringLiteral("foundnot found") }));
    QVERIFY(!holdsTestPassword(win.logs()));
}

void TstMailRealServers::twoMessagesFirstDeleted()
{
    QTemporaryDir dir;
    StandIns standIns;
    REQUIRE_STANDINS(standIns, startStandIns(standIns, dir, {}));
    const TSettings settings = settingsFor(standIns);
    Window win(settings);
    // This message arrives first and differs only in its ID, so a search that ignored the ID could
    // remove it. The count goes 3, 2, 1 and then stays at 1, because each search deletes one match
    // at most.
    const QString otherId = QStringLiteral("{00000000-0000-0000-0000-000000000001}");

    QVERIFY(win.w.SendTestMail(otherId, settings.TestSender));
    QVERIFY(win.w.SendTestMail(kTestId, settings.TestSender));
    QVERIFY(win.w.SendTestMail(kTestId, settings.TestSender));
    QTRY_COMPARE_WITH_TIMEOUT(standIns.messageCount(), 3, 10000);

    QVERIFY(win.w.FindTestMail(kTestId));
    QCOMPARE(standIns.messageCount(), 2);
    QVERIFY(win.w.FindTestMail(kTestId));
    QCOMPARE(standIns.messageCount(), 1);
    QVERIFY(!win.w.FindTestMail(kTestId));
    QCOMPARE(standIns.messageCount(), 1);
    QVERIFY(standIns.messages().at(0).contains(otherId.toLatin1()));
    QCOMPARE(
        win.fullLines(), (QStringList { QStringLiteral("Info"), QStringLiteral("foundfoundnot found") }));
}

// The literal is split after \x00 because a hex escape takes every hex digit that follows, and "b"
// is one. QByteArrayLiteral takes its length from the literal, so the NUL doesn't cut the message
// short.
void TstMailRealServers::oddMessagesBeforeTestMessage()
{
    // Spam as it comes: a raw ISO-2022-JP subject, a bare CR, NUL and DEL in its header fields; then a
    // header line longer than the client takes.
    const QByteArray odd = QByteArrayLiteral("Return-Path: <spam@example.test>\r\n"
                                             "Subject: \x1b$B$3$s$K$A$O\x1b(B sale\r\n"
                                             "X-Bare-CR: a\rb\r\n"
                                             "X-Control: a\x00"
                                             "b\x7f\r\n"
                                             "From: spam@example.test\r\n"
                                             "\r\n"
                                             "body\r\n");
    // The filler alone is 10 bytes over the limit. The log text expected below spells that limit
    // out as 65536, so the two must agree.
    const QByteArray longLine
        = "Return-Path: <spam@example.test>\r\nX-Long: " + QByteArray(LineClient::kMaxLineLength + 10, 'x')
        + "\r\nSubject: long\r\nFrom: spam@example.test\r\n\r\nbody\r\n";
    QTemporaryDir dir;
    StandIns standIns;
    StandIns::Options options;
    options.seedMessages = { odd, longLine };
    REQUIRE_STANDINS(standIns, startStandIns(standIns, dir, options));
    const TSettings settings = settingsFor(standIns);
    Window win(settings);

    QVERIFY(win.w.SendTestMail(kTestId, settings.TestSender));
    QTRY_COMPARE_WITH_TIMEOUT(standIns.messageCount(), 3, 10000);

    QVERIFY(win.w.FindTestMail(kTestId));
    // The error about message 2 gets a line of its own, and "found" follows it directly: an
    // unreadable header is logged, and the search still reaches the test message.
    QCOMPARE(win.fullLines(),
        (QStringList { QStringLiteral("Info"), QString(),
            QStringLiteral(
                "EProtocolError: 127.0.0.1:%1 sent a line longer than 65536 bytes in the header of "
                "message 2found")
                .arg(standIns.pop3Port) }));
    // Only the test message is gone; both seeded ones must remain byte for byte.
    QCOMPARE(standIns.messages(), (QList<QByteArray> { odd, longLine }));
}

void TstMailRealServers::refusedPop3Password()
{
    QTemporaryDir dir;
    StandIns standIns;
    StandIns::Options options;
    // Not empty, so startStandIns keeps it, while the client still sends the password from its own
    // settings.
    options.password = QStringLiteral("the-mailbox-has-another-one");
    REQUIRE_STANDINS(standIns, startStandIns(standIns, dir, options));
    const TSettings settings = settingsFor(standIns);
    Window win(settings);

    QVERIFY(!win.w.FindTestMail(kTestId));
    const QStringList lines = win.fullLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(
        lines.at(1).startsWith(QStringLiteral("EPop3ReplyError: 127.0.0.1:%1 answered the password with -ERR")
                                   .arg(standIns.pop3Port)),
        qPrintable(lines.at(1)));
    QVERIFY(lines.at(1).endsWith(QStringLiteral("not found")));
    QVERIFY(!holdsTestPassword(win.logs()));
}

void TstMailRealServers::sendWithoutLogInRefused()
{
    QTemporaryDir dir;
    StandIns standIns;
    StandIns::Options options;
    options.smtpRefuseUnauthenticated = true;
    REQUIRE_STANDINS(standIns, startStandIns(standIns, dir, options));
    // A changeable copy: the user name is cleared for the client only, after the servers have
    // started with it and before the window gets the settings.
    TSettings settings = settingsFor(standIns);
    settings.TestUserName.clear(); // no log-in, whatever the server offers
    Window win(settings);

    QVERIFY(!win.w.SendTestMail(kTestId, settings.TestSender));
    const QStringList lines = win.fullLines();
    QCOMPARE(lines.size(), 2);
    // SMTP code 530 means authentication is required; here it answers the sender command, before
    // any message text is sent.
    QVERIFY2(lines.at(1).startsWith(
                 QStringLiteral("ESmtpReplyError: 127.0.0.1:%1 answered the sender <%2> with 530")
                     .arg(standIns.smtpPort)
                     .arg(settings.TestSender)),
        qPrintable(lines.at(1)));
    QCOMPARE(standIns.messageCount(), 0);
}

// The class is declared in a .cpp file, so the moc output for Q_OBJECT has to be included here,
// after the class definition.
QTEST_MAIN(TstMailRealServers)
#include "tst_mail_realservers.moc"
