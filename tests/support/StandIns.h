#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// Real local servers for a test: Dovecot (POP3) with the test mailbox, an SMTP server that delivers into
// the Maildir Dovecot serves, and the report service, all on 127.0.0.1 in a directory of the test
// (tools/standins.py). The destructor stops them all.
//
//   QTemporaryDir dir;
//   StandIns standIns;
//   StandIns::Options options;
//   options.user = s.TestUserName;
//   options.password = kTestPassword;
//   REQUIRE_STANDINS(standIns, standIns.start(dir.path(), options));
//   s.SmtpPort = standIns.smtpPort;
//   s.Pop3Port = standIns.pop3Port;
//   s.ReportServiceUrl = standIns.reportUrl();
class StandIns
{
public:
    struct Options
    {
        QString user;
        QString password; // reaches the script through its environment only
        bool smtpAuthLogin = true; // false: the SMTP server offers no AUTH at all
        bool smtpRefuseUnauthenticated = false; // 530 to MAIL FROM / RCPT TO before a log-in
        int reportStatus = 200;
        // Messages put into the mailbox as they stand, in this order, in front of any that SMTP delivers.
        QList<QByteArray> seedMessages;
    };

    // One request as the report service received it, and its three decoded Base64 texts
    // (empty when the request could not be decoded).
    struct Report
    {
        QByteArray body;
        QByteArray mail;
        QByteArray simpleLog;
        QByteArray fullLog;
    };

    StandIns() = default;
    ~StandIns();
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

    // Starts the servers and waits, within timeoutMs, until they all listen.
    bool start(const QString& dir, const Options& options, int timeoutMs = 30000);
    // Stops them and waits until no process of theirs is left; the destructor calls it.
    void stop();

    // Why start() failed, with what the script wrote to stderr.
    QString errorString() const { return m_error; }
    // start() failed because Python, python3-aiosmtpd or Dovecot is not installed.
    bool toolsMissing() const { return m_toolsMissing; }

    quint16 smtpPort = 0;
    quint16 pop3Port = 0;
    quint16 httpPort = 0;

    QString dir() const { return m_dir; }
    QString maildir() const;
    // Messages in the mailbox, read or not, and their bytes as delivered, oldest first.
    int messageCount() const;
    QList<QByteArray> messages() const;

    QString reportUrl() const;
    // The raw bodies the report service received, in order.
    QStringList reportBodies() const;
    QList<Report> reports() const;

private:
    bool fail(const QString& why);
    QStringList messageFiles() const;
    QStringList reportStems() const;

    QProcess m_process;
    QString m_dir;
    QString m_error;
    bool m_toolsMissing = false;
};

// In a test function: skips where Dovecot or python3-aiosmtpd is not installed, and fails on any other
// failure to start, the stand-ins' own reason given either way.
#define REQUIRE_STANDINS(standIns, started)                                                                  \
    do {                                                                                                     \
        if (!(started)) {                                                                                    \
            if ((standIns).toolsMissing())                                                                   \
                QSKIP(qPrintable((standIns).errorString()));                                                 \
            QFAIL(qPrintable((standIns).errorString()));                                                     \
        }                                                                                                    \
    } while (false)
