#pragma once

#include "platform/LineClient.h"
#include "platform/ServerText.h"
#include "platform/SmtpReply.h"

#include <QByteArrayList>
#include <QString>

// A blocking SMTP client (RFC 5321) without TLS: one method per command, each of which sends the
// command, reads the whole reply and raises unless the reply has the code the command needs.
// Destroying the client closes the connection without QUIT.
class SmtpClient
{
public:
    // More lines than this in one reply are taken for a flood.
    static constexpr int kMaxReplyLines = 512;

    explicit SmtpClient(NetLimits limits);

    // Opens the connection and reads the greeting, which must be 220.
    void connectToHost(const QString& host, quint16 port);
    bool isConnected() { return m_line.isConnected(); }

    // EHLO: true when answered 250, and the reply's further lines become the extensions; any other
    // reply gives false, so that the caller can fall back to HELO.
    bool ehlo(const QByteArray& domain);
    void helo(const QByteArray& domain);
    const QByteArrayList& extensions() const { return m_extensions; }
    bool offersAuthMechanism(QByteArrayView mechanism) const
    {
        return offersAuthMechanism(m_extensions, mechanism);
    }
    static bool offersAuthMechanism(const QByteArrayList& extensions, QByteArrayView mechanism);

    // AUTH LOGIN: 334, the user name in Base64, 334, the password in Base64, 235. No error text of
    // this client ever carries the password, in the clear or in Base64.
    void authLogin(const QString& userName, const QString& password);
    void mailFrom(const QString& address);
    void rcptTo(const QString& address);
    void data();
    // The message after DATA: line ends made CR LF, dot-stuffed, ended by "." alone; wants 250.
    void sendMessage(const QByteArray& message);

    // The name the client greets with: the local host name, or the address literal of the
    // connection's own end when that name is no domain.
    QByteArray localDomain() const;

    // RFC 5321 4.5.2: a line that starts with "." gets a second one; the result ends in CR LF.
    static QByteArray dotStuffed(const QByteArray& message);

private:
    SmtpReply readReply();
    SmtpReply command(const QByteArray& line, const QString& what);
    void expect(const SmtpReply& reply, std::initializer_list<int> codes, const QString& what);

    LineClient m_line;
    QByteArrayList m_extensions;
    ServerText m_serverText;
};
