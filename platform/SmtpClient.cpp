#include "platform/SmtpClient.h"

#include "platform/Exceptions.h"

#include <QHostInfo>

#include <algorithm>

namespace {

// Accepts ASCII letters, digits, hyphens and inner dots only; a host name such as "my_pc" fails,
// and localDomain then falls back to an address.
bool isDomainName(const QByteArray& name)
{
    if (name.isEmpty() || name.startsWith('.') || name.endsWith('.'))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.';
    });
}

} // namespace

SmtpClient::SmtpClient(NetLimits limits)
    : m_line(limits)
{
}

void SmtpClient::connectToHost(const QString& host, quint16 port)
{
    m_extensions.clear();
    m_line.connectToHost(host, port);
    expect(readReply(), { 220 }, QStringLiteral("the connection"));
}

// A refusal is returned, not raised, so that the caller can go on with helo on the same
// connection.
bool SmtpClient::ehlo(const QByteArray& domain)
{
    m_extensions.clear();
    const SmtpReply reply = command("EHLO " + domain, QStringLiteral("EHLO"));
    if (reply.code != 250)
        return false;
    // The first line is the server's greeting, not an extension: of "mail.example", "SIZE 1000"
    // and "AUTH LOGIN" the last two are kept.
    m_extensions = reply.lines.mid(1);
    return true;
}

void SmtpClient::helo(const QByteArray& domain)
{
    m_extensions.clear();
    expect(command("HELO " + domain, QStringLiteral("HELO")), { 250 }, QStringLiteral("HELO"));
}

bool SmtpClient::offersAuthMechanism(const QByteArrayList& extensions, QByteArrayView mechanism)
{
    for (const QByteArray& extension : extensions) {
        // RFC 4954 3: "AUTH mech ..."; some servers still write the older "AUTH=mech ...".
        if (extension.size() < 5 || qstrnicmp(extension.constData(), "AUTH", 4) != 0
            || (extension[4] != ' ' && extension[4] != '='))
            continue;
        const QByteArrayList mechanisms = extension.mid(5).simplified().split(' ');
        for (const QByteArray& offered : mechanisms) {
            if (offered.compare(mechanism, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

void SmtpClient::authLogin(const QString& userName, const QString& password)
{
    const QByteArray secret = password.toUtf8();
    m_serverText.addSecret(secret);
    expect(command("AUTH LOGIN", QStringLiteral("AUTH LOGIN")), { 334 }, QStringLiteral("AUTH LOGIN"));
    // Base64 as written here has no line breaks, so writeLine cannot refuse these two lines
    // whatever the name or password holds.
    expect(command(userName.toUtf8().toBase64(), QStringLiteral("the user name")), { 334 },
        QStringLiteral("the user name"));
    expect(command(secret.toBase64(), QStringLiteral("the password")), { 235 }, QStringLiteral("the log-in"));
}

void SmtpClient::mailFrom(const QString& address)
{
    expect(command("MAIL FROM:<" + address.toUtf8() + '>', QStringLiteral("MAIL FROM")), { 250 },
        QStringLiteral("the sender <%1>").arg(address));
}

void SmtpClient::rcptTo(const QString& address)
{
    // RFC 5321 3.4: 251 forwards and is as good as 250 for the client.
    expect(command("RCPT TO:<" + address.toUtf8() + '>', QStringLiteral("RCPT TO")), { 250, 251 },
        QStringLiteral("the recipient <%1>").arg(address));
}

// After 354 the server reads message text until the lone dot, so sendMessage must be the next
// call.
void SmtpClient::data()
{
    expect(command("DATA", QStringLiteral("DATA")), { 354 }, QStringLiteral("DATA"));
}

void SmtpClient::sendMessage(const QByteArray& message)
{
    // Sent raw because writeLine refuses line breaks. dotStuffed ends every line with CR LF, so
    // the final dot stands on a line of its own.
    m_line.writeRaw(dotStuffed(message) + ".\r\n");
    expect(readReply(), { 250 }, QStringLiteral("the message"));
}

// May fall back on the socket's own address, so call it while connected.
QByteArray SmtpClient::localDomain() const
{
    const QByteArray name = QHostInfo::localHostName().toUtf8();
    if (isDomainName(name))
        return name;
    // RFC 5321 4.1.3: an address literal stands in for a host without a usable name.
    const QHostAddress local = m_line.localAddress();
    if (local.protocol() == QAbstractSocket::IPv6Protocol)
        return "[IPv6:" + local.toString().toLatin1() + ']';
    return '[' + local.toString().toLatin1() + ']';
}

// Also turns a bare LF into CR LF and ends an unfinished last line: ".a\nb" becomes
// "..a\r\nb\r\n".
QByteArray SmtpClient::dotStuffed(const QByteArray& message)
{
    QByteArray out;
    out.reserve(message.size() + message.size() / 32 + 2);
    qsizetype start = 0;
    while (start < message.size()) {
        qsizetype end = message.indexOf('\n', start);
        if (end < 0)
            end = message.size();
        QByteArrayView line(message.constData() + start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('.'))
            out += '.';
        out += line;
        out += "\r\n";
        start = end + 1;
    }
    return out;
}

SmtpReply SmtpClient::readReply()
{
    SmtpReply reply;
    // Shared by all lines of the reply, so a server sending line after line cannot stretch the
    // wait.
    const QDeadlineTimer deadline = m_line.replyDeadline();
    for (;;) {
        const SmtpReplyLine line = parseSmtpReplyLine(m_line.readLine(deadline));
        // RFC 5321 4.2.1: every line of a reply carries the same code.
        if (!line.valid || (reply.code != 0 && line.code != reply.code)) {
            m_line.close();
            throw EProtocolError(
                QStringLiteral("%1 sent something that is not an SMTP reply").arg(m_line.peerName()));
        }
        reply.code = line.code;
        reply.lines << line.text;
        if (line.isLast)
            return reply;
        // Reached only when more lines are announced, so a reply of exactly kMaxReplyLines lines
        // is accepted.
        if (reply.lines.size() >= kMaxReplyLines) {
            m_line.close();
            throw EProtocolError(QStringLiteral("%1 sent a reply of more than %2 lines")
                                     .arg(m_line.peerName())
                                     .arg(kMaxReplyLines));
        }
    }
}

SmtpReply SmtpClient::command(const QByteArray& line, const QString& what)
{
    m_line.writeCommand(line, what);
    return readReply();
}

void SmtpClient::expect(const SmtpReply& reply, std::initializer_list<int> codes, const QString& what)
{
    if (std::find(codes.begin(), codes.end(), reply.code) != codes.end())
        return;
    // arg() with several strings fills all places at once, so a "%1" in the server's text is left
    // alone.
    throw ESmtpReplyError(QStringLiteral("%1 answered %2 with %3")
                              .arg(m_line.peerName(), what, m_serverText.shown(reply.summary())));
}
