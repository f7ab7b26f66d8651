#pragma once

#include "platform/NetLimits.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QString>
#include <QTcpSocket>

#include <functional>

// A blocking client for CR LF line protocols (SMTP, POP3) on the calling thread. Every wait is
// bounded by the limits; running out of one raises ETimeoutError. A reply line that is too long or
// holds control bytes raises EProtocolError. Destroying the client closes the connection as it stands.
class LineClient
{
public:
    // Longest line we accept from a peer, without its CR LF.
    static constexpr qsizetype kMaxLineLength = 64 * 1024;

    // A line of a multi-line reply, or a piece of one.
    struct DataLine
    {
        QByteArray text;
        bool isComplete = true; // false: the line goes on, and the next read gives its next piece
    };

    explicit LineClient(NetLimits limits);
    ~LineClient();

    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    // Resolves the host and connects within connectTimeoutMs.
    void connectToHost(const QString& host, quint16 port);
    // False once the peer has closed: that is only learnt by reading, so this looks without waiting.
    bool isConnected();
    // Drops the connection at once; nothing more is sent.
    void close();

    // Sends the command line followed by CR LF. A line holding CR, LF or NUL is refused, so that no
    // argument can smuggle a second command onto the wire: EProtocolError names the command by what
    // ("the password", "MAIL FROM") and never quotes the line, which may be a credential. Nothing is
    // sent then, and the connection stays as it was. Fails otherwise as writeRaw does.
    void writeCommand(const QByteArray& line, const QString& what);
    // Sends the bytes as they are, all of them within readTimeoutMs. Any failure here, running out of
    // time included, also drops the connection, as a failed read does: the unsent rest would otherwise
    // go out ahead of the next command, and that command would read the reply meant for this one.
    void writeRaw(const QByteArray& data);

    // The next line without its line end, awaited until the deadline; a fresh deadline of
    // readTimeoutMs when none is given. Any failure here also drops the connection: what the peer
    // sends later could no longer be told apart from the reply to the next command.
    QByteArray readLine();
    QByteArray readLine(const QDeadlineTimer& deadline);
    // The next line of a multi-line reply, such as a message's lines: every byte is data, a bare CR or
    // LF and control bytes included, and only CR LF ends the line. A line longer than kMaxLineLength
    // comes in pieces of that length, so that the caller can pass over it and stay in step with the
    // peer. Fails as readLine does.
    DataLine readDataLine(const QDeadlineTimer& deadline);

    QDeadlineTimer replyDeadline() const { return QDeadlineTimer(m_limits.readTimeoutMs); }
    const NetLimits& limits() const { return m_limits; }
    QString peerName() const { return m_peerName; }
    QHostAddress localAddress() const { return m_socket.localAddress(); }

private:
    [[noreturn]] void failOnSocketError(const QString& during);
    bool isOpen() const;
    void fillBuffer();
    bool takeLine(QByteArray& line);
    bool takeDataLine(DataLine& line);
    // Waits until take() has a line, then returns; on any failure the connection is dropped.
    void waitFor(const std::function<bool()>& take, const QDeadlineTimer& deadline);

    NetLimits m_limits;
    QTcpSocket m_socket;
    QByteArray m_buffer;
    QString m_peerName;
};
