/*
 * Builds settings whose hosts and addresses all point to the local machine, so that a test reaches
 * only servers it has started itself.
 */
#include "TestSettings.h"

TSettings loopbackSettings()
{
    TSettings s;
    s.TestUserName = QStringLiteral("test@mail.example.test");
    s.TestPassword = kTestPassword;
    s.MailHost = QStringLiteral("127.0.0.1");
    s.SmtpPort = 1; // tests set the ports of the servers they start
    s.Pop3Port = 1;
    s.TestRecipient = QStringLiteral("test@mail.example.test");
    s.TestSender = QStringLiteral("sender@mail.example.test");
    // The path is the one StandIns::reportUrl() returns; that URL carries the real port.
    s.ReportServiceUrl = QStringLiteral("http://127.0.0.1:1/Tessaroll/Postwarden/ReportService.aspx");
    s.SearchHost = QStringLiteral("localhost");
    s.ToolsHost = QStringLiteral("localhost");
    s.ResolverAddress = QStringLiteral("127.0.0.1");
    s.RouterAddress1 = QStringLiteral("127.0.0.1");
    s.RouterAddress2 = QStringLiteral("127.0.0.1");
    s.TelnetHost = QStringLiteral("127.0.0.1");
    s.TelnetPort = 1;
    // Two seconds each keep a test of a silent server short, well under the 20 seconds
    // ScriptedServer waits.
    s.Limits.connectTimeoutMs = 2000;
    s.Limits.readTimeoutMs = 2000;
    return s;
}
