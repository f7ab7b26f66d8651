#include "TestSettings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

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
    s.ReportServiceUrl = QStringLiteral("http://127.0.0.1:1/Tessaroll/Postwarden/ReportService.aspx");
    s.SearchHost = QStringLiteral("localhost");
    s.ToolsHost = QStringLiteral("localhost");
    s.ResolverAddress = QStringLiteral("127.0.0.1");
    s.RouterAddress1 = QStringLiteral("127.0.0.1");
    s.RouterAddress2 = QStringLiteral("127.0.0.1");
    s.TelnetHost = QStringLiteral("127.0.0.1");
    s.TelnetPort = 1;
    s.Limits.connectTimeoutMs = 2000;
    s.Limits.readTimeoutMs = 2000;
    return s;
}

bool holdsTestPassword(QStringView text)
{
    const QByteArray secret = kTestPassword.toUtf8();
    return text.contains(kTestPassword)
        || text.contains(QString::fromLatin1(secret.toBase64(QByteArray::OmitTrailingEquals)));
}

quint16 closedLoopbackPort()
{
    // Bound without listening and without SO_REUSEADDR, and held until the test ends: a connect is
    // refused, and no other socket on the machine, of a test running beside this one, can take the port.
    static const quint16 port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qFatal("cannot reserve a closed loopback port");
        return ntohs(address.sin_port);
    }();
    return port;
}
