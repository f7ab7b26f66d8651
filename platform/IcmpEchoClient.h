#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// What came back for one echo request. A time to live of 0 means that nothing answered in time.
struct TReplyStatus
{
    quint8 timeToLive = 0;
    QString fromAddress;
    qint32 bytesReceived = 0;
    quint32 roundTripMs = 0;
    QString message; // "Echo" for an echo reply, else the kind of error report
};

// One ICMP echo at a time, blocking on the calling thread. Uses a raw socket, or the kernel's
// unprivileged ping socket where the process may not open a raw one.
class IcmpEchoClient
{
public:
    using ReplyHandler = std::function<void(const TReplyStatus&)>;

    IcmpEchoClient();

    void setHost(const QString& host) { m_host = host; }
    void setReceiveTimeout(int ms) { m_receiveTimeoutMs = ms; }
    void setResolveTimeout(int ms) { m_resolveTimeoutMs = ms; }
    void setOnReply(ReplyHandler handler) { m_onReply = std::move(handler); }
    quint16 sequence() const { return m_sequence; }

    // Resolves the host, sends one request carrying the data and waits at most the receive time-out
    // in all for the first message that answers it; other ICMP traffic is passed over. The reply
    // handler then runs exactly once, also after a time-out, and the sequence number goes up by one.
    // Every failure on the way raises (EResolveError, EIcmpError) and the handler does not run.
    void ping(const QByteArray& data);

private:
    QString m_host;
    int m_receiveTimeoutMs = 2000;
    int m_resolveTimeoutMs = 15000;
    ReplyHandler m_onReply;
    quint16 m_sequence;
};
