/*
 * Runs SettingsLoader::load over configuration texts and file states and checks the settings read
 * or the problems reported. load_data() makes most rows from one complete file by adding or
 * replacing lines; load() turns the row's source into a path, loads it and compares the result
 * through described() and field(), which put it into text. A refused row also checks the message
 * for the user, which must name the path and the bad keys but not the secret value. The unreadable
 * file is checked in a second run as another user. pathFromEnvironment() stands apart and checks
 * the default path.
 */
#include "AsNobody.h"
#include "MainForm/Settings.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Ports, limits, the subject prefix and the Telnet keys are left out, so the row "defaults" sees
// what the program puts in; there TelnetHost is expected to equal MailHost. The text has 14 lines
// and ends with a line end, and the line numbers in the rows below count on that.
const QByteArray kComplete = R"([Settings]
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

// Every refused value below holds this, and no message may.
const QString kSecret = QStringLiteral("S3cr3t");

// Where the file under test comes from.
enum class Source { Text, Missing, Directory, Unreadable, NamedPipe, Sample };

QByteArray withLines(const QByteArray& section, const QByteArray& lines)
{
    return kComplete + '[' + section + "]\n" + lines + '\n';
}

QByteArray withPassword(const QByteArray& written)
{
    return QByteArray(kComplete).replace("TestPassword=pw", QByteArray("TestPassword=" + written));
}

QByteArray utf16(const QByteArray& utf8, bool bigEndian, bool mark)
{
    QByteArray out = mark ? QByteArray(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2) : QByteArray();
    // Each 16-bit unit becomes two bytes: [ is U+005B, so 00 5B in big-endian order and 5B 00 in
    // little-endian order.
    for (const QChar c : QString::fromUtf8(utf8)) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

QString field(const TSettings& s, const QString& key)
{
    const QHash<QString, QString> fields {
        { QStringLiteral("Settings/TestUserName"), s.TestUserName },
        { QStringLiteral("Settings/TestPassword"), s.TestPassword },
        { QStringLiteral("Settings/MailHost"), s.MailHost },
        { QStringLiteral("Settings/SmtpPort"), QString::number(s.SmtpPort) },
        { QStringLiteral("Settings/Pop3Port"), QString::number(s.Pop3Port) },
        { QStringLiteral("Settings/TestRecipient"), s.TestRecipient },
        { QStringLiteral("Settings/TestSubjectPrefix"), s.TestSubjectPrefix },
        { QStringLiteral("Settings/TestSender"), s.TestSender },
        { QStringLiteral("Settings/ReportServiceUrl"), s.ReportServiceUrl },
        { QStringLiteral("Run/SearchHost"), s.SearchHost },
        { QStringLiteral("Run/ToolsHost"), s.ToolsHost },
        { QStringLiteral("Run/ResolverAddress"), s.ResolverAddress },
        { QStringLiteral("Run/RouterAddress1"), s.RouterAddress1 },
        { QStringLiteral("Run/RouterAddress2"), s.RouterAddress2 },
        { QStringLiteral("Run/TelnetHost"), s.TelnetHost },
        { QStringLiteral("Run/TelnetPort"), QString::number(s.TelnetPort) },
        { QStringLiteral("Limits/ConnectTimeoutMs"), QString::number(s.Limits.connectTimeoutMs) },
        { QStringLiteral("Limits/ReadTimeoutMs"), QString::number(s.Limits.readTimeoutMs) },
    };
    // A mistyped key in a row gives this text and fails the comparison; an empty result could pass
    // for an empty password.
    return fields.value(key, QStringLiteral("(no such setting)"));
}

// Puts a load result into short texts, so that a failed comparison prints what was found. A state
// other than Read gives a single text, and the problems of the keys are not looked at; an empty
// list means that nothing was wrong. The order of r.problems is kept, so the rows check the order
// too.
QStringList described(const SettingsLoadResult& r)
{
    switch (r.file) {
    case SettingsFile::State::Read:
        break;
    case SettingsFile::State::Missing:
        return { QStringLiteral("file missing") };
    case SettingsFile::State::Directory:
        return { QStringLiteral("file is a directory") };
    case SettingsFile::State::NoPermission:
        return { QStringLiteral("file not permitted") };
    case SettingsFile::State::Unreadable:
        return { QStringLiteral("file unreadable") };
    case SettingsFile::State::NotUtf8:
        return { QStringLiteral("file not UTF-8") };
    }
    QStringList out;
    for (const SettingsProblem& p : r.problems) {
        switch (p.kind) {
        case SettingsProblem::Kind::Missing:
            out << QStringLiteral("missing ") + p.key;
            break;
        case SettingsProblem::Kind::BadNumber:
            out << QStringLiteral("number ") + p.key;
            break;
        case SettingsProblem::Kind::Miswritten:
            out << QStringLiteral("miswritten ") + p.key;
            break;
        case SettingsProblem::Kind::NotUtf8:
            out << QStringLiteral("not UTF-8 ") + p.key;
            break;
        case SettingsProblem::Kind::Unknown:
            out << QStringLiteral("unknown ") + p.key;
            break;
        case SettingsProblem::Kind::BadLine:
            out << QStringLiteral("line %1").arg(p.line);
            break;
        }
    }
    return out;
}

} // namespace

// QTest hands the values of a row over by their meta-type, so Source must be declared as one. The
// macro specializes a Qt template and therefore stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Source)

class TstSettings : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString write(const QByteArray& text)
    {
        // Each call gets a new name, postwarden-1.conf, postwarden-2.conf and so on, so no row
        // reads the file of an earlier one.
        static int n = 0;
        const QString path = m_dir.filePath(QStringLiteral("postwarden-%1.conf").arg(++n));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write the test's configuration");
        // f closes when the function returns, which writes out its buffer before the caller loads
        // the path.
        f.write(text);
        return path;
    }

private Q_SLOTS:
    void load_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("values"); // "Section/Key=value" of a file that is read
        QTest::addColumn<QStringList>("problems"); // of a file that is refused
        QTest::addColumn<QString>("inMessage"); // a text that the refusal holds

        const auto read = [](const char* tag, const QByteArray& text, const QStringList& values) {
            QTest::newRow(tag) << Source::Text << text << values << QStringList() << QString();
        };
        const auto password = [](const char* value) {
            return QStringList { QStringLiteral("Settings/TestPassword=") + QString::fromUtf8(value) };
        };
        const auto refused = [](const char* tag, const QByteArray& text, const QStringList& problems,
                                 const char* inMessage) {
            QTest::newRow(tag) << Source::Text << text << QStringList() << problems
                               << QString::fromUtf8(inMessage);
        };
        const auto file = [](const char* tag, Source source, const char* problem, const char* inMessage) {
            QTest::newRow(tag) << source << kComplete << QStringList()
                               << QStringList { QString::fromUtf8(problem) } << QString::fromUtf8(inMessage);
        };
        const QStringList keepsPassword = password("pw");

        // What a file may look like.
        read("defaults", kComplete,
            { QStringLiteral("Settings/SmtpPort=25"), QStringLiteral("Settings/Pop3Port=110"),
                QStringLiteral("Settings/TestSubjectPrefix=Test message ID: "),
                QStringLiteral("Run/TelnetHost=mail.example.test"), QStringLiteral("Run/TelnetPort=25"),
                QStringLiteral("Limits/ConnectTimeoutMs=15000"), QStringLiteral("Limits/ReadTimeoutMs=30000"),
                QStringLiteral("Settings/MailHost=mail.example.test"),
                QStringLiteral("Run/RouterAddress2=192.0.2.3") });
        // replace() works on kComplete alone, so the added lines bring their own CR LF. A CR left
        // at the end of a value would show in the comparison of MailHost.
        read("CR LF line ends", QByteArray(kComplete).replace("\n", "\r\n") + "[Settings]\r\nSmtpPort=26\r\n",
            { QStringLiteral("Settings/MailHost=mail.example.test"), QStringLiteral("Settings/SmtpPort=26"),
                QStringLiteral("Run/RouterAddress2=192.0.2.3") });
        read("lone CR line ends", QByteArray(kComplete).replace("\n", "\r") + "[Settings]\rSmtpPort=26",
            { QStringLiteral("Settings/MailHost=mail.example.test"), QStringLiteral("Settings/SmtpPort=26"),
                QStringLiteral("Run/RouterAddress2=192.0.2.3") });
        read("byte-order mark", "\xEF\xBB\xBF" + kComplete,
            { QStringLiteral("Settings/TestUserName=test@mail.example.test") });
        // Blanks and tabs go from both sides of = and from the end of the line, while the blank
        // inside "p w" stays.
        read("blanks around =", withLines("Settings", "SmtpPort \t=\t 2525 \nTestPassword= p w \t"),
            { QStringLiteral("Settings/SmtpPort=2525"), QStringLiteral("Settings/TestPassword=p w") });
        read("comment after a section header",
            QByteArray(kComplete)
                .replace("[Settings]", "[Settings] ; mail account")
                .replace("[Run]", "[Run];"),
            { QStringLiteral("Settings/MailHost=mail.example.test"),
                QStringLiteral("Run/RouterAddress2=192.0.2.3") });
        read("blanks inside the brackets", QByteArray(kComplete).replace("[Run]", "  [ Run ]  "),
            { QStringLiteral("Run/SearchHost=search.example.test") });
        read("comment lines and blank lines",
            withLines("Settings", "; TestPassword=old\n\n  ; indented\n\t\n"), keepsPassword);
        read("no line end at the end", kComplete + "[Settings]\nTestPassword=last", password("last"));
        read("sections merged", withLines("Settings", "SmtpPort=2525") + "[Run]\nTelnetPort=2526\n",
            { QStringLiteral("Settings/SmtpPort=2525"), QStringLiteral("Run/TelnetPort=2526"),
                QStringLiteral("Settings/MailHost=mail.example.test") });
        read("later line wins", withLines("Settings", "TestPassword=first\nTestPassword=second"),
            password("second"));
        // The last line of a key is the one that is judged, so the miswritten one before it is no
        // reason to refuse the file. The opposite order is refused below.
        read("later line wins over a miswritten one",
            withLines("Settings", "TestPassword=S3cr3t;x\nTestPassword=second"), password("second"));

        // Values, as the README says to write them.
        read("README: password ab;c\\d", withPassword("\"ab;c\\\\d\""), password("ab;c\\d"));
        // Only a leading @ is special and is written twice: @@dmin gives @dmin. Quotes do not
        // change that, and an @ further in stands for itself.
        read("README: leading @ written @@", withPassword("@@dmin"), password("@dmin"));
        read("@@ in quotes", withPassword("\"@@Rect(1 2 3 4)\""), password("@Rect(1 2 3 4)"));
        read("@ inside", withPassword("a@b"), password("a@b"));
        read("quoted blanks kept", withLines("Settings", "TestSubjectPrefix=\"  ID: \""),
            { QStringLiteral("Settings/TestSubjectPrefix=  ID: ") });
        read("unquoted blanks trimmed", withLines("Settings", "TestSubjectPrefix=  ID:  "),
            { QStringLiteral("Settings/TestSubjectPrefix=ID:") });
        // C2 A0 is the no-break space in UTF-8. A trim by the Unicode white-space rules would cut
        // it off and change the password.
        read("other white space is no blank", withPassword("\xC2\xA0pw\xC2\xA0"), password("\u00A0pw\u00A0"));
        read("comma in quotes", withPassword("\"a, b\""), password("a, b"));
        read("semicolon in quotes", withPassword("\"ab;cd\""), password("ab;cd"));
        read("hash", withPassword("ab#cd"), password("ab#cd"));
        read("hash in quotes", withPassword("\"#ab\""), password("#ab"));
        read("backslash in quotes", withPassword("\"a\\\\b\""), password("a\\b"));
        read("double quote in quotes", withPassword("\"say \\\"hi\\\"\""), password("say \"hi\""));
        // The blanks outside the quotes go and those inside stay. The doubled backslash in the
        // file becomes a single one, while ; # and , need no escape in quotes.
        read("everything in quotes", withPassword(" \" a;b#c\\\\d, e \" "), password(" a;b#c\\d, e "));
        // The password may be empty, whether quoted or not; an empty MailHost below counts as
        // missing.
        read("empty in quotes", withPassword("\"\""), password(""));
        read("empty password", withPassword(""), password(""));
        read("czech prefix", withLines("Settings", "TestSubjectPrefix=\"Zpráva č. \""),
            { QStringLiteral("Settings/TestSubjectPrefix=Zpráva č. ") });
        // Qt puts U+FFFD in place of bytes it cannot decode. Here the character itself is in the
        // file, so finding it in the decoded text is no proof of bad bytes.
        read("U+FFFD written in UTF-8", withPassword("a\xEF\xBF\xBD"), password("a\uFFFD"));
        read("port 65535", withLines("Settings", "SmtpPort=65535"),
            { QStringLiteral("Settings/SmtpPort=65535") });
        read("port 0", withLines("Settings", "SmtpPort=0"), { QStringLiteral("Settings/SmtpPort=0") });
        read("port in quotes", withLines("Settings", "Pop3Port=\"995\""),
            { QStringLiteral("Settings/Pop3Port=995") });
        read("limits", withLines("Limits", "ConnectTimeoutMs=1\nReadTimeoutMs=2147483647"),
            { QStringLiteral("Limits/ConnectTimeoutMs=1"),
                QStringLiteral("Limits/ReadTimeoutMs=2147483647") });
        QTest::newRow("tools/sample.conf")
            << Source::Sample << QByteArray()
            << QStringList { QStringLiteral("Settings/TestSubjectPrefix=Test message ID: "),
                   QStringLiteral("Settings/SmtpPort=2525") }
            << QStringList() << QString();

        // Missing and bad values.
        refused("missing value", QByteArray(kComplete).replace("MailHost=mail.example.test\n", ""),
            { QStringLiteral("missing Settings/MailHost") }, "Chybí");
        refused("empty value", QByteArray(kComplete).replace("MailHost=mail.example.test", "MailHost=  "),
            { QStringLiteral("missing Settings/MailHost") }, "Chybí");
        refused("port not a number", withLines("Settings", "SmtpPort=twenty"),
            { QStringLiteral("number Settings/SmtpPort") }, "od 0 do 65535");
        refused("port too big", withLines("Settings", "Pop3Port=65536"),
            { QStringLiteral("number Settings/Pop3Port") }, "Settings/Pop3Port (celé číslo od 0 do 65535)");
        // The number is too big even for 64 bits, so a conversion that wraps round could give a
        // port by chance.
        refused("port far too big", withLines("Settings", "Pop3Port=99999999999999999999999"),
            { QStringLiteral("number Settings/Pop3Port") }, "od 0 do 65535");
        refused("negative port", withLines("Run", "TelnetPort=-1"),
            { QStringLiteral("number Run/TelnetPort") }, "od 0 do 65535");
        // Only digits make a number here: a sign, 0x and a blank inside are refused, even where
        // the value, such as +25 or 0x19, would be a good port.
        refused("port with a sign", withLines("Run", "TelnetPort=+25"),
            { QStringLiteral("number Run/TelnetPort") }, "od 0 do 65535");
        refused("port in hexadecimal", withLines("Run", "TelnetPort=0x19"),
            { QStringLiteral("number Run/TelnetPort") }, "od 0 do 65535");
        refused("port with a blank inside", withLines("Run", "TelnetPort=2 5"),
            { QStringLiteral("number Run/TelnetPort") }, "od 0 do 65535");
        refused("limit of 0", withLines("Limits", "ReadTimeoutMs=0"),
            { QStringLiteral("number Limits/ReadTimeoutMs") }, "od 1 do 2147483647");
        refused("limit too big", withLines("Limits", "ConnectTimeoutMs=2147483648"),
            { QStringLiteral("number Limits/ConnectTimeoutMs") }, "od 1 do 2147483647");
        // The keys come in the program's fixed order, not the file's: SmtpPort, the only bad
        // number, comes between MailHost and TestRecipient. All are reported at once, so the last
        // one must be in the message as well.
        refused("every bad key, in the program's order", "[Settings]\nTestPassword=pw\nSmtpPort=x\n",
            { QStringLiteral("missing Settings/TestUserName"), QStringLiteral("missing Settings/MailHost"),
                QStringLiteral("number Settings/SmtpPort"), QStringLiteral("missing Settings/TestRecipient"),
                QStringLiteral("missing Settings/TestSender"),
                QStringLiteral("missing Settings/ReportServiceUrl"), QStringLiteral("missing Run/SearchHost"),
                QStringLiteral("missing Run/ToolsHost"), QStringLiteral("missing Run/ResolverAddress"),
                QStringLiteral("missing Run/RouterAddress1"), QStringLiteral("missing Run/RouterAddress2") },
            "Run/RouterAddress2");

        // Values not written as the README says: never used changed.
        const QStringList miswritten { QStringLiteral("miswritten Settings/TestPassword") };
        // A value outside quotes may not hold a semicolon, a comma, a backslash or a double quote.
        // Cutting it there or dropping the sign would give a wrong password with no warning, so
        // the file is refused instead.
        refused("semicolon", withPassword("S3cr3t;cd"), miswritten, "do uvozovek");
        refused(
            "comment after a value", withPassword("S3cr3t ; note"), miswritten, "TestPassword=\"ab;c, d\"");
        refused("backslash", withPassword("S3cr3t\\cd"), miswritten, "do uvozovek");
        refused("doubled backslash unquoted", withPassword("S3cr3t\\\\cd"), miswritten, "do uvozovek");
        refused("unknown escape in quotes", withPassword("\"S3cr3t\\cd\""), miswritten, "do uvozovek");
        // The backslash takes the quote after it as part of the value, so the quotes are never
        // closed.
        refused("backslash ends the quotes", withPassword("\"S3cr3t\\\""), miswritten, "do uvozovek");
        refused("comma", withPassword("S3cr3t,cd"), miswritten, "do uvozovek");
        refused("stray quote", withPassword("ab\"S3cr3t"), miswritten, "do uvozovek");
        refused("quote inside", withPassword("S3cr3t\"cd\""), miswritten, "do uvozovek");
        refused("unclosed quote", withPassword("\"S3cr3t"), miswritten, "do uvozovek");
        refused("quote inside the quotes", withPassword("\"S3cr3t\"cd\""), miswritten, "do uvozovek");
        refused("comment after the quotes", withPassword("\"S3cr3t\" ; note"), miswritten, "do uvozovek");
        refused("line continued", withPassword("S3cr3t\\\nmore"),
            miswritten + QStringList { QStringLiteral("line 4") }, "řádek 4");
        // A single @ at the start is refused both before plain text and as @ByteArray(...), a form
        // in which QSettings writes typed values. The message points to @@ as the way to write it.
        refused("leading @", withPassword("@S3cr3t"), miswritten, "@@");
        refused("typed value", withPassword("@ByteArray(S3cr3t)"), miswritten, "@@");
        refused("typed value in quotes", withPassword("\"@ByteArray(S3cr3t)\""), miswritten, "@@");
        // How a value is written is judged before whether it is a number, so this is miswritten
        // and not a bad number.
        refused("port", withLines("Settings", "SmtpPort=25;26"),
            { QStringLiteral("miswritten Settings/SmtpPort") }, "SmtpPort=\"ab;c, d\"");
        refused("with a missing key",
            QByteArray(kComplete).replace("MailHost=mail.example.test\n", "")
                + "[Settings]\nTestPassword=S3cr3t;x\n",
            { QStringLiteral("miswritten Settings/TestPassword"),
                QStringLiteral("missing Settings/MailHost") },
            "do uvozovek");
        refused("later miswritten line wins",
            withLines("Settings", "TestPassword=good\nTestPassword=S3cr3t,x"), miswritten, "do uvozovek");

        // Bytes that are not UTF-8.
        const QStringList notUtf8 { QStringLiteral("not UTF-8 Settings/TestPassword") };
        refused("Latin-1 value", withPassword("S3cr3t h\xE9slo"), notUtf8, "UTF-8");
        refused("Windows-1250 value", withPassword("S3cr3t \x9A\xED\xF8ka"), notUtf8, "UTF-8");
        // C3 starts a two-byte character, but the line ends where its second byte should be.
        refused("cut sequence", withPassword("S3cr3t\xC3"), notUtf8, "UTF-8");
        refused("overlong sequence", withPassword("S3cr3t\xC0\xAF"), notUtf8, "UTF-8");
        // ED A0 80 would be U+D800, one half of a surrogate pair, which has no place in UTF-8.
        refused("surrogate", withPassword("S3cr3t\xED\xA0\x80"), notUtf8, "UTF-8");
        refused("not UTF-8 in quotes", withPassword("\"S3cr3t\xE9;\""), notUtf8, "UTF-8");
        const char* inUtf8 = "není v kódování UTF-8";
        refused("UTF-16 LE with a mark", utf16(kComplete, false, true), { QStringLiteral("file not UTF-8") },
            inUtf8);
        refused("UTF-16 BE with a mark", utf16(kComplete, true, true), { QStringLiteral("file not UTF-8") },
            inUtf8);
        // Without a mark the ASCII text of kComplete only gets a zero byte beside each character,
        // and such bytes are valid UTF-8. A check for bad sequences alone would let this file
        // through.
        refused("UTF-16 LE without a mark", utf16(kComplete, false, false),
            { QStringLiteral("file not UTF-8") }, inUtf8);
        // Bad bytes in the value of a known key are charged to that key; in a comment, a section
        // name or a key they make the whole file refused, and no key is named.
        refused("Windows-1250 comment", "; heslo \x9A\xED\xF8ka\n" + kComplete,
            { QStringLiteral("file not UTF-8") }, inUtf8);
        refused("Windows-1250 section", kComplete + "[Nastaven\xED]\n", { QStringLiteral("file not UTF-8") },
            inUtf8);
        refused("Windows-1250 key", kComplete + "[Run]\nHesl\xE9=S3cr3t\n",
            { QStringLiteral("file not UTF-8") }, inUtf8);

        // Keys the program does not know.
        refused("misspelt key", withLines("Limits", "ConectTimeoutMs=5000"),
            { QStringLiteral("unknown Limits/ConectTimeoutMs") }, "Limits/ConectTimeoutMs");
        // A known key in the wrong place is still unknown there, but the message names the section
        // it belongs to.
        refused("key in the wrong section", withLines("Run", "SmtpPort=2525"),
            { QStringLiteral("unknown Run/SmtpPort") }, "Run/SmtpPort (patří do oddílu [Settings])");
        refused("key above the first section", "TestPassword=S3cr3t\n" + kComplete,
            { QStringLiteral("unknown TestPassword") },
            "TestPassword (před prvním oddílem; patří do oddílu [Settings])");
        refused("key of another case", withLines("Settings", "mailhost=S3cr3t"),
            { QStringLiteral("unknown Settings/mailhost") }, "Settings/mailhost");
        refused("unknown section", withLines("Setings", "SmtpPort=2525"),
            { QStringLiteral("unknown Setings/SmtpPort") }, "Setings/SmtpPort (patří do oddílu [Settings])");
        // The value is both miswritten and not UTF-8, yet only the unknown key is reported: what
        // stands after it is not judged.
        refused("unknown key with a bad value", withLines("Run", "Password=S3cr3t;\xE9"),
            { QStringLiteral("unknown Run/Password") }, "Run/Password");

        // Lines that are none of the file's kinds, named by number and never shown.
        refused("text after a section header",
            withLines("Settings", "TestPassword=S3cr3t").replace("[Run]", "[Run] x"),
            { QStringLiteral("missing Run/SearchHost"), QStringLiteral("missing Run/ToolsHost"),
                QStringLiteral("missing Run/ResolverAddress"), QStringLiteral("missing Run/RouterAddress1"),
                QStringLiteral("missing Run/RouterAddress2"), QStringLiteral("line 9") },
            "řádek 9");
        refused("header without its bracket", withLines("Limits]", "").replace("[Limits]]", "[Limits"),
            { QStringLiteral("line 15") }, "řádek 15");
        // Keys below a bad header belong to no section and are passed over: here TestPassword is
        // not reported, and after "[Run] x" above the keys of Run count as missing.
        refused("empty header", kComplete + "[ ]\nTestPassword=S3cr3t\n", { QStringLiteral("line 15") },
            "řádek 15");
        refused("hash comment", "# S3cr3t\n" + kComplete, { QStringLiteral("line 1") }, "řádek 1");
        refused("no equals sign", withLines("Settings", "TestPassword S3cr3t"), { QStringLiteral("line 16") },
            "řádek 16");
        refused("no key", withLines("Settings", " = S3cr3t"), { QStringLiteral("line 16") }, "řádek 16");

        // The file itself.
        file("missing file", Source::Missing, "file missing", "neexistuje");
        file("directory", Source::Directory, "file is a directory", "je složka");
        file("unreadable file", Source::Unreadable, "file not permitted", "nemáte oprávnění");
        file("named pipe", Source::NamedPipe, "file unreadable", "nelze přečíst");
    }

    void load()
    {
        QFETCH(Source, source);
        QFETCH(QByteArray, text);
        QFETCH(QStringList, values);
        QFETCH(QStringList, problems);
        QFETCH(QString, inMessage);

        QString path;
        // Filled only for the unreadable file. It stays until load() returns, so the folder is
        // still there while the second run reads from it.
        std::optional<QTemporaryDir> folder;
        switch (source) {
        case Source::Text:
            path = write(text);
            break;
        case Source::Missing:
            path = m_dir.filePath(QStringLiteral("missing.conf"));
            break;
        case Source::Directory:
            path = m_dir.path();
            break;
        case Source::NamedPipe:
            path = m_dir.filePath(QStringLiteral("pipe.conf"));
            // The name is fixed, so a pipe that is already there is used again. A plain open of a
            // pipe for reading waits for a writer, and none comes here, so the loader has to
            // report the file instead of waiting.
            QVERIFY(QFile::exists(path) || ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
            break;
        case Source::Sample:
            if (qEnvironmentVariableIsEmpty("POSTWARDEN_SOURCE_DIR"))
                QSKIP("POSTWARDEN_SOURCE_DIR is not set");
            path = qEnvironmentVariable("POSTWARDEN_SOURCE_DIR") + QStringLiteral("/tools/sample.conf");
            break;
        case Source::Unreadable:
            // A complete file that root may read and its user may not.
            if (AsNobody::inChild()) {
                // This is the second run: the first one made the file and passes its path in
                // PW_CONF. The row then goes on to the checks below like the others.
                path = qEnvironmentVariable("PW_CONF");
                break;
            }
            if (!AsNobody::possible())
                QSKIP("needs root to read the file as nobody");
            folder.emplace();
            // Mode 0705: a QTemporaryDir is open to its owner alone, and the second run's user has
            // to get into it, so that the refusal comes from the file and not from the folder.
            QVERIFY(QFile::setPermissions(folder->path(),
                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
            path = folder->filePath(QStringLiteral("postwarden.conf"));
            {
                // The block closes f, so the text is written out before the rights are changed and
                // the second run starts.
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(text);
            }
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
            const AsNobody::Result r = AsNobody::rerun({ { QStringLiteral("PW_CONF"), path } });
            QVERIFY2(r.passed, qPrintable(r.output));
            // The first run stops here: root may read the file whatever its mode, so the checks
            // below would find no problem.
            return;
        }

        const SettingsLoadResult r = SettingsLoader::load(path);
        QCOMPARE(described(r), problems);
        QCOMPARE(r.ok(), problems.isEmpty());
        for (const QString& value : values) {
            const QString key = value.section(u'=', 0, 0);
            QCOMPARE(field(r.settings, key), value.section(u'=', 1));
        }
        if (r.ok())
            return;

        // The message must help without giving away a value: it names the path, holds the row's
        // text and names each bad key, and the last check looks for the secret that refused values
        // hold.
        const QString message = r.errorText();
        QVERIFY2(message.contains(path), qPrintable(message));
        QVERIFY2(message.contains(inMessage), qPrintable(message));
        for (const SettingsProblem& problem : r.problems)
            QVERIFY2(message.contains(problem.key), qPrintable(message));
        QVERIFY2(!message.contains(kSecret), qPrintable(message));
    }

    void pathFromEnvironment()
    {
        qputenv("POSTWARDEN_CONFIG", "/tmp/elsewhere.conf");
        QCOMPARE(SettingsLoader::defaultPath(), QStringLiteral("/tmp/elsewhere.conf"));
        // With the variable gone, the second check sees the path used without it. Only the end is
        // compared, as the folders before it depend on the user and the system.
        qunsetenv("POSTWARDEN_CONFIG");
        QVERIFY(SettingsLoader::defaultPath().endsWith(QStringLiteral("/postwarden/postwarden.conf")));
    }
};

QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
