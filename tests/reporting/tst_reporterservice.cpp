#include "platform/Exceptions.h"
#include "reporting/ReportRecord.h"
#include "reporting/TReporterService.h"
#include "tests/support/HttpTestServer.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <QtTest>

using Mode = HttpTestServer::Mode;

namespace {

constexpr NetLimits kShort { 1000, 700 };

// Gives a null element unless exactly one request came in and its body is XML with a Data child of
// the root, so a repeated post fails the caller's isNull() check too.
QDomElement postedData(const HttpTestServer& server, QDomDocument& doc)
{
    if (server.requests().size() != 1 || !doc.setContent(server.requests().first().body))
        return {};
    return doc.documentElement().firstChildElement(QStringLiteral("Data"));
}

} // namespace

class TstReporterService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theRecordAsPosted_data()
    {
        QTest::addColumn<bool>("status");
        QTest::addColumn<QString>("mail");
        QTest::addColumn<QString>("statusText");

        QTest::newRow("true") << true << QStringLiteral("YUBiLmN6") << QStringLiteral("true");
        QTest::newRow("false, empty mail") << false << QString() << QStringLiteral("false");
    }

    void theRecordAsPosted()
    {
        QFETCH(bool, status);
        QFETCH(QString, mail);
        QFETCH(QString, statusText);

        HttpTestServer server;
        // The reply must be in place before SendInfo is called, because the server's thread reads
        // it as soon as the request is complete.
        server.setReply({ "HTTP/1.1 200 OK", R"(<Reply><Data Result="OK"/></Reply>)", {}, Mode::Answer });
        TReporterService service(server.url(), kShort);
        const QTime before = QTime::currentTime();
        QCOMPARE(service.SendInfo(status, mail, QStringLiteral("U0w="), QStringLiteral("Rkw=")),
            QStringLiteral("OK"));
        const QTime after = QTime::currentTime();

        QDomDocument doc;
        const QDomElement data = postedData(server, doc);
        QVERIFY(!data.isNull());
        QCOMPARE(doc.documentElement()
                     .firstChildElement(QStringLiteral("Command"))
                     .attribute(QStringLiteral("Id")),
            QStringLiteral("SendInfo"));
        // Together with the checks of the five names below, the count shows that nothing else is
        // posted.
        QCOMPARE(data.attributes().count(), 5);
        QVERIFY(!data.hasChildNodes());
        QCOMPARE(data.attribute(QStringLiteral("Status")), statusText);
        // attribute() gives an empty string for a missing attribute as well, so in the row with
        // empty mail only this line tells the two apart.
        QVERIFY(data.hasAttribute(QStringLiteral("Mail")));
        QCOMPARE(data.attribute(QStringLiteral("Mail")), mail);
        QCOMPARE(data.attribute(QStringLiteral("SimpleLog")), QStringLiteral("U0w="));
        QCOMPARE(data.attribute(QStringLiteral("FullLog")), QStringLiteral("Rkw="));
        // The posted time is unpadded and taken during the call.
        const QString checkTime = data.attribute(QStringLiteral("CheckTime"));
        // The second may turn during the call. With 9:5:7 before and 9:5:8 after, either text is
        // accepted.
        QVERIFY2(checkTime == ReportRecord::checkTime(before) || checkTime == ReportRecord::checkTime(after),
            qPrintable(checkTime));

        // Index 3 is the line after the declaration, the root tag and Command. Splitting at LF
        // leaves the CR at its end, which the pattern expects; a shorter body gives an empty line
        // and fails the match.
        const QByteArray line = server.requests().first().body.split('\n').value(3);
        // Pins what the DOM checks cannot see: the order of the attributes, the indentation and
        // the line end. \A and \z make the pattern cover the whole line.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("\\A  <Data Mail=\"[^\"]*\" Status=\"%1\" FullLog=\"Rkw=\" "
                                    "CheckTime=\"\\d{1,2}:\\d{1,2}:\\d{1,2}\" SimpleLog=\"U0w=\"/>\r\\z")
                         .arg(statusText))
                     .match(QString::fromUtf8(line))
                     .hasMatch(),
            line.constData());
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("answer");

        QTest::newRow("Result alone of several attributes")
            << QByteArray(R"(<Reply><Data Code="7" Result="Report přijat" Other="x"/></Reply>)")
            << QStringLiteral("Report přijat");
        // Only a Data child counts; the Result of another element is not picked up in its place.
        QTest::newRow("no Data child") << QByteArray("<Reply><Other Result=\"no\"/></Reply>") << QString();
        QTest::newRow("Data without Result") << QByteArray(R"(<Reply><Data Code="7"/></Reply>)") << QString();
        QTest::newRow("empty Result") << QByteArray(R"(<Reply><Data Result=""/></Reply>)") << QString();
        QTest::newRow("Result as a child element, not an attribute")
            << QByteArray(R"(<Reply><Data><Result/></Data></Reply>)") << QString();
    }

    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, answer);

        HttpTestServer server;
        server.setReply({ "HTTP/1.1 200 OK", body, {}, Mode::Answer });
        TReporterService service(server.url(), kShort);
        // QString treats null and empty as equal, so the rows do not distinguish a missing Result
        // from an empty one.
        QCOMPARE(service.SendInfo(true, QString(), QString(), QString()), answer);
    }

    void failuresReachTheCaller_data()
    {
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("exception");

        QTest::newRow("HTTP error status")
            << QByteArray("HTTP/1.1 500 Internal Server Error") << QByteArray("<R/>")
            << QStringLiteral("EIdHTTPProtocolException");
        QTest::newRow("not XML") << QByteArray("HTTP/1.1 200 OK") << QByteArray("OK")
                                 << QStringLiteral("EXMLReadError");
    }

    // The expected class is known only as text from the row, so the test catches the base class
    // and compares className(). QFAIL returns from the slot, so a call that raises nothing cannot
    // pass.
    void failuresReachTheCaller()
    {
        QFETCH(QByteArray, statusLine);
        QFETCH(QByteArray, body);
        QFETCH(QString, exception);

        HttpTestServer server;
        server.setReply({ statusLine, body, {}, Mode::Answer });
        TReporterService service(server.url(), kShort);
        try {
            service.SendInfo(true, QString(), QString(), QString());
            QFAIL("no exception");
        } catch (const Exception& e) {
            QCOMPARE(e.className(), exception);
        }
    }

    void refusedConnection()
    {
        TReporterService service(
            QStringLiteral("http://127.0.0.1:%1/").arg(HttpTestServer::closedPort()), kShort);
        // No server is made in this test, so the failure has to come from the connection itself,
        // not from a status or a body.
        QVERIFY_THROWS_EXCEPTION(ESocketError, service.SendInfo(true, QString(), QString(), QString()));
    }
};

QTEST_MAIN(TstReporterService)
#include "tst_reporterservice.moc"
