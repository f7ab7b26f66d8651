#include "MainForm/Settings.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const char* const kComplete = R"([Settings]
TestUserName=test@mail.example.test
TestPassword=pw
MailHost=mail.example.test
TestRecipient=test@mail.example.test
TestSender=sender@mail.example.test
ReportServiceUrl=http://report.example.test/Tessaroll/Postwarden/ReportService.aspx

[Run]
SearchHost=search.example.test
ToolsHost=tools.example.test
ResolverAddress=192.0.2.1
RouterAddress1=192.0.2.2
RouterAddress2=192.0.2.3
)";

} // namespace

class TstSettings : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString write(const QByteArray& text)
    {
        static int n = 0;
        const QString path = m_dir.filePath(QStringLiteral("postwarden-%1.conf").arg(++n));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the test's configuration");
        f.write(text);
        return path;
    }

private Q_SLOTS:
    void defaults()
    {
        const SettingsLoadResult r = SettingsLoader::load(write(kComplete));
        QVERIFY(r.ok());
        const TSettings& s = r.settings;
        QCOMPARE(s.SmtpPort, quint16(25));
        QCOMPARE(s.Pop3Port, quint16(110));
        QCOMPARE(s.TestSubjectPrefix, QStringLiteral("Test message ID: "));
        QCOMPARE(s.TelnetHost, QStringLiteral("mail.example.test"));
        QCOMPARE(s.TelnetPort, quint16(25));
        QCOMPARE(s.Limits.connectTimeoutMs, 15000);
        QCOMPARE(s.Limits.readTimeoutMs, 30000);
        QCOMPARE(s.MailHost, QStringLiteral("mail.example.test"));
        QCOMPARE(s.RouterAddress2, QStringLiteral("192.0.2.3"));
    }

    void values_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("smtpPort");

        QTest::newRow("quoted blanks kept") << QByteArray("[Settings]\nTestSubjectPrefix=\"  ID: \"\n")
                                            << QStringLiteral("  ID: ") << QStringLiteral("pw") << 25;
        QTest::newRow("unquoted blanks trimmed") << QByteArray("[Settings]\nTestSubjectPrefix=  ID:  \n")
                                                 << QStringLiteral("ID:") << QStringLiteral("pw") << 25;
        QTest::newRow("comma kept in quotes")
            << QByteArray("[Settings]\nTestPassword=\"a, b\"\n") << QStringLiteral("Test message ID: ")
            << QStringLiteral("a, b") << 25;
        QTest::newRow("czech prefix") << QByteArray("[Settings]\nTestSubjectPrefix=\"Zpráva č. \"\n")
                                      << QStringLiteral("Zpráva č. ") << QStringLiteral("pw") << 25;
        QTest::newRow("port bounds") << QByteArray("[Settings]\nSmtpPort=65535\n")
                                     << QStringLiteral("Test message ID: ") << QStringLiteral("pw") << 65535;
        QTest::newRow("port zero") << QByteArray("[Settings]\nSmtpPort=0\n")
                                   << QStringLiteral("Test message ID: ") << QStringLiteral("pw") << 0;
        // Each read exactly as written, as the README tells.
        const QString prefix = QStringLiteral("Test message ID: ");
        QTest::newRow("semicolon in quotes")
            << QByteArray("[Settings]\nTestPassword=\"ab;cd\"\n") << prefix << QStringLiteral("ab;cd") << 25;
        QTest::newRow("hash") << QByteArray("[Settings]\nTestPassword=ab#cd\n") << prefix
                              << QStringLiteral("ab#cd") << 25;
        QTest::newRow("hash in quotes")
            << QByteArray("[Settings]\nTestPassword=\"#ab\"\n") << prefix << QStringLiteral("#ab") << 25;
        QTest::newRow("backslash in quotes")
            << QByteArray("[Settings]\nTestPassword=\"a\\\\b\"\n") << prefix << QStringLiteral("a\\b") << 25;
        QTest::newRow("double quote in quotes") << QByteArray("[Settings]\nTestPassword=\"say \\\"hi\\\"\"\n")
                                                << prefix << QStringLiteral("say \"hi\"") << 25;
        QTest::newRow("everything in quotes")
            << QByteArray("[Settings]\nTestPassword= \" a;b#c\\\\d, e \" \n") << prefix
            << QStringLiteral(" a;b#c\\d, e ") << 25;
        QTest::newRow("leading @") << QByteArray("[Settings]\nTestPassword=@dmin\n") << prefix
                                   << QStringLiteral("@dmin") << 25;
        QTest::newRow("leading @@ for @") << QByteArray("[Settings]\nTestPassword=@@Rect(1 2 3 4)\n")
                                          << prefix << QStringLiteral("@Rect(1 2 3 4)") << 25;
        QTest::newRow("later line wins")
            << QByteArray("[Settings]\nTestPassword=first\nTestPassword=second\n") << prefix
            << QStringLiteral("second") << 25;
    }

    void values()
    {
        QFETCH(QByteArray, extra);
        // A later group of the same name adds to the first one.
        const SettingsLoadResult r = SettingsLoader::load(write(QByteArray(kComplete) + extra));
        QVERIFY2(r.ok(), qPrintable(r.badKeys.join(QLatin1Char(' '))));
        QTEST(r.settings.TestSubjectPrefix, "prefix");
        QTEST(r.settings.TestPassword, "password");
        QTEST(int(r.settings.SmtpPort), "smtpPort");
    }

    void badValues_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("badKeys");

        QByteArray noHost = QByteArray(kComplete).replace("MailHost=mail.example.test\n", "");
        QTest::newRow("missing value") << noHost << QStringList { QStringLiteral("Settings/MailHost") };
        QTest::newRow("port not a number") << QByteArray(kComplete) + "[Settings]\nSmtpPort=twenty\n"
                                           << QStringList { QStringLiteral("Settings/SmtpPort") };
        QTest::newRow("port too big") << QByteArray(kComplete) + "[Settings]\nPop3Port=65536\n"
                                      << QStringList { QStringLiteral("Settings/Pop3Port") };
        QTest::newRow("negative port") << QByteArray(kComplete) + "[Run]\nTelnetPort=-1\n"
                                       << QStringList { QStringLiteral("Run/TelnetPort") };
        QTest::newRow("bad limit") << QByteArray(kComplete) + "[Limits]\nReadTimeoutMs=0\n"
                                   << QStringList { QStringLiteral("Limits/ReadTimeoutMs") };
        QTest::newRow("every bad key")
            << QByteArray("[Settings]\nTestPassword=pw\nSmtpPort=x\n")
            << QStringList { QStringLiteral("Settings/TestUserName"), QStringLiteral("Settings/MailHost"),
                   QStringLiteral("Settings/SmtpPort"), QStringLiteral("Settings/TestRecipient"),
                   QStringLiteral("Settings/TestSender"), QStringLiteral("Settings/ReportServiceUrl"),
                   QStringLiteral("Run/SearchHost"), QStringLiteral("Run/ToolsHost"),
                   QStringLiteral("Run/ResolverAddress"), QStringLiteral("Run/RouterAddress1"),
                   QStringLiteral("Run/RouterAddress2") };
    }

    void badValues()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, badKeys);
        const QString path = write(text);
        const SettingsLoadResult r = SettingsLoader::load(path);
        QVERIFY(!r.ok());
        QCOMPARE(r.badKeys, badKeys);
        const QString message = r.errorText();
        QVERIFY(message.contains(path));
        for (const QString& key : badKeys)
            QVERIFY(message.contains(key));
    }

    void miswritten_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("miswritten");
        QTest::addColumn<QStringList>("badKeys");

        const QStringList password { QStringLiteral("Settings/TestPassword") };
        const auto withPassword = [](const char* line) -> QByteArray {
            return QByteArray(kComplete) + "[Settings]\nTestPassword=" + line + "\n";
        };
        // What QSettings would read otherwise than it is written: never used changed.
        QTest::newRow("semicolon") << withPassword("S3cr3t;cd") << password << QStringList();
        QTest::newRow("backslash") << withPassword("S3cr3t\\cd") << password << QStringList();
        QTest::newRow("doubled backslash unquoted")
            << withPassword("S3cr3t\\\\cd") << password << QStringList();
        QTest::newRow("unknown escape in quotes")
            << withPassword("\"S3cr3t\\cd\"") << password << QStringList();
        QTest::newRow("comma") << withPassword("S3cr3t,cd") << password << QStringList();
        QTest::newRow("quote inside") << withPassword("S3cr3t\"cd\"") << password << QStringList();
        QTest::newRow("comment after the quotes")
            << withPassword("\"S3cr3t\" ; note") << password << QStringList();
        QTest::newRow("line continued") << withPassword("S3cr3t\\\nmore") << password << QStringList();
        QTest::newRow("typed value") << withPassword("@ByteArray(S3cr3t)") << password << QStringList();
        QTest::newRow("typed value in quotes")
            << withPassword("\"@ByteArray(S3cr3t)\"") << password << QStringList();
        QTest::newRow("port") << QByteArray(kComplete) + "[Settings]\nSmtpPort=25;26\n"
                              << QStringList { QStringLiteral("Settings/SmtpPort") } << QStringList();
        QTest::newRow("with a missing key")
            << QByteArray(kComplete).replace("MailHost=mail.example.test\n", "")
                + "[Settings]\nTestPassword=S3cr3t;x\n"
            << password << QStringList { QStringLiteral("Settings/MailHost") };
    }

    void miswritten()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, miswritten);
        QFETCH(QStringList, badKeys);
        const QString path = write(text);
        const SettingsLoadResult r = SettingsLoader::load(path);
        QVERIFY(!r.ok());
        QCOMPARE(r.miswrittenKeys, miswritten);
        QCOMPARE(r.badKeys, badKeys);
        const QString message = r.errorText();
        QVERIFY(message.contains(path));
        for (const QString& key : miswritten + badKeys)
            QVERIFY(message.contains(key));
        QVERIFY(message.contains(QStringLiteral("do uvozovek")));
        QVERIFY2(!message.contains(QStringLiteral("S3cr3t")), qPrintable(message));
    }

    void passwordNeverInTheMessage()
    {
        const QByteArray text = QByteArray(kComplete).replace("TestPassword=pw", "TestPassword=Hidden-Secret")
            + "[Settings]\nSmtpPort=bad\n";
        const SettingsLoadResult r = SettingsLoader::load(write(text));
        QVERIFY(!r.ok());
        QVERIFY(!r.errorText().contains(QStringLiteral("Hidden-Secret")));
    }

    void unreadableFile()
    {
        const QString missing = m_dir.filePath(QStringLiteral("missing.conf"));
        SettingsLoadResult r = SettingsLoader::load(missing);
        QVERIFY(!r.ok());
        QVERIFY(r.errorText().contains(missing));

        r = SettingsLoader::load(m_dir.path()); // a directory
        QVERIFY(!r.ok());
    }

    void byteOrderMark()
    {
        const SettingsLoadResult r = SettingsLoader::load(write(QByteArray("\xEF\xBB\xBF") + kComplete));
        QVERIFY2(r.ok(), qPrintable(r.errorText()));
        QCOMPARE(r.settings.TestUserName, QStringLiteral("test@mail.example.test"));
    }

    void sampleFollowsItsOwnAdvice()
    {
        const QString source = qEnvironmentVariable("POSTWARDEN_SOURCE_DIR");
        if (source.isEmpty())
            QSKIP("POSTWARDEN_SOURCE_DIR is not set");
        const SettingsLoadResult r = SettingsLoader::load(source + QStringLiteral("/tools/sample.conf"));
        QVERIFY2(r.ok(), qPrintable(r.errorText()));
        QCOMPARE(r.settings.TestSubjectPrefix, QStringLiteral("Test message ID: "));
    }

    void pathFromEnvironment()
    {
        qputenv("POSTWARDEN_CONFIG", "/tmp/elsewhere.conf");
        QCOMPARE(SettingsLoader::defaultPath(), QStringLiteral("/tmp/elsewhere.conf"));
        qunsetenv("POSTWARDEN_CONFIG");
        QVERIFY(SettingsLoader::defaultPath().endsWith(QStringLiteral("/postwarden/postwarden.conf")));
    }
};

QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
