#include "platform/Exceptions.h"
#include "reporting/JsonXmlMapping.h"
#include "reporting/XmlRequestWriter.h"

#include <QDomDocument>
#include <QJsonDocument>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

QJsonObject json(const char* text)
{
    // qFatal ends the run here, so a typing mistake in a row cannot pass for a result of the
    // mapping. Valid JSON with an array at the top is refused as well.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad JSON in test table: %s", text);
    return doc.object();
}

QByteArray compact(const QJsonObject& obj)
{
    // QJsonObject keeps its keys sorted, so two objects with the same members give the same bytes
    // whatever order they were filled in.
    return QJsonDocument(obj).toJson(QJsonDocument::Compact);
}

// The element as the request writer puts it, without the declaration, with LF line ends.
QByteArray written(const QDomDocument& doc)
{
    QByteArray text = XmlRequestWriter::toByteArray(doc);
    // The declaration ends at the first LF, so its CR goes with it. Without an LF, indexOf gives
    // -1 and nothing is removed.
    text.remove(0, text.indexOf('\n') + 1);
    return text.replace("\r\n", "\n");
}

// XmlToJson on the document element of xml; the reader must end on its end tag.
QJsonObject read(const QByteArray& xml, bool recursive, QJsonObject obj = {})
{
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    reader.readNextStartElement();
    XmlToJson(reader, obj, recursive, 64);
    if (reader.hasError() || !reader.isEndElement() || reader.readNext() != QXmlStreamReader::EndDocument)
        qFatal("bad XML in test table: %s", xml.constData());
    return obj;
}

} // namespace

class TstJsonXmlMapping : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void jsonToXml_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QByteArray>("expected");

        // The attributes come out by length of name and then by code units: Mail (4), Status (6),
        // FullLog (7), then CheckTime before SimpleLog (both 9).
        QTest::newRow("report record")
            << QByteArray(R"({"CheckTime":"9:5:7","Status":false,"Mail":"","SimpleLog":"","FullLog":""})")
            << true
            << QByteArray(
                   "<Data Mail=\"\" Status=\"false\" FullLog=\"\" CheckTime=\"9:5:7\" SimpleLog=\"\"/>\n");
        QTest::newRow("status true") << QByteArray(R"({"Status":true})") << true
                                     << QByteArray("<Data Status=\"true\"/>\n");
        QTest::newRow("empty object") << QByteArray("{}") << true << QByteArray("<Data/>\n");
        // Values that are not strings become text: the array is put in as compact JSON with its
        // quotes escaped, and null becomes the word null rather than a missing attribute.
        QTest::newRow("numbers and array")
            << QByteArray(R"({"n":42,"m":-7,"f":1.5,"a":[1,"x"],"z":null})") << true
            << QByteArray("<Data a=\"[1,&quot;x&quot;]\" f=\"1.5\" m=\"-7\" n=\"42\" z=\"null\"/>\n");
        QTest::newRow("string kept as it is") << QByteArray(R"({"s":"Příliš žluťoučký kůň"})") << true
                                              << QByteArray("<Data s=\"Příliš žluťoučký kůň\"/>\n");
        // The nested object leaves no trace, neither as an element nor as an attribute holding its
        // JSON text.
        QTest::newRow("nested, not recursive")
            << QByteArray(R"({"a":"1","o":{"b":"2"}})") << false << QByteArray("<Data a=\"1\"/>\n");
        QTest::newRow("nested, recursive") << QByteArray(R"({"a":"1","o":{"b":"2"}})") << true
                                           << QByteArray("<Data a=\"1\">\n  <o b=\"2\"/>\n</Data>\n");
        QTest::newRow("empty nested object")
            << QByteArray(R"({"o":{}})") << true << QByteArray("<Data>\n  <o/>\n</Data>\n");
        // Children follow the sorted keys, so a comes before c, and each level is indented by two
        // more blanks.
        QTest::newRow("two levels deep")
            << QByteArray(R"({"a":{"x":"1","b":{"y":"2"}},"c":{"z":"3"}})") << true
            << QByteArray("<Data>\n  <a x=\"1\">\n    <b y=\"2\"/>\n  </a>\n  <c z=\"3\"/>\n</Data>\n");
    }

    void jsonToXml()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, recursive);
        QFETCH(QByteArray, expected);

        QDomDocument doc;
        QDomElement data = doc.createElement(QStringLiteral("Data"));
        doc.appendChild(data);
        // data is a handle to the element already appended to doc, so what the mapping sets on it
        // shows up when doc is written.
        JsonToXml(json(input.constData()), data, recursive);
        QCOMPARE(written(doc), expected);
    }

    void badNameRaises_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("keptAttributes");

        QTest::newRow("empty") << QByteArray(R"({"":"x"})") << QStringList();
        QTest::newRow("digit first") << QByteArray(R"({"1a":"x"})") << QStringList();
        QTest::newRow("hyphen first") << QByteArray(R"({"-a":"x"})") << QStringList();
        QTest::newRow("dot first") << QByteArray(R"({".a":"x"})") << QStringList();
        // Keys are visited in sorted order: a is written first, then "b c" raises. The mapping
        // does not take back what it has already set.
        QTest::newRow("blank inside, earlier member stays")
            << QByteArray(R"({"a":"1","b c":"2"})") << QStringList { QStringLiteral("a") };
        QTest::newRow("less-than") << QByteArray(R"({"a<b":"x"})") << QStringList();
        QTest::newRow("nested object name") << QByteArray(R"({"9o":{"b":"2"}})") << QStringList();
        // The bad name sits one level down, so the exception has to come out through the outer
        // call, and Data itself gets no attributes.
        QTest::newRow("name inside nested object") << QByteArray(R"({"o":{"b c":"2"}})") << QStringList();
    }

    void badNameRaises()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, keptAttributes);

        QDomDocument doc;
        QDomElement data = doc.createElement(QStringLiteral("Data"));
        doc.appendChild(data);
        QVERIFY_THROWS_EXCEPTION(EDOMError, JsonToXml(json(input.constData()), data, true));
        QStringList names;
        for (int i = 0; i < data.attributes().count(); ++i)
            names << data.attributes().item(i).nodeName();
        QCOMPARE(names, keptAttributes);
    }

    void badNameNotRecursiveIsPassedOver()
    {
        // A nested object is not written at all with Recursive false, so its name is never checked.
        QDomDocument doc;
        QDomElement data = doc.createElement(QStringLiteral("Data"));
        doc.appendChild(data);
        JsonToXml(json(R"({"9o":{"b":"2"}})"), data, false);
        QVERIFY(!data.hasAttributes());
        QVERIFY(!data.hasChildNodes());
    }

    void xmlName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");

        QTest::newRow("letters") << QStringLiteral("CheckTime") << true;
        QTest::newRow("underscore first") << QStringLiteral("_x") << true;
        QTest::newRow("colon") << QStringLiteral("p:a") << true;
        QTest::newRow("hyphen, dot, digit inside") << QStringLiteral("a-b.c9") << true;
        QTest::newRow("non-ASCII letters") << QStringLiteral("čas") << true;
        // The middle dot may stand inside an XML name but may not start one; the row "middle dot
        // first" is the counterpart.
        QTest::newRow("middle dot inside") << QStringLiteral("a·b") << true;
        // This character takes two UTF-16 units in a QString, so the check has to join surrogate
        // pairs before judging them. \U takes exactly eight hex digits, which makes the x a second
        // character.
        QTest::newRow("outside the BMP") << QString::fromUcs4(U"\U00010000x") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("digit first") << QStringLiteral("1a") << false;
        QTest::newRow("blank") << QStringLiteral("a b") << false;
        QTest::newRow("middle dot first") << QStringLiteral("·a") << false;
        QTest::newRow("quote") << QStringLiteral("a\"") << false;
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << false;
    }

    void xmlName()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(IsXmlName(name), valid);
    }

    void xmlToJson_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QByteArray>("expected");

        // XML attributes carry no type, so "1" and "true" stay strings and are not turned back
        // into a number or a bool.
        QTest::newRow("attributes are strings")
            << QByteArray(R"(<Data a="1" b="true"/>)") << true << QByteArray(R"({"a":"1","b":"true"})");
        QTest::newRow("text only") << QByteArray("<Data>hello</Data>") << true << QByteArray("{}");
        QTest::newRow("not recursive reads attributes only")
            << QByteArray(R"(<Data a="1"><c x="2"/></Data>)") << false << QByteArray(R"({"a":"1"})");
        QTest::newRow("child with one attribute") << QByteArray(R"(<Data a="1"><c x="2"/></Data>)") << true
                                                  << QByteArray(R"({"a":"1","c":{"x":"2"}})");
        // The later child replaces the earlier one whole: x is lost, and the two are neither
        // merged nor gathered in an array.
        QTest::newRow("two children of one name: the second stands")
            << QByteArray(R"(<Data><c x="1"/><c y="2"/></Data>)") << true << QByteArray(R"({"c":{"y":"2"}})");
        QTest::newRow("child replaces attribute of its name")
            << QByteArray(R"(<Data c="1"><c x="2"/></Data>)") << true << QByteArray(R"({"c":{"x":"2"}})");
        QTest::newRow("comment, CDATA, processing instruction passed over")
            << QByteArray(R"(<Data a="1"><!-- c --><![CDATA[x]]><?pi y?>t</Data>)") << true
            << QByteArray(R"({"a":"1"})");
        QTest::newRow("nested two levels") << QByteArray(R"(<Data><a><b y="2"/></a></Data>)") << true
                                           << QByteArray(R"({"a":{"b":{"y":"2"}}})");
        // The prefix has no namespace declaration. The document is parsed without namespace
        // processing, so p:a is just a name with a colon in it.
        QTest::newRow("prefixed names as written")
            << QByteArray(R"(<Data p:a="1"><p:c/></Data>)") << true << QByteArray(R"({"p:a":"1","p:c":{}})");
        // Line breaks given as character references reach the value as real CR and LF; literal
        // ones would be turned into blanks by the XML parser.
        QTest::newRow("entities decoded") << QByteArray("<Data a=\"&lt;&amp;&quot;&#xD;&#xA;\"/>") << true
                                          << QByteArray("{\"a\":\"<&\\\"\\r\\n\"}");
    }

    void xmlToJson()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, recursive);
        QFETCH(QByteArray, expected);

        QCOMPARE(compact(read(xml, recursive)), compact(json(expected.constData())));
    }

    void xmlToJsonKeepsWhatIsThere()
    {
        const QJsonObject obj { { QStringLiteral("old"), QStringLiteral("kept") },
            { QStringLiteral("a"), 5 } };
        QCOMPARE(compact(read(R"(<Data a="1"/>)", true, obj)), compact(json(R"({"a":"1","old":"kept"})")));
    }

    void xmlToJsonDepthIsBounded_data()
    {
        QTest::addColumn<int>("bound");
        QTest::addColumn<int>("below");
        QTest::addColumn<bool>("read");

        QTest::newRow("64 levels below, bound 64") << 64 << 64 << true;
        QTest::newRow("65 levels below, bound 64") << 64 << 65 << false;
        QTest::newRow("200 levels below, bound 64") << 64 << 200 << false;
        QTest::newRow("3 levels below, bound 3") << 3 << 3 << true;
        QTest::newRow("4 levels below, bound 3") << 3 << 4 << false;
    }

    void xmlToJsonDepthIsBounded()
    {
        QFETCH(int, bound);
        QFETCH(int, below);
        QFETCH(bool, read);

        const QByteArray xml
            = "<Data>" + QByteArray("<e>").repeated(below) + QByteArray("</e>").repeated(below) + "</Data>";
        QXmlStreamReader reader(xml);
        reader.readNextStartElement();
        QJsonObject obj;
        if (read) {
            XmlToJson(reader, obj, true, bound);
            QVERIFY(reader.isEndElement());
            QCOMPARE(reader.name(), QStringLiteral("Data"));
        } else {
            QVERIFY_THROWS_EXCEPTION(EXMLReadError, XmlToJson(reader, obj, true, bound));
        }
    }

    void xmlToJsonManyMembers_data()
    {
        QTest::addColumn<bool>("children");

        QTest::newRow("attributes") << false;
        QTest::newRow("child elements") << true;
    }

    void xmlToJsonManyMembers()
    {
        // Names in falling order, against QJsonObject's rising one; each one is kept.
        QFETCH(bool, children);

        const int count = 2000;
        QByteArray xml = "<Data";
        QByteArray inner;
        for (int i = count; i > 0; --i) {
            const QByteArray name = "m" + QByteArray::number(i);
            if (children)
                inner += "<" + name + "/>";
            else
                xml += " " + name + "=\"" + QByteArray::number(i) + "\"";
        }
        xml += ">" + inner + "</Data>";
        const QJsonObject obj = read(xml, true);
        QCOMPARE(obj.size(), count);
        QCOMPARE(obj.value(QLatin1String("m1")),
            children ? QJsonValue(QJsonObject()) : QJsonValue(QStringLiteral("1")));
        QCOMPARE(obj.value(QLatin1String("m2000")),
            children ? QJsonValue(QJsonObject()) : QJsonValue(QStringLiteral("2000")));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");

        // The way back yields strings only, hence Status goes in as true and is expected as
        // "true".
        QTest::newRow("report record")
            << QByteArray(
                   R"({"CheckTime":"9:5:7","Status":true,"Mail":"YQ==","SimpleLog":"","FullLog":"eA=="})")
            << QByteArray(
                   R"({"CheckTime":"9:5:7","Status":"true","Mail":"YQ==","SimpleLog":"","FullLog":"eA=="})");
        QTest::newRow("numbers become their text")
            << QByteArray(R"({"n":42,"f":-1.5})") << QByteArray(R"({"n":"42","f":"-1.5"})");
        QTest::newRow("nested") << QByteArray(R"({"a":"1","o":{"b":"2","p":{"c":"3"}}})")
                                << QByteArray(R"({"a":"1","o":{"b":"2","p":{"c":"3"}}})");
        // Tab, CR and LF survive only because the writer puts them as character references;
        // written literally they would be read back as blanks.
        QTest::newRow("awkward characters")
            << QByteArray("{\"s\":\"\\\"&<>'\\t\\r\\n č\"}") << QByteArray("{\"s\":\"\\\"&<>'\\t\\r\\n č\"}");
        QTest::newRow("empty") << QByteArray("{}") << QByteArray("{}");
    }

    void roundTrip()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);

        // Through the written text form, so the writer's replacements are read back too.
        QDomDocument doc;
        QDomElement data = doc.createElement(QStringLiteral("Data"));
        doc.appendChild(data);
        JsonToXml(json(input.constData()), data, true);

        QCOMPARE(
            compact(read(XmlRequestWriter::toByteArray(doc), true)), compact(json(expected.constData())));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after
// it, or the meta-object code is missing at link time.
QTEST_MAIN(TstJsonXmlMapping)
#include "tst_jsonxmlmapping.moc"
