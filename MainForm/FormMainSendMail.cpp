#include "MainForm/TFormMain.h"

#include "platform/Exceptions.h"
#include "platform/MailMessage.h"
#include "platform/SmtpClient.h"

namespace {

// The greeting, then EHLO, or HELO when EHLO is not answered 250 (RFC 5321 4.1.4).
void connectToServer(SmtpClient& smtp, const QString& host, quint16 port)
{
    smtp.connectToHost(host, port);
    const QByteArray name = smtp.localDomain();
    if (!smtp.ehlo(name))
        smtp.helo(name);
}

// Logs in only when there is a user name and the server offers LOGIN; otherwise whether the message
// is taken is the server's decision. No QUIT follows the message.
void sendMessage(
    SmtpClient& smtp, const TSettings& settings, const QString& fromAddress, const QByteArray& message)
{
    if (!settings.TestUserName.isEmpty() && smtp.offersAuthMechanism("LOGIN"))
        smtp.authLogin(settings.TestUserName, settings.TestPassword);
    smtp.mailFrom(fromAddress);
    smtp.rcptTo(settings.TestRecipient);
    smtp.data();
    smtp.sendMessage(message);
}

} // namespace

bool TFormMain::SendTestMail(const QString& testId, const QString& fromAddress)
{
    bool result = false;
    SmtpClient smtp(m_settings.Limits);
    try {
        MailMessage message;
        message.subject = m_settings.TestSubjectPrefix + testId;
        message.fromAddress = fromAddress;
        message.toAddress = m_settings.TestRecipient;
        message.body = QStringLiteral("Testovací mail z Postwarden.");
        const QByteArray bytes = message.toBytes();

        connectToServer(smtp, m_settings.MailHost, m_settings.SmtpPort);
        if (smtp.isConnected()) {
            try {
                sendMessage(smtp, m_settings, fromAddress, bytes);
                result = true;
            } catch (const std::exception& e) {
                AppendFull(exceptionText(e));
            }
        } else {
            AppendFull(QStringLiteral("connection error"));
        }
    } catch (const std::exception& e) {
        AddFullLine(exceptionText(e));
    }
    // Leaving here drops the connection without QUIT.
    return result;
}
