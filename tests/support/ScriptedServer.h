#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// A loopback server that plays a script against a line-protocol client (SMTP, POP3). It listens on
// 127.0.0.1, port 0, and runs on a thread of its own, so a client that blocks the GUI thread is still
// answered. One directive a line; blank lines and lines starting with "#" are skipped:
//
//   S: text      send text followed by CR LF
//   C: text      read one line from the client; it must equal text, where a trailing "*" matches
//                any rest of the line
//   raw: text    send text as it stands, no CR LF added; \r \n \t \\ and \xHH are escapes
//   repeat N: text  send text followed by CR LF, N times over
//   message      read the lines of a mail message up to the lone "." and keep them, as received
//   close        close the connection at once
//   last: text   send text followed by CR LF and close the connection, both in one TCP segment, so
//                that the client knows of the close as soon as it has the line
//   silent       say nothing more on this connection: the client is meant to give up waiting
//   accept       wait until the client has gone, then take the next connection
//
// At the end of a connection's part of the script (before "accept", at "silent" and at the end) the
// server waits for the client to close; a line that the client sends then is a failure. The first
// connection is accepted without an "accept" line.
//
//   ScriptedServer server(QStringLiteral(
//       "S: +OK ready\n"
//       "C: USER *\n"
//       "S: +OK\n"
//       "C: QUIT\n"
//       "S: +OK bye\n"));
//   client.connectToHost("127.0.0.1", server.port()); ...
//   QVERIFY2(server.waitForEnd(), qPrintable(server.failure()));
class ScriptedServer
{
public:
    explicit ScriptedServer(const QString& script);
    ~ScriptedServer();

    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    quint16 port() const { return m_port; }

    // Waits until the script has been played to its end and the client has gone; false when that did
    // not happen within the time or anything did not go as scripted (then failure() says what).
    bool waitForEnd(int timeoutMs = 10000);
    QString failure() const;

    // Every line the client sent, in order, the lines of messages included.
    QByteArrayList received() const;
    // The messages read by "message" lines, each line ending in CR LF, still dot-stuffed.
    QByteArrayList messages() const;
    int connections() const;

private:
    struct Step
    {
        enum Kind { Send, Expect, Raw, Last, Message, Close, Silent, Accept } kind;
        QByteArray text;
        int lineNumber;
    };

    void parse(const QString& script);
    void run();
    bool acceptClient();
    bool playStep(const Step& step);
    bool sendAll(const QByteArray& bytes, int lineNumber);
    // 1: a line, 0: the client closed, -1: stopped or out of time
    int readLine(QByteArray& line);
    void waitForClientToGo(int lastLine);
    void closeClient();
    void fail(const QString& text);

    std::vector<Step> m_steps;
    int m_listenFd = -1;
    int m_clientFd = -1;
    quint16 m_port = 0;
    QByteArray m_buffer;

    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    QString m_failure;
    QByteArrayList m_received;
    QByteArrayList m_messages;
    int m_connections = 0;

    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};
