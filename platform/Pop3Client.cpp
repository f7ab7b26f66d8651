#include "platform/Pop3Client.h"

#include "platform/Exceptions.h"

Pop3Client::Pop3Client(NetLimits limits)
    : m_line(limits)
{
}

void Pop3Client::connectToHost(const QString& host, quint16 port)
{
    m_line.connectToHost(host, port);
    readStatus(QStringLiteral("the connection"));
}

void Pop3Client::user(const QString& userName)
{
    command("USER " + userName.toUtf8(), QStringLiteral("the user name"));
}

void Pop3Client::pass(const QString& password)
{
    const QByteArray secret = password.toUtf8();
    // Registered before sending, so that an -ERR text echoing the password is already blanked.
    m_serverText.addSecret(secret);
    command("PASS " + secret, QStringLiteral("the password"));
}

int Pop3Client::stat()
{
    const Pop3Reply reply = command("STAT", QStringLiteral("STAT"));
    const auto count = parsePop3StatCount(reply.text);
    if (!count) {
        m_line.close();
        throw EProtocolError(
            QStringLiteral("%1 answered STAT without a message count").arg(m_line.peerName()));
    }
    return *count;
}

QByteArray Pop3Client::top(int message, int bodyLines)
{
    command("TOP " + QByteArray::number(message) + ' ' + QByteArray::number(bodyLines),
        QStringLiteral("TOP %1").arg(message));
    QByteArray lines;
    QString tooLong; // why the header is not kept; the reply is still read to its end
    bool inLongLine = false;
    qsizetype received = 0;
    const QDeadlineTimer deadline = m_line.replyDeadline();
    for (;;) {
        const LineClient::DataLine piece = m_line.readDataLine(deadline);
        const bool partOfLongLine = inLongLine || !piece.isComplete;
        inLongLine = !piece.isComplete;
        const Pop3DataLine line = partOfLongLine ? Pop3DataLine() : parsePop3DataLine(piece.text);
        if (line.isEnd)
            break;
        // A peer that keeps sending never lets the read wait, so its bounds are checked here.
        received += piece.text.size() + 2;
        if (received > kMaxDrainBytes) {
            m_line.close();
            throw EProtocolError(
                QStringLiteral("%1 sent more than %2 bytes for the header of message %3 without ending it")
                    .arg(m_line.peerName())
                    .arg(kMaxDrainBytes)
                    .arg(message));
        }
        if (deadline.hasExpired()) {
            m_line.close();
            throw ETimeoutError(QStringLiteral("%1 did not end the header of message %2 within %3 ms")
                                    .arg(m_line.peerName())
                                    .arg(message)
                                    .arg(m_line.limits().readTimeoutMs));
        }
        if (partOfLongLine && tooLong.isEmpty())
            tooLong = QStringLiteral("a line longer than %1 bytes").arg(LineClient::kMaxLineLength);
        if (!tooLong.isEmpty())
            continue;
        lines += line.text + "\r\n";
        if (lines.size() > kMaxMultiLineBytes) {
            tooLong = QStringLiteral("more than %1 bytes").arg(kMaxMultiLineBytes);
            lines.clear();
        }
    }
    if (!tooLong.isEmpty())
        throw EProtocolError(QStringLiteral("%1 sent %2 in the header of message %3")
                                 .arg(m_line.peerName(), tooLong)
                                 .arg(message));
    return lines;
}

void Pop3Client::dele(int message)
{
    command("DELE " + QByteArray::number(message), QStringLiteral("DELE %1").arg(message));
}

void Pop3Client::quit()
{
    // Once an earlier failure or the server has dropped the connection, there is no one to say it to.
    if (!m_line.isConnected()) {
        m_line.close();
        return;
    }
    try {
        command("QUIT", QStringLiteral("QUIT"));
    } catch (...) {
        m_line.close();
        throw;
    }
    m_line.close();
}

Pop3Reply Pop3Client::command(const QByteArray& line, const QString& what)
{
    m_line.writeCommand(line, what);
    return readStatus(what);
}

Pop3Reply Pop3Client::readStatus(const QString& what)
{
    const Pop3Reply reply = parsePop3Reply(m_line.readLine());
    if (reply.status == Pop3Reply::Ok)
        return reply;
    if (reply.status == Pop3Reply::Invalid) {
        m_line.close();
        throw EProtocolError(
            QStringLiteral("%1 sent something that is not a POP3 reply").arg(m_line.peerName()));
    }
    QString text = m_serverText.shown(reply.text);
    if (!text.isEmpty())
        text.prepend(u' ');
    throw EPop3ReplyError(QStringLiteral("%1 answered %2 with -ERR%3").arg(m_line.peerName(), what, text));
}
