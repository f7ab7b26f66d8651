#include "platform/Exceptions.h"
#include "platform/HttpClient.h"
#include "reporting/THttpXmlCall.h"
#include "reporting/XmlRequestWriter.h"
#include "tests/support/HttpTestServer.h"

#include <QJsonDocument>
#include <QtTest>

#include <optional>

using Mode = HttpTestServer::Mode;
// Lets Mode be used as a column type in the test tables. It has to stand outside any namespace,
// and so before the unnamed one.
Q_DECLARE_METATYPE(HttpTestServer::Mode)

namespace {

// Short bounds: a silent server fails the call quickly.
constexpr NetLimits kShort { 1000, 700 };

// Makes the optional result comparable as text. "none" is no valid JSON, so a missing object
// cannot be mistaken for an empty one, which gives "{}". QJsonObject keeps its keys sorted, so the
// order is predictable.
QByteArray compact(const std::optional<QJsonObject>& obj)
{
    return obj ? QJsonDocument(*obj).toJson(QJsonDocument::Compact) : QByteArray("none");
}

// One boolean and one string, to show how each is written as an attribute.
QJsonObject params()
{
    return { { QStringLiteral("Status"), true }, { QStringLiteral("Mail"), QStringLiteral("YQ==") } };
}

} // namespace

class TstHttpXmlCall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createRequest()
    {
        // Starts as a null element; CreateRequest() sets it to the Data element inside the
        // returned document.
        QDomElement data;
        const QDomDocument doc = THttpXmlCall::CreateRequest(QStringLiteral("SendInfo"), data);
        const QDomElement root = doc.documentElement();
        QCOMPARE(root.tagName(), QStringLiteral("XmlRequest"));
        QVERIFY(!root.hasAttributes());
        QCOMPARE(root.childNodes().count(), 2);
        const QDomElement command = root.firstChild().toElement();
        QCOMPARE(command.tagName(), QStringLiteral("Command"));
        QCOMPARE(command.attributes().count(), 1);
        QCOMPARE(command.attribute(QStringLiteral("Id")), QStringLiteral("SendInfo"));
        QVERIFY(!command.hasChildNodes());
        // Comparing nodes tests identity and not equal content: attributes the caller sets through
        // data must end up in the document.
        QCOMPARE(root.lastChild(), QDomNode(data));
        QCOMPARE(data.tagName(), QStringLiteral("Data"));
        QVERIFY(!data.hasAttributes());
        QVERIFY(!data.hasChildNodes());
        // The root is the sole child, so the document holds no XML declaration. The one seen in
        // the sent body is added on writing.
        QCOMPARE(doc.childNodes().count(), 1);
    }

    void theRequestAsSent()
    {
        HttpTestServer server;
        server.setReply({ "HTTP/1.1 200 OK", "<Reply><Data Result=\"OK\"/></Reply>", {}, Mode::Answer });
        // %41 is an escaped "A". It must reach the server as written, so the address may not be
        // decoded or tidied on the way.
        const QString path = QStringLiteral("/Tessaroll/Postwarden/ReportService.aspx?a=1&b=%41");
        THttpXmlCall call(server.url(path), kShort);
        QCOMPARE(compact(call.CallCommand(QStringLiteral("SendInfo"), params())),
            QByteArray(R"({"Result":"OK"})"));

        const QList<HttpTestServer::Request> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        const HttpTestServer::Request& r = requests.first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, path.toUtf8());
        // HTTP libraries may add these two headers to a POST on their own, so their absence has to
        // be checked.
        QVERIFY(!r.hasHeader("Content-Type"));
        QVERIFY(!r.hasHeader("Expect"));
        QCOMPARE(r.header("Content-Length"), QByteArray::number(r.body.size()));
        // Mail comes before Status although params() lists them the other way round, because the
        // keys of a QJsonObject are sorted. The boolean becomes the word "true".
        QCOMPARE(r.body,
            QByteArray("<?xml version=\"1.0\"?>\r\n"
                       "<XmlRequest>\r\n"
                       "  <Command Id=\"SendInfo\"/>\r\n"
                       "  <Data Mail=\"YQ==\" Status=\"true\"/>\r\n"
                       "</XmlRequest>\r\n"));
    }

    void pathSentAsTheSettingHoldsIt_data()
    {
        QTest::addColumn<QString>("path");

        QTest::newRow("dot segment") << QStringLiteral("/Tessaroll/./Postwarden/ReportService.aspx");
        QTest::newRow("dot-dot segment") << QStringLiteral("/Tessaroll/x/../Postwarden/ReportService.aspx");
        QTest::newRow("dot-dot past the root") << QStringLiteral("/../ReportService.aspx");
        QTest::newRow("trailing dot segment") << QStringLiteral("/Tessaroll/Postwarden/.");
        QTest::newRow("double slash") << QStringLiteral("/Tessaroll//Postwarden/ReportService.aspx");
    }

    void pathSentAsTheSettingHoldsIt()
    {
        QFETCH(QString, path);

        HttpTestServer server;
        server.setReply({ "HTTP/1.1 200 OK", "<Reply><Data Result=\"OK\"/></Reply>", {}, Mode::Answer });
        THttpXmlCall call(server.url(path), kShort);
        call.CallCommand(QStringLiteral("SendInfo"), params());
        QCOMPARE(server.requests().value(0).path, path.toUtf8());
    }

    void postXmlSendsTheWrittenForm()
    {
        HttpTestServer server;
        server.setReply({ "HTTP/1.1 200 OK", "<r/>", {}, Mode::Answer });
        QDomElement data;
        const QDomDocument request = THttpXmlCall::CreateRequest(QStringLiteral("Cmd"), data);
        data.setAttribute(QStringLiteral("x"), QStringLiteral("\"<&>'č\r\n"));
        THttpXmlCall call(server.url(), kShort);
        QCOMPARE(call.PostXml(request), QByteArray("<r/>"));
        QCOMPARE(server.requests().value(0).body, XmlRequestWriter::toByteArray(request));
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("result");

        const QByteArray ok = "HTTP/1.1 200 OK";
        QTest::newRow("Data first child") << ok << QByteArray(R"(<Reply><Data Result="Přijato"/></Reply>)")
                                          << QByteArray(R"({"Result":"Přijato"})");
        // Neither the unbound prefix x nor the element and text before Data may get in the way. B
        // comes first in the result because the keys are sorted.
        QTest::newRow("any document element name, other children before")
            << ok
            << QByteArray(R"(<?xml version="1.0"?><x:Any z="1"><Other/>t<Data Result="a" B="b"/></x:Any>)")
            << QByteArray(R"({"B":"b","Result":"a"})");
        QTest::newRow("two Data children: the first")
            << ok << QByteArray(R"(<R><Data Result="first"/><Data Result="second"/></R>)")
            << QByteArray(R"({"Result":"first"})");
        // Data is looked for among the direct children of the document element, so neither a
        // deeper one nor the document element itself counts.
        QTest::newRow("Data only deeper down")
            << ok << QByteArray(R"(<R><Inner><Data Result="deep"/></Inner></R>)") << QByteArray("none");
        QTest::newRow("document element is Data")
            << ok << QByteArray(R"(<Data Result="root"/>)") << QByteArray("none");
        QTest::newRow("no Data at all") << ok << QByteArray("<Reply/>") << QByteArray("none");
        // An empty Data gives an empty object, which differs from "none", the result when there is
        // no Data.
        QTest::newRow("empty Data") << ok << QByteArray("<Reply><Data/></Reply>") << QByteArray("{}");
        QTest::newRow("Data without Result")
            << ok << QByteArray(R"(<Reply><Data Other="x"/></Reply>)") << QByteArray(R"({"Other":"x"})");
        // A child element turns into a nested object under its tag name, next to the attributes.
        QTest::newRow("nested element in Data")
            << ok << QByteArray(R"(<Reply><Data Result="r"><More a="1"/></Data></Reply>)")
            << QByteArray(R"({"More":{"a":"1"},"Result":"r"})");
        // Byte E8 is "č" in ISO-8859-2 and no valid text if read as UTF-8, so the declared
        // encoding must be followed. The expected text is UTF-8.
        QTest::newRow("declared 8-bit encoding")
            << ok
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?><R><Data Result=\"\xe8\"/></R>")
            << QByteArray(R"({"Result":"č"})");
        QTest::newRow("201 is a success")
            << QByteArray("HTTP/1.1 201 Created") << QByteArray(R"(<R><Data Result="c"/></R>)")
            << QByteArray(R"({"Result":"c"})");
        QTest::newRow("HTTP/1.0 server")
            << QByteArray("HTTP/1.0 200 OK") << QByteArray(R"(<R><Data Result="o"/></R>)")
            << QByteArray(R"({"Result":"o"})");
    }

    void replies()
    {
        QFETCH(QByteArray, statusLine);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, result);

        HttpTestServer server;
        // The content type says HTML in all rows, which shows that it does not decide whether the
        // body is read as XML.
        server.setReply({ statusLine, body, { "Content-Type: text/html" }, Mode::Answer });
        THttpXmlCall call(server.url(), kShort);
        QCOMPARE(compact(call.CallCommand(QStringLiteral("SendInfo"), params())), result);
        QCOMPARE(server.requests().size(), 1);
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QString>("exception");
        QTest::addColumn<QString>("textHas");

        const QList<QByteArray> none;
        const QByteArray xml = R"(<R><Data Result="x"/></R>)";
        QTest::newRow("404") << QByteArray("HTTP/1.1 404 Not Found") << xml << none << Mode::Answer
                             << QStringLiteral("EIdHTTPProtocolException")
                             << QStringLiteral("EIdHTTPProtocolException: HTTP/1.1 404 Not Found");
        QTest::newRow("500") << QByteArray("HTTP/1.1 500 Internal Server Error") << xml << none
                             << Mode::Answer << QStringLiteral("EIdHTTPProtocolException")
                             << QStringLiteral(
                                    "EIdHTTPProtocolException: HTTP/1.1 500 Internal Server Error");
        QTest::newRow("302 not followed")
            << QByteArray("HTTP/1.1 302 Found") << xml << QList<QByteArray> { "Location: /elsewhere" }
            << Mode::Answer << QStringLiteral("EIdHTTPProtocolException") << QStringLiteral("302 Found");
        QTest::newRow("200, empty body") << QByteArray("HTTP/1.1 200 OK") << QByteArray() << none
                                         << Mode::Answer << QStringLiteral("EXMLReadError") << QString();
        QTest::newRow("204, no content") << QByteArray("HTTP/1.1 204 No Content") << QByteArray() << none
                                         << Mode::Answer << QStringLiteral("EXMLReadError") << QString();
        QTest::newRow("200, plain text")
            << QByteArray("HTTP/1.1 200 OK") << QByteArray("All is well.") << none << Mode::Answer
            << QStringLiteral("EXMLReadError") << QString();
        QTest::newRow("200, broken XML")
            << QByteArray("HTTP/1.1 200 OK") << QByteArray("<R><Data Result=\"x\"></R>") << none
            << Mode::Answer << QStringLiteral("EXMLReadError") << QString();
        QTest::newRow("200, not HTTP") << QByteArray("SMTP/1.0 hello") << xml << none << Mode::Answer
                                       << QStringLiteral("EProtocolError") << QString();
        QTest::newRow("closed at once") << QByteArray() << QByteArray() << none << Mode::CloseAtOnce
                                        << QStringLiteral("ESocketError") << QString();
        QTest::newRow("never answers") << QByteArray() << QByteArray() << none << Mode::NeverAnswer
                                       << QStringLiteral("ETimeoutError") << QString();
    }

    void failures()
    {
        QFETCH(QByteArray, statusLine);
        QFETCH(QByteArray, body);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(Mode, mode);
        QFETCH(QString, exception);
        QFETCH(QString, textHas);

        HttpTestServer server;
        server.setReply({ statusLine, body, headers, mode });
        THttpXmlCall call(server.url(), kShort);
        try {
            call.CallCommand(QStringLiteral("SendInfo"), params());
            // Reached when the call returned normally; QFAIL records the failure and leaves the
            // test.
            QFAIL("no exception");
        } catch (const Exception& e) {
            QCOMPARE(e.className(), exception);
            QVERIFY2(e.text().contains(textHas), qPrintable(e.text()));
        }
        // Holds also for the rows where the server closes or stays silent: a failed call is not
        // tried again.
        QCOMPARE(server.requests().size(), 1);
    }

    void refusedConnection()
    {
        THttpXmlCall call(
            QStringLiteral("http://127.0.0.1:%1/service").arg(HttpTestServer::closedPort()), kShort);
        QVERIFY_THROWS_EXCEPTION(ESocketError, call.CallCommand(QStringLiteral("SendInfo"), params()));
        // The object stays usable after a failure.
        QVERIFY_THROWS_EXCEPTION(ESocketError, call.CallCommand(QStringLiteral("SendInfo"), params()));
    }

    void proxyFromTheEnvironmentNotUsed()
    {
        HttpTestServer server;
        server.setReply({ "HTTP/1.1 200 OK", "<R><Data Result=\"direct\"/></R>", {}, Mode::Answer });
        // Points to a port where nobody listens, so a call that went through the proxy would fail
        // instead of returning "direct".
        const QByteArray proxy = "http://127.0.0.1:" + QByteArray::number(HttpTestServer::closedPort());
        qputenv("http_proxy", proxy);
        qputenv("ALL_PROXY", proxy);
        THttpXmlCall call(server.url(), kShort);
        const QByteArray result = compact(call.CallCommand(QStringLiteral("SendInfo"), params()));
        // Both variables are removed before the comparison, because a failing QCOMPARE returns at
        // once and would leave them set for the tests that follow.
        qunsetenv("http_proxy");
        qunsetenv("ALL_PROXY");
        QCOMPARE(result, QByteArray(R"({"Result":"direct"})"));
    }

    void otherProtocolsRefused()
    {
        HttpTestServer server;
        // Uses the port of a running server, so the error comes from the protocol and not from a
        // missing listener; the request count confirms that nothing was sent.
        THttpXmlCall call(QStringLiteral("ftp://127.0.0.1:%1/service").arg(server.port()), kShort);
        QVERIFY_THROWS_EXCEPTION(ENetworkError, call.CallCommand(QStringLiteral("SendInfo"), params()));
        QCOMPARE(server.requests().size(), 0);
    }

    void oversizedReplyRefused()
    {
        HttpTestServer server;
        // The tags add 7 bytes to kMaxReplySize. The body is well-formed XML, so its size is the
        // sole reason to refuse it.
        server.setReply({ "HTTP/1.1 200 OK", "<R>" + QByteArray(HttpClient::kMaxReplySize, ' ') + "</R>", {},
            Mode::Answer });
        // Wider limits than kShort, since a slow transfer of this large body could otherwise end
        // in ETimeoutError first.
        THttpXmlCall call(server.url(), { 2000, 10000 });
        QVERIFY_THROWS_EXCEPTION(EProtocolError, call.CallCommand(QStringLiteral("SendInfo"), params()));
    }

    void badParameterNameSendsNothing()
    {
        HttpTestServer server;
        THttpXmlCall call(server.url(), kShort);
        QVERIFY_THROWS_EXCEPTION(EDOMError,
            call.CallCommand(
                QStringLiteral("SendInfo"), { { QStringLiteral("bad name"), QStringLiteral("x") } }));
        QCOMPARE(server.requests().size(), 0);
    }
};

QTEST_MAIN(TstHttpXmlCall)
#include "tst_httpxmlcall.moc"
