/*
 * Sends an echo request to one host and writes the outcome to the full log. The client hands its
 * reply to PingReply through the callback, which must be set before ping is called. The result
 * turns false only when the client throws.
 */
#include "MainForm/TFormMain.h"

#include "platform/Exceptions.h"
#include "platform/IcmpEchoClient.h"

bool TFormMain::PingHost(const QString& host, const QString& description, int port, int timeoutMs)
{
    IcmpEchoClient client;
    client.setOnReply([this](const TReplyStatus& reply) { PingReply(reply); });
    client.setHost(host);
    client.setReceiveTimeout(timeoutMs);
    client.setResolveTimeout(m_settings.Limits.connectTimeoutMs);

    // The port is only printed, since ICMP echo has no ports.
    AddFullLine(QStringLiteral("Ping: ") + host + QLatin1Char('[') + description + QStringLiteral("], port ")
        + QString::number(port) + QStringLiteral(", timeout: ") + QString::number(timeoutMs)
        + QStringLiteral(" ... "));
    bool result = true;
    try {
        client.ping(QByteArrayLiteral("test"));
    } catch (const std::exception& e) {
        AddFullLine(QStringLiteral("    ") + exceptionText(e));
        result = false;
    }
    return result;
}

void TFormMain::PingReply(const TReplyStatus& reply)
{
    // A zero time to live stands for no answer, and the word is added to the line PingHost left
    // open.
    if (reply.timeToLive == 0) {
        AppendFull(QStringLiteral("timeout"));
        return;
    }
    AddFullLine(QStringLiteral("Ping reply: (") + reply.fromAddress + QStringLiteral(") - ")
        + QString::number(reply.bytesReceived) + QStringLiteral("bytes, ")
        + QString::number(reply.roundTripMs) + QStringLiteral("ms, msg:") + reply.message
        + QStringLiteral(", ttl:") + QString::number(reply.timeToLive));
}
