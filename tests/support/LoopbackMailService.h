#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

// A small mail service on loopback for whole-run tests: an SMTP port that keeps what it receives, a
// POP3 port that serves it back (only from a chosen connection on, so that a test can make the first
// search attempts miss), a report port that answers HTTP POSTs, and a bare TCP port for the connect
// check. It runs on its own thread, because the program's clients block the GUI thread.
//
//   LoopbackMailService::Options o;
//   o.findFromPop3Connection = 3; // the third search attempt finds the message
//   LoopbackMailService service(o);
//   settings.SmtpPort = service.smtpPort(); ...
class LoopbackMailService
{
public:
    struct Options
    {
        int findFromPop3Connection = 1;
        bool refuseRecipient = false;
        int httpStatus = 200;
        QByteArray httpResult = "Report přijat";
    };

    LoopbackMailService();
    explicit LoopbackMailService(Options options);
    ~LoopbackMailService();

    quint16 smtpPort() const { return m_ports[Smtp]; }
    quint16 pop3Port() const { return m_ports[Pop3]; }
    quint16 httpPort() const { return m_ports[Http]; }
    quint16 tcpPort() const { return m_ports[Tcp]; }
    QString reportUrl() const;

    QList<QByteArray> messages() const; // still in the mailbox
    QList<QByteArray> received() const; // every message accepted over SMTP
    QList<QByteArray> reportBodies() const; // as posted
    QList<qint64> pop3ConnectTimes() const; // steady-clock milliseconds
    int tcpConnections() const { return m_tcpConnections; }

private:
    enum Port { Smtp, Pop3, Http, Tcp, PortCount };

    void serve();
    void smtpSession(int fd);
    void pop3Session(int fd);
    void httpSession(int fd);

    Options m_options;
    int m_listeners[PortCount] {};
    quint16 m_ports[PortCount] {};
    int m_stopPipe[2] { -1, -1 };
    std::thread m_thread;

    mutable std::mutex m_mutex;
    QList<QByteArray> m_messages;
    QList<QByteArray> m_received;
    QList<QByteArray> m_reports;
    QList<qint64> m_pop3Times;
    std::atomic<int> m_tcpConnections { 0 };
};
