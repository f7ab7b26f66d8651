#pragma once

#include "platform/LineClient.h"
#include "platform/Pop3Reply.h"
#include "platform/ServerText.h"

#include <QByteArrayList>
#include <QString>

// A blocking POP3 client (RFC 1939) without TLS: one method per command, each of which raises unless
// the server answers "+OK". Destroying the client closes the connection without QUIT, so the server
// removes nothing that DELE marked.
class Pop3Client
{
public:
    // The most we keep of one multi-line reply; a longer one fails for its message alone.
    static constexpr qsizetype kMaxMultiLineBytes = 4 * 1024 * 1024;
    // A multi-line reply that goes on beyond this is taken for one that never ends.
    static constexpr qsizetype kMaxDrainBytes = 16 * kMaxMultiLineBytes;

    explicit Pop3Client(NetLimits limits);

    // Opens the connection and reads the greeting, which must be "+OK".
    void connectToHost(const QString& host, quint16 port);
    bool isConnected() { return m_line.isConnected(); }

    void user(const QString& userName);
    // No error text of this client ever carries the password, in the clear or in Base64.
    void pass(const QString& password);
    // STAT: the number of messages.
    int stat();
    // TOP n lines: the header of message n and that many body lines, each line ending in CR LF,
    // byte-stuffing undone. Whatever bytes the lines hold, they are read up to the reply's end; a
    // line longer than LineClient::kMaxLineLength or a reply longer than kMaxMultiLineBytes raises
    // EProtocolError after that end, with the connection still in step for the next command.
    QByteArray top(int message, int bodyLines);
    void dele(int message);
    // QUIT while the connection is open; then the connection is closed in any case, whatever the
    // answer was.
    void quit();

private:
    Pop3Reply command(const QByteArray& line, const QString& what);
    Pop3Reply readStatus(const QString& what);

    LineClient m_line;
    ServerText m_serverText;
};
