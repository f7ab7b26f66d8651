#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Failures of the platform layer. The text that the logs show is always the class name, ": " and the
// message; throw the most specific class, so that the log tells the user what went wrong.
class Exception : public std::exception
{
public:
    explicit Exception(QString message);

    virtual QString className() const = 0;
    QString message() const { return m_message; }
    QString text() const { return className() + QStringLiteral(": ") + m_message; }
    const char* what() const noexcept override;

private:
    QString m_message;
    mutable QByteArray m_what;
};

// The log's text for any exception: ours as above; any other one as its class name and what().
QString exceptionText(const std::exception& e);

#define POSTWARDEN_EXCEPTION(Name, Base)                                                                     \
    class Name : public Base                                                                                 \
    {                                                                                                        \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        QString className() const override { return QStringLiteral(#Name); }                                 \
    };

// Anything that went wrong on the way to a peer or with what it sent back.
POSTWARDEN_EXCEPTION(ENetworkError, Exception)
// A host name that could not be turned into an address.
POSTWARDEN_EXCEPTION(EResolveError, ENetworkError)
// The operating system refused or broke the connection (refused, unreachable, reset, closed by the peer).
POSTWARDEN_EXCEPTION(ESocketError, ENetworkError)
// A connect or a reply did not come within its bound.
POSTWARDEN_EXCEPTION(ETimeoutError, ENetworkError)
// The ICMP echo could not be sent or its answer not read.
POSTWARDEN_EXCEPTION(EIcmpError, ENetworkError)
// A peer sent something that is not the protocol: garbage, binary data, an overlong line.
POSTWARDEN_EXCEPTION(EProtocolError, ENetworkError)
// An SMTP server answered a command with a code other than the one required.
POSTWARDEN_EXCEPTION(ESmtpReplyError, ENetworkError)
// A POP3 server answered a command with "-ERR" or something else than "+OK".
POSTWARDEN_EXCEPTION(EPop3ReplyError, ENetworkError)
// An HTTP reply with a status outside 2xx; the message names the status line.
POSTWARDEN_EXCEPTION(EIdHTTPProtocolException, ENetworkError)

// A reply body that is not a well-formed XML document, or one past the bounds set for a reply.
POSTWARDEN_EXCEPTION(EXMLReadError, Exception)
// A name that cannot stand as an XML element or attribute name.
POSTWARDEN_EXCEPTION(EDOMError, Exception)
// A message could not be built or a header block not decoded.
POSTWARDEN_EXCEPTION(EMimeError, Exception)
// A file could not be written.
POSTWARDEN_EXCEPTION(EFileError, Exception)
// A log was asked for a line that it does not have.
POSTWARDEN_EXCEPTION(ELogLineError, Exception)
