/*
 * Looks in the POP3 mailbox for the mail of one test run, recognised by its subject, and marks it
 * for deletion once found. The scan goes up from message 1, asks for no body lines and stops at
 * the first match. Failures go to the full log instead of the caller, who learns only found or not
 * found.
 */
#include "MainForm/TFormMain.h"

#include "platform/Exceptions.h"
#include "platform/MailMessage.h"
#include "platform/Pop3Client.h"

namespace {

// Whole strings, letter case counting, nothing trimmed; an empty subject never matches.
bool isTestSubject(const QString& subject, const QString& key)
{
    return !subject.isEmpty() && subject == key;
}

} // namespace

bool TFormMain::FindTestMail(const QString& testId)
{
    const QString key = m_settings.TestSubjectPrefix + testId;
    int match = 0;
    Pop3Client pop3(m_settings.Limits);
    try {
        pop3.connectToHost(m_settings.MailHost, m_settings.Pop3Port);
        pop3.user(m_settings.TestUserName);
        pop3.pass(m_settings.TestPassword);
        if (pop3.isConnected()) {
            const int count = pop3.stat();
            for (int n = 1; n <= count; ++n) {
                // Released without QUIT, the server deletes nothing.
                if (Cancelled)
                    return false;
                // A failure on one message is logged and the scan moves on, so a single bad mail
                // cannot hide the test mail.
                try {
                    if (isTestSubject(MailMessage::decodeSubject(pop3.top(n, 0)), key))
                        match = n;
                } catch (const std::exception& e) {
                    AddFullLine(exceptionText(e));
                }
                if (match != 0)
                    break;
            }
            if (match != 0) {
                // A failed deletion leaves the result alone, because the mail did arrive.
                try {
                    pop3.dele(match);
                } catch (const std::exception& e) {
                    AddFullLine(exceptionText(e));
                }
            }
            // RFC 1939 6: the server removes what DELE marked only on QUIT.
            pop3.quit();
        } else {
            AppendShort(QStringLiteral("nepovedlo se připojit na server."));
            AddFullLine(QStringLiteral("Connection error"));
        }
    } catch (const std::exception& e) {
        AppendFull(exceptionText(e));
    }
    // match survives an exception from quit, so a mail already seen still counts.
    AppendFull(match != 0 ? QStringLiteral("found") : QStringLiteral("not found"));
    return match != 0;
}
