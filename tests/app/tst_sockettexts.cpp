#include "app/Startup.h"
#include "platform/Exceptions.h"
#include "platform/Pop3Client.h"
#include "platform/SmtpClient.h"
#include "reporting/ReplyReader.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/ScriptedServer.h"

#include "NetLab.h"

#include <QApplication>
#include <QtTest>

#include <memory>
#include <optional>

namespace {

const NetLimits kLimits { 2000, 400 };

// The router's namespace of the lab has no route to it: the connect fails at once, and Qt reports a
// network error whose kind only its text tells.
const QString kNoRoute = QStringLiteral("10.78.0.1");

enum class Peer { Refuses, ClosesAtOnce, NoRoute };

// Connects the named client and gives the text of what was raised.
QString connectText(const QString& protocol, const QString& host, quint16 port)
{
    try {
        if (protocol == QLatin1String("SMTP"))
            SmtpClient(kLimits).connectToHost(host, port);
        else
            Pop3Client(kLimits).connectToHost(host, port);
    } catch (const Exception& e) {
        return e.text();
    }
    return QStringLiteral("nothing raised");
}

} // namespace

Q_DECLARE_METATYPE(Peer)

// The program installs Qt's Czech texts for its dialogs; the texts of socket failures that reach the
// full log stay English all the same.
class TstSocketTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_startup = std::make_unique<Startup>(*qApp);
        if (QCoreApplication::translate("QPlatformTheme", "&Yes") == QLatin1String("&Yes"))
            QSKIP("Qt's Czech translation is not installed (package qt6-translations-l10n)");
        m_lab = labWhenRoot();
    }
    void cleanupTestCase() { m_lab.reset(); }

    void englishUnderCzechQt_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<Peer>("peer");
        QTest::addColumn<QString>("text"); // %1: host:port

        const QString refused = QStringLiteral("ESocketError: cannot connect to %1: Connection refused");
        const QString closed = QStringLiteral("ESocketError: %1 closed the connection");
        const QString noRoute = QStringLiteral("ESocketError: cannot connect to %1: Network unreachable");
        for (const char* protocol : { "SMTP", "POP3" }) {
            const QString name = QString::fromLatin1(protocol);
            QTest::addRow("%s, refused", protocol) << name << Peer::Refuses << refused;
            QTest::addRow("%s, closed before the greeting", protocol) << name << Peer::ClosesAtOnce << closed;
            QTest::addRow("%s, no route", protocol) << name << Peer::NoRoute << noRoute;
        }
    }

    void englishUnderCzechQt()
    {
        QFETCH(QString, protocol);
        QFETCH(Peer, peer);
        QFETCH(QString, text);

        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 0;
        std::optional<ScriptedServer> server;
        std::optional<InNamespace> inside;
        switch (peer) {
        case Peer::Refuses:
            port = closedLoopbackPort();
            break;
        case Peer::ClosesAtOnce:
            server.emplace(QStringLiteral("close\n"));
            port = server->port();
            break;
        case Peer::NoRoute:
            if (!m_lab)
                QSKIP("needs root for private network namespaces");
            inside.emplace(m_lab->router());
            QVERIFY(inside->ok());
            host = kNoRoute;
            port = 25;
            break;
        }

        QCOMPARE(
            connectText(protocol, host, port), text.arg(host + QLatin1Char(':') + QString::number(port)));
        if (server)
            QVERIFY2(server->waitForEnd(), qPrintable(server->failure()));
    }

    void xmlReaderEnglishUnderCzechQt()
    {
        // Qt's own reason, which its Czech catalogue translates, reaches the full log in English.
        QString text;
        try {
            ReplyReader::read("<R><Data></R>");
        } catch (const EXMLReadError& e) {
            text = e.text();
        }
        QCOMPARE(text,
            QStringLiteral("EXMLReadError: The reply is not a well-formed XML document (line 1, column 13): "
                           "Opening and ending tag mismatch."));
    }

private:
    std::unique_ptr<Startup> m_startup;
    std::unique_ptr<NetLab> m_lab;
};

QTEST_MAIN(TstSocketTexts)
#include "tst_sockettexts.moc"
