#pragma once

#include <QString>

// Opens a TCP connection and nothing more: no byte is written or read. The connection closes when
// the connector is destroyed or closed.
class TcpConnector
{
public:
    explicit TcpConnector(int connectTimeoutMs);
    ~TcpConnector();

    TcpConnector(const TcpConnector&) = delete;
    TcpConnector& operator=(const TcpConnector&) = delete;

    // Resolves the host, then connects; each within the bound.
    // Raises EResolveError, ESocketError (refused, unreachable...) or ETimeoutError.
    void connectTo(const QString& host, int port);
    bool isOpen() const { return m_fd >= 0; }
    void close();

private:
    int m_connectTimeoutMs;
    int m_fd = -1;
};
