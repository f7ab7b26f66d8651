/*
 * Pins the bytes of a request as XmlRequestWriter produces them, both in memory and in a file.
 * Requests are built by THttpXmlCall::CreateRequest and filled by JsonToXml, so the exact-body
 * rows cover that whole path. Escaping and attribute order have tables of their own, which look
 * only at the Data line. The file tests take toByteArray as the measure: the file must hold the
 * same bytes, replace what was there, and raise EFileError when it cannot be opened.
 */
#include "platform/Exceptions.h"
#include "reporting/JsonXmlMapping.h"
#include "reporting/ReportRecord.h"
#include "reporting/THttpXmlCall.h"
#include "reporting/XmlRequestWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A list of words from one UTF-8 literal: words("a b c").
QStringList words(const char* text)
{
    // Repeated blanks yield no empty words, so no empty attribute name can slip into a test.
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

// CreateRequest sets data to the Data element inside the returned document. It is a handle, so the
// parameters added through it are part of doc.
QDomDocument request(const QJsonObject& params)
{
    QDomElement data;
    QDomDocument doc = THttpXmlCall::CreateRequest(QStringLiteral("SendInfo"), data);
    JsonToXml(params, data, true);
    return doc;
}

// Index 3 follows the declaration, the root tag and Command. The CR stays at the end, so expected
// lines end in \r; a Data element with children gives only its opening tag.
QByteArray dataLine(const QByteArray& body)
{
    return body.split('\n').value(3);
}

} // namespace

class TstXmlRequestWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows fix the layout byte by byte: a declaration without an encoding, CRLF after each
    // line including the last, and two blanks of indentation per level.
    void exactBody_data()
    {
        QTest::addColumn<QJsonObject>("params");
        QTest::addColumn<QByteArray>("expected");

        // Empty texts are still written as attributes with an empty value, not left out.
        QTest::newRow("report record, all texts empty")
            << ReportRecord::make(QStringLiteral("9:5:7"), false, {}, {}, {})
            << QByteArray(
                   "<?xml version=\"1.0\"?>\r\n"
                   "<XmlRequest>\r\n"
                   "  <Command Id=\"SendInfo\"/>\r\n"
                   "  <Data Mail=\"\" Status=\"false\" FullLog=\"\" CheckTime=\"9:5:7\" SimpleLog=\"\"/>\r\n"
                   "</XmlRequest>\r\n");
        QTest::newRow("report record with texts")
            << ReportRecord::make(QStringLiteral("23:59:59"), true, QStringLiteral("YUBiLmN6"),
                   QStringLiteral("T0s="), QStringLiteral("eA=="))
            << QByteArray("<?xml version=\"1.0\"?>\r\n"
                          "<XmlRequest>\r\n"
                          "  <Command Id=\"SendInfo\"/>\r\n"
                          "  <Data Mail=\"YUBiLmN6\" Status=\"true\" FullLog=\"eA==\" CheckTime=\"23:59:59\" "
                          "SimpleLog=\"T0s=\"/>\r\n"
                          "</XmlRequest>\r\n");
        QTest::newRow("empty Data") << QJsonObject()
                                    << QByteArray("<?xml version=\"1.0\"?>\r\n"
                                                  "<XmlRequest>\r\n"
                                                  "  <Command Id=\"SendInfo\"/>\r\n"
                                                  "  <Data/>\r\n"
                                                  "</XmlRequest>\r\n");
        // With a child, Data gets a closing tag on a line of its own instead of the short form.
        QTest::newRow("element inside Data") << QJsonObject { { QStringLiteral("o"),
            QJsonObject { { QStringLiteral("b"), QStringLiteral("2") } } } }
                                             << QByteArray("<?xml version=\"1.0\"?>\r\n"
                                                           "<XmlRequest>\r\n"
                                                           "  <Command Id=\"SendInfo\"/>\r\n"
                                                           "  <Data>\r\n"
                                                           "    <o b=\"2\"/>\r\n"
                                                           "  </Data>\r\n"
                                                           "</XmlRequest>\r\n");
    }

    void exactBody()
    {
        QFETCH(QJsonObject, params);
        QFETCH(QByteArray, expected);
        QCOMPARE(XmlRequestWriter::toByteArray(request(params)), expected);
    }

    void attributeValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("written");

        QTest::newRow("double quote") << QStringLiteral("a\"b") << QByteArray("a&quot;b");
        QTest::newRow("ampersand") << QStringLiteral("a&b") << QByteArray("a&amp;b");
        QTest::newRow("less-than") << QStringLiteral("a<b") << QByteArray("a&lt;b");
        // Tab, LF and CR go out as character references because an XML parser turns the literal
        // characters in an attribute value into blanks.
        QTest::newRow("tab") << QStringLiteral("a\tb") << QByteArray("a&#x9;b");
        QTest::newRow("line feed") << QStringLiteral("a\nb") << QByteArray("a&#xA;b");
        QTest::newRow("carriage return") << QStringLiteral("a\rb") << QByteArray("a&#xD;b");
        QTest::newRow("greater-than stays") << QStringLiteral("a>b") << QByteArray("a>b");
        QTest::newRow("apostrophe stays") << QStringLiteral("a'b") << QByteArray("a'b");
        QTest::newRow("blank and Base64 stay") << QStringLiteral("A z+/=") << QByteArray("A z+/=");
        // The expected bytes are spelled out: two for č, two for ř and three for the euro sign.
        QTest::newRow("non-ASCII as UTF-8")
            << QStringLiteral("čř€") << QByteArray("\xc4\x8d\xc5\x99\xe2\x82\xac");
        // The ampersand is replaced whatever follows it. Reading &amp;amp; back then gives the
        // original text &amp; and not a bare ampersand.
        QTest::newRow("already escaped text escaped again")
            << QStringLiteral("&amp;") << QByteArray("&amp;amp;");
        QTest::newRow("all six together")
            << QStringLiteral("\"&<\t\n\r") << QByteArray("&quot;&amp;&lt;&#x9;&#xA;&#xD;");
    }

    void attributeValue()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, written);
        // The value travels as a string member v, which the mapping passes on unchanged, so the
        // difference seen in the line is the writer's escaping.
        const QByteArray body = XmlRequestWriter::toByteArray(request({ { QStringLiteral("v"), value } }));
        QCOMPARE(dataLine(body), QByteArray("  <Data v=\"" + written + "\"/>\r"));
    }

    void attributeOrder_data()
    {
        QTest::addColumn<QStringList>("setOrder");
        QTest::addColumn<QByteArray>("line");

        // Shared by three rows that set the same five names in different orders: the written order
        // must not depend on the order of setting.
        const QByteArray record
            = "  <Data Mail=\"\" Status=\"\" FullLog=\"\" CheckTime=\"\" SimpleLog=\"\"/>\r";
        QTest::newRow("record in its member order")
            << words("CheckTime Status Mail SimpleLog FullLog") << record;
        QTest::newRow("record reversed") << words("FullLog SimpleLog Mail Status CheckTime") << record;
        QTest::newRow("record in written order")
            << words("Mail Status FullLog CheckTime SimpleLog") << record;
        // Code units decide, not the alphabet of a language: B (42 hex), Z (5A), _ (5F), a (61), b
        // (62), é (E9).
        QTest::newRow("equal length by code units")
            << words("b a Z B é _") << QByteArray("  <Data B=\"\" Z=\"\" _=\"\" a=\"\" b=\"\" é=\"\"/>\r");
        // By code units alone Zzz would come first; its length of three puts it last.
        QTest::newRow("length before code units")
            << words("aa Zzz b") << QByteArray("  <Data b=\"\" aa=\"\" Zzz=\"\"/>\r");
    }

    void attributeOrder()
    {
        QFETCH(QStringList, setOrder);
        QFETCH(QByteArray, line);

        // The attributes are set straight on the element. Going through a QJsonObject would sort
        // the names first, and the order given in the row would be lost.
        QDomElement data;
        QDomDocument doc = THttpXmlCall::CreateRequest(QStringLiteral("SendInfo"), data);
        for (const QString& name : setOrder)
            data.setAttribute(name, QString());
        QCOMPARE(dataLine(XmlRequestWriter::toByteArray(doc)), line);
    }

    void fileIsTheBody()
    {
        const QDomDocument doc = request(ReportRecord::make(QStringLiteral("09:05:07"), true,
            QStringLiteral("YQ=="), QStringLiteral("Yg=="), QStringLiteral("xI0=")));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString fileName = dir.filePath(QStringLiteral("report.xml"));
        XmlRequestWriter::toFile(doc, fileName);

        // Opened without the Text flag, so the CRLF line ends are compared as they are on disk.
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        QCOMPARE(saved, XmlRequestWriter::toByteArray(doc));
        QVERIFY(saved.startsWith("<?xml version=\"1.0\"?>\r\n")); // no byte-order mark
    }

    void existingFileReplaced()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString fileName = dir.filePath(QStringLiteral("report.xml"));
        {
            // The inner block closes the file, and so flushes it, before toFile writes to the same
            // name. The 4096 bytes are more than the new body, so a write that did not cut the
            // file would leave some of them at the end.
            QFile old(fileName);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(4096, 'x'));
        }
        const QDomDocument doc = request({});
        XmlRequestWriter::toFile(doc, fileName);
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), XmlRequestWriter::toByteArray(doc));
    }

    void unwritableFileRaises()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The directory "missing" is not created, so the file cannot be opened. The check after
        // the exception shows that toFile does not make the path itself.
        const QString fileName = dir.filePath(QStringLiteral("missing/report.xml"));
        QVERIFY_THROWS_EXCEPTION(EFileError, XmlRequestWriter::toFile(request({}), fileName));
        QVERIFY(!QFile::exists(fileName));
    }
};

QTEST_MAIN(TstXmlRequestWriter)
#include "tst_xmlrequestwriter.moc"
