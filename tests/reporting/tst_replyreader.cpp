#include "platform/Exceptions.h"
#include "reporting/ReplyReader.h"

#include <QJsonDocument>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringEncoder>
#include <QTranslator>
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
const QByteArray kSubset = "EXMLReadError: The XML reply declares a DTD internal subset (entities, attribute "
                           "defaults), which is not read.";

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
        QTest::newRow("256 levels outside Data")
            << "<R><Data Result=\"a\"/>" + nested("e", 255) + "</R>" << QByteArray(R"({"Result":"a"})");
        QTest::newRow("64 levels below Data") << "<R><Data>" + nested("e", 64)
                + "</Data></R>" << QByteArray("{\"e\":").repeated(64) + "{}" + QByteArray("}").repeated(64);
        QTest::newRow("Data after a deep sibling")
            << "<R>" + nested("e", 254) + "<Data Result=\"late\"/></R>" << QByteArray(R"({"Result":"late"})");
        // R, Data and the last e are three of the elements and hold one attribute of them all.
        QTest::newRow("as many elements as a reply may hold, siblings of one name") << "<R><Data>"
                + QByteArray("<e/>").repeated(ReplyReader::kMaxElements - 3)
                + "<e x=\"last\"/></Data></R>" << QByteArray(R"({"e":{"x":"last"}})");
        QTest::newRow("as many attributes in all as a reply may hold") << "<R><Data>"
                + QByteArray("<e" + attributes(50) + "/>").repeated(ReplyReader::kMaxAttributesInAll / 50)
                + "</Data></R>" << compact(QJsonObject { { QStringLiteral("e"), empties50() } });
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

        QTest::newRow("65 attributes") << "<R><Data" + attributes(65) + "/></R>" << kAttributes;
        QTest::newRow("one element more than a reply may hold")
            << "<R><Data>" + QByteArray("<e/>").repeated(ReplyReader::kMaxElements - 1) + "</Data></R>"
            << QByteArray("EXMLReadError: The XML reply has more than 10000 elements.");
        QTest::newRow("one attribute more in all than a reply may hold")
            << "<R><Data>"
                + QByteArray("<e" + attributes(50) + "/>").repeated(ReplyReader::kMaxAttributesInAll / 50)
                + "<f a=\"\"/></Data></R>"
            << QByteArray("EXMLReadError: The XML reply has more than 10000 attributes in all.");
        QTest::newRow("500,000 attributes on Data")
            << "<R><Data" + attributes(500000) + "/></R>" << kAttributes;
        QTest::newRow("65 attributes on the document element")
            << "<R" + attributes(65) + "><Data Result=\"a\"/></R>" << kAttributes;
        QTest::newRow("65 attributes after a value holding \">\"")
            << "<R x=\">\"><e" + attributes(65) + "/></R>" << kAttributes;
        QTest::newRow("65 attributes in a later element")
            << "<R><Data Result=\"a\"/><e" + attributes(65) + "/></R>" << kAttributes;
        QTest::newRow("257 levels outside Data") << "<R><Data Result=\"a\"/>" + nested("e", 256)
                + "</R>" << QByteArray("EXMLReadError: The XML reply is nested deeper than 256 levels.");
        QTest::newRow("65 levels below Data")
            << "<R><Data>" + nested("e", 65) + "</Data></R>"
            << QByteArray("EXMLReadError: The XML reply is nested deeper than 64 "
                          "levels.");
        QTest::newRow("9,000 levels inside Data")
            << "<R><Data>" + nested("e", 9000) + "</Data></R>"
            << QByteArray("EXMLReadError: The XML reply is nested deeper than 64 levels.");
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
        QTest::newRow("empty internal subset after a public identifier")
            << QByteArray("<!DOCTYPE R PUBLIC \"-//x//y\" \"a.dtd\" []><R/>") << kSubset;
        QTest::newRow("unsupported encoding")
            << QByteArray(R"(<?xml version="1.0" encoding="no-such-code"?><R/>)")
            << QByteArray(R"(EXMLReadError: The reply's encoding "no-such-code" is not supported.)");
        QTest::newRow("malformed declaration")
            << QByteArray(R"(<?xml version="1.0" encoding="a b"?><R/>)")
            << QByteArray("EXMLReadError: The reply is not a well-formed XML document (line 1, column 36).");
        QTest::newRow("mismatched end tag")
            << QByteArray("<R><Data></R>")
            << QByteArray("EXMLReadError: The reply is not a well-formed XML document (line 1, column 13).");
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
            << QByteArray("EXMLReadError: The reply is not a well-formed XML document (line 1, column 6).");
        QTest::newRow("text after the document element")
            << QByteArray(R"(<R><Data Result="a"/></R>x)")
            << QByteArray("EXMLReadError: The reply is not a well-formed XML document (line 1, column 26).");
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

    void englishUnderQtsCzechTranslation()
    {
        // The window installs Qt's Czech texts; the full log stays English.
        QTranslator czech;
        if (!czech.load(QLocale(QLocale::Czech), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QSKIP("Qt's Czech translation is not installed");
        QVERIFY(QCoreApplication::installTranslator(&czech));
        QString text;
        try {
            ReplyReader::read("<R><Data></R>");
        } catch (const EXMLReadError& e) {
            text = e.text();
        }
        QCoreApplication::removeTranslator(&czech);
        QCOMPARE(text,
            QStringLiteral(
                "EXMLReadError: The reply is not a well-formed XML document (line 1, column 13)."));
    }
};

QTEST_GUILESS_MAIN(TstReplyReader)
#include "tst_replyreader.moc"
