#include "platform/Exceptions.h"
#include "reporting/ReplyReader.h"

#include <QJsonDocument>
#include <QStringEncoder>
#include <QtTest>

namespace {

QByteArray compact(const std::optional<QJsonObject>& obj)
{
    return obj ? QJsonDocument(*obj).toJson(QJsonDocument::Compact) : QByteArray("none");
}

// " a1=\"\" a2=\"\" ..." with count attributes.
QByteArray attributes(int count)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += " a" + QByteArray::number(i) + "=\"\"";
    return text;
}

// The object that attributes(50) gives.
QJsonObject empties50()
{
    QJsonObject empties;
    for (int i = 1; i <= 50; ++i)
        empties.insert(QStringLiteral("a%1").arg(i), QString());
    return empties;
}

QByteArray nested(const QByteArray& name, int levels)
{
    return QByteArray("<" + name + ">").repeated(levels) + QByteArray("</" + name + ">").repeated(levels);
}

QByteArray utf16(const QString& text, QStringConverter::Encoding encoding, bool bom)
{
    QStringEncoder encoder(
        encoding, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder.encode(text);
}

const QString kAnswer = QStringLiteral(R"(<R><Data Result="Přijato"/></R>)");
const QByteArray kResult = R"({"Result":"Přijato"})";

const QByteArray kAttributes = "EXMLReadError: The XML reply has an element with more than 64 attributes.";
const QByteArray kSubset = "EXMLReadError: The XML reply declares something in a DTD internal subset "
                           "(entities, attribute defaults), which is not read.";
const QByteArray kDepth = "EXMLReadError: The XML reply is nested deeper than 64 levels below Data.";

} // namespace

class TstReplyReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void read_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("result");

        QTest::newRow("UTF-8 with BOM") << "\xef\xbb\xbf" + kAnswer.toUtf8() << kResult;
        QTest::newRow("UTF-8 declared")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + kAnswer.toUtf8() << kResult;
        QTest::newRow("UTF-16LE with BOM") << utf16(kAnswer, QStringConverter::Utf16LE, true) << kResult;
        QTest::newRow("UTF-16BE without BOM") << utf16(kAnswer, QStringConverter::Utf16BE, false) << kResult;
        QTest::newRow("8-bit encoding declared, single quotes")
            << QByteArray("<?xml version='1.0' encoding='ISO-8859-2'?><R><Data Result=\"P\xf8ijato\"/></R>")
            << kResult;
        QTest::newRow("prefixes without declaration")
            << QByteArray(R"(<x:R><Data p:a="1"><q:c/></Data></x:R>)")
            << QByteArray(R"({"p:a":"1","q:c":{}})");
        QTest::newRow("prefixed Data is not Data")
            << QByteArray(R"(<R><x:Data Result="no"/></R>)") << QByteArray("none");
        QTest::newRow("document type with an external identifier only")
            << QByteArray(R"(<!DOCTYPE R SYSTEM "odd[name].dtd"><R><Data Result="a"/></R>)")
            << QByteArray(R"({"Result":"a"})");
        QTest::newRow("markup-like text in comments, CDATA, instructions and values")
            << "<?pi " + attributes(300) + " ?><R><!--" + attributes(300) + "<x>--><![CDATA[<e"
                + attributes(300) + ">]]><Data Result=\"a>b=c" + QByteArray("=").repeated(300)
                + "'\" B='\"=\"'/></R>"
            << "{\"B\":\"\\\"=\\\"\",\"Result\":\"a>b=c" + QByteArray("=").repeated(300) + "'\"}";
        QJsonObject empties;
        for (int i = 1; i <= 64; ++i)
            empties.insert(QStringLiteral("a%1").arg(i), QString());
        QTest::newRow("64 attributes") << "<R><Data" + attributes(64) + "/></R>" << compact(empties);
        QTest::newRow("100,000 levels outside Data")
            << "<R><Data Result=\"a\"/>" + nested("e", 100000) + "</R>" << QByteArray(R"({"Result":"a"})");
        QTest::newRow("64 levels below Data") << "<R><Data>" + nested("e", 64)
                + "</Data></R>" << QByteArray("{\"e\":").repeated(64) + "{}" + QByteArray("}").repeated(64);
        QTest::newRow("Data after a deep sibling") << "<R>" + nested("e", 100000)
                + "<Data Result=\"late\"/></R>" << QByteArray(R"({"Result":"late"})");
        QByteArray records;
        for (int i = 1; i <= 20000; ++i)
            records
                += "<Record Id=\"" + QByteArray::number(i) + "\" Name=\"record\">A line of text.</Record>";
        QTest::newRow("20,000 records in Data, about 1 MiB")
            << "<XmlResponse><Data Result=\"ok\">" + records + "</Data></XmlResponse>"
            << QByteArray(R"({"Record":{"Id":"20000","Name":"record"},"Result":"ok"})");
        QTest::newRow("many elements and attributes in all")
            << "<R><Data>" + QByteArray("<e" + attributes(50) + "/>").repeated(1000) + "</Data></R>"
            << compact(QJsonObject { { QStringLiteral("e"), empties50() } });
        QTest::newRow("empty internal subset")
            << QByteArray(R"(<!DOCTYPE XmlResponse []><XmlResponse><Data Result="a"/></XmlResponse>)")
            << QByteArray(R"({"Result":"a"})");
        QTest::newRow("blank internal subset after a public identifier")
            << QByteArray("<!DOCTYPE R PUBLIC \"-//x//y\" \"a.dtd\" [ \r\n\t]><R><Data Result=\"a\"/></R>")
            << QByteArray(R"({"Result":"a"})");
        QTest::newRow("U+FFFD written as its bytes") << QByteArray("<R><Data Result=\"\xef\xbf\xbd\"/></R>")
                                                     << QByteArray("{\"Result\":\"\xef\xbf\xbd\"}");
        QTest::newRow("UTF-16LE, a character outside the BMP")
            << utf16(QStringLiteral("<R><Data Result=\"\U0001F600\"/></R>"), QStringConverter::Utf16LE, true)
            << QByteArray("{\"Result\":\"\xf0\x9f\x98\x80\"}");
    }

    void read()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, result);

        QCOMPARE(compact(ReplyReader::read(body)), result);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("text");

        // Bytes that are not valid in the reply's encoding, which a decoder would turn into U+FFFD.
        const QByteArray utf8 = "EXMLReadError: The reply holds bytes that are not valid UTF-8.";
        QTest::newRow("FF in text") << QByteArray("<R>a\xff<Data Result=\"a\"/></R>") << utf8;
        QTest::newRow("FF in an attribute value") << QByteArray("<R><Data Result=\"\xff\"/></R>") << utf8;
        QTest::newRow("C3 cut off by a quote") << QByteArray("<R><Data Result=\"\xc3\"/></R>") << utf8;
        QTest::newRow("C3 cut off by the end") << QByteArray("<R><Data Result=\"a\"/></R>\xc3") << utf8;
        QTest::newRow("a surrogate, ED A0 80")
            << QByteArray("<R><Data Result=\"\xed\xa0\x80\"/></R>") << utf8;
        QTest::newRow("an overlong slash, C0 AF")
            << QByteArray("<R>\xc0\xaf<Data Result=\"a\"/></R>") << utf8;
        QTest::newRow("with a byte-order mark")
            << QByteArray("\xef\xbb\xbf<R><Data Result=\"\xff\"/></R>") << utf8;
        QTest::newRow("UTF-8 declared")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><R><Data Result=\"\xc0\xaf\"/></R>")
            << utf8;
        QTest::newRow("US-ASCII declared")
            << QByteArray("<?xml version=\"1.0\" encoding=\"US-ASCII\"?><R><Data Result=\"\xe9\"/></R>")
            << QByteArray("EXMLReadError: The reply holds bytes that are not valid US-ASCII.");
        QTest::newRow("Shift_JIS declared, a lead byte cut off")
            << QByteArray("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><R><Data Result=\"a\"/></R>\x81")
            << QByteArray("EXMLReadError: The reply holds bytes that are not valid Shift_JIS.");
        QTest::newRow("EUC-JP declared, bytes that are no character")
            << QByteArray("<?xml version=\"1.0\" encoding=\"EUC-JP\"?><R><Data Result=\"\xff\xfe\"/></R>")
            << QByteArray("EXMLReadError: The reply holds bytes that are not valid EUC-JP.");
        QTest::newRow("UTF-16LE, a lone high surrogate")
            << utf16(QStringLiteral("<R><Data Result=\"") + QChar(0xD800) + QStringLiteral("\"/></R>"),
                   QStringConverter::Utf16LE, true)
            << QByteArray("EXMLReadError: The reply holds bytes that are not valid UTF-16LE.");
        QTest::newRow("UTF-16BE, a lone low surrogate in text")
            << utf16(QStringLiteral("<R>") + QChar(0xDC00) + QStringLiteral("<Data Result=\"a\"/></R>"),
                   QStringConverter::Utf16BE, false)
            << QByteArray("EXMLReadError: The reply holds bytes that are not valid UTF-16BE.");
        QTest::newRow("UTF-16LE, an odd byte at the end")
            << utf16(QStringLiteral("<R><Data Result=\"a\"/></R>"), QStringConverter::Utf16LE, true) + 'x'
            << QByteArray("EXMLReadError: The reply holds bytes that are not valid UTF-16LE.");

        QTest::newRow("65 attributes") << "<R><Data" + attributes(65) + "/></R>" << kAttributes;
        QTest::newRow("500,000 attributes on Data")
            << "<R><Data" + attributes(500000) + "/></R>" << kAttributes;
        QTest::newRow("65 attributes on the document element")
            << "<R" + attributes(65) + "><Data Result=\"a\"/></R>" << kAttributes;
        QTest::newRow("65 attributes after a value holding \">\"")
            << "<R x=\">\"><e" + attributes(65) + "/></R>" << kAttributes;
        QTest::newRow("65 attributes in a later element")
            << "<R><Data Result=\"a\"/><e" + attributes(65) + "/></R>" << kAttributes;
        QTest::newRow("65 levels below Data") << "<R><Data>" + nested("e", 65) + "</Data></R>" << kDepth;
        QTest::newRow("9,000 levels inside Data")
            << "<R><Data>" + nested("e", 9000) + "</Data></R>" << kDepth;
        QTest::newRow("billion laughs") << QByteArray(
            "<!DOCTYPE R [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
            "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
            "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">"
            "<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">]><R><Data Result=\"&i;\"/></R>")
                                        << kSubset;
        // Each reference stays within Qt's bound on one expansion, and together they grow a thousandfold.
        QTest::newRow("one entity referenced many times") << "<!DOCTYPE R [<!ENTITY e \""
                + QByteArray(4000, 'x') + "\">]><R><Data Result=\"" + QByteArray("&e;").repeated(1000)
                + "\"/></R>" << kSubset;
        QTest::newRow("attribute defaults")
            << QByteArray("<!DOCTYPE R [<!ATTLIST e a CDATA 'v'>]><R><e/></R>") << kSubset;
        QTest::newRow("a declaration after blanks in the subset")
            << QByteArray("<!DOCTYPE R [ \n<!ENTITY e 'x'>]><R/>") << kSubset;
        QTest::newRow("unsupported encoding")
            << QByteArray(R"(<?xml version="1.0" encoding="no-such-code"?><R/>)")
            << QByteArray(R"(EXMLReadError: The reply's encoding "no-such-code" is not supported.)");
        QTest::newRow("malformed declaration")
            << QByteArray(R"(<?xml version="1.0" encoding="a b"?><R/>)")
            << QByteArray("EXMLReadError: The reply is not a well-formed XML document (line 1, column 36): "
                          "a b is an invalid encoding name.");
        QTest::newRow("mismatched end tag")
            << QByteArray("<R><Data></R>")
            << QByteArray("EXMLReadError: The reply is not a well-formed XML document (line 1, column 13): "
                          "Opening and ending tag mismatch.");
        QTest::newRow("empty body")
            << QByteArray()
            << QByteArray(
                   "EXMLReadError: The reply is not a complete XML document (it ends at line 1, column 0).");
        QTest::newRow("unterminated comment before a large element")
            << "<R><!-- <e" + attributes(300) + "/></R>"
            << QByteArray(
                   "EXMLReadError: The reply is not a complete XML document (it ends at line 1, column "
                   + QByteArray::number(16 + attributes(300).size()) + ").");
        QTest::newRow("not markup before a large element")
            << "<R><!x><e" + attributes(300) + "/></R>"
            << QByteArray("EXMLReadError: The reply is not a well-formed XML document (line 1, column 6): "
                          "Expected '-', '[CDATA[', or 'DOCTYPE', but got '[a-zA-Z]'.");
        QTest::newRow("text after the document element")
            << QByteArray(R"(<R><Data Result="a"/></R>x)")
            << QByteArray("EXMLReadError: The reply is not a well-formed XML document (line 1, column 26): "
                          "Extra content at end of document.");
    }

    void refused()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, text);

        try {
            ReplyReader::read(body);
            QFAIL("no exception");
        } catch (const EXMLReadError& e) {
            QCOMPARE(e.text(), QString::fromUtf8(text));
        }
    }
};

QTEST_GUILESS_MAIN(TstReplyReader)
#include "tst_replyreader.moc"
