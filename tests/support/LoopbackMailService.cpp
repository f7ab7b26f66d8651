/*
 * One thread polls the loopback listeners and a stop pipe, and plays an accepted connection to its
 * end before it takes the next. Mail that arrives over SMTP goes into a shared mailbox, which
 * later POP3 sessions copy, show and delete from; HTTP bodies are kept apart. A mutex guards these
 * lists because the test reads them from another thread, and the getters return copies.
 * Destruction wakes the poll through the pipe, joins the thread and then closes the listeners and
 * the pipe.
 */
#include "LoopbackMailService.h"
#include "LoopbackListener.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <stdexcept>

namespace {

// The limit is for one wait for more bytes, not for a whole session; each chunk received starts it
// anew.
constexpr int kSessionTimeoutMs = 5000;

// Line reading with a bound, so that a test never hangs on a client that went quiet.
class Connection
{
public:
    explicit Connection(int fd)
        : m_fd(fd)
    {
    }
    // The connection owns the descriptor, so every return from a session closes it.
    ~Connection() { ::close(m_fd); }

    // Takes one line, without its CR LF, from the buffer and leaves the rest for the next read.
    // With "DATA\r\nSubj" buffered, the end is 4, the line is "DATA" and removing 6 bytes leaves
    // "Subj".
    bool readLine(QByteArray& line)
    {
        for (;;) {
            const qsizetype end = m_buffer.indexOf("\r\n");
            if (end >= 0) {
                line = m_buffer.left(end);
                m_buffer.remove(0, end + 2);
                return true;
            }
            if (!fill())
                return false;
        }
    }

    // Counts what is already buffered, since the start of a body often arrives together with the
    // headers.
    bool readBytes(QByteArray& out, qsizetype count)
    {
        while (m_buffer.size() < count) {
            if (!fill())
                return false;
        }
        out = m_buffer.left(count);
        m_buffer.remove(0, count);
        return true;
    }

    void send(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            // send() may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a
            // vanished client into an error return; otherwise SIGPIPE could end the test process.
            const ssize_t n
                = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += n;
        }
    }

private:
    bool fill()
    {
        pollfd p { m_fd, POLLIN, 0 };
        // A timeout (0) and an error (-1) both end the read; below, recv() returning 0 means that
        // the client closed its side.
        if (::poll(&p, 1, kSessionTimeoutMs) <= 0)
            return false;
        char chunk[4096];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        m_buffer.append(chunk, n);
        return true;
    }

    int m_fd;
    QByteArray m_buffer;
};

// Keeps the CR LF of the last header but not the blank line: "A: 1\r\n\r\nbody" has its end at 4,
// so left(6) gives "A: 1\r\n". A message without a blank line counts as headers throughout.
QByteArray headerBlock(const QByteArray& message)
{
    const qsizetype end = message.indexOf("\r\n\r\n");
    return end < 0 ? message : message.left(end + 2);
}

} // namespace

LoopbackMailService::LoopbackMailService()
    : LoopbackMailService(Options())
{
}

LoopbackMailService::LoopbackMailService(Options options)
    : m_options(std::move(options))
{
    // The sockets listen before the thread starts, so the ports are valid when the constructor
    // returns and an early client waits in the backlog.
    for (int i = 0; i < PortCount; ++i)
        m_listeners[i] = listenOnLoopback(&m_ports[i]);
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    m_thread = std::thread([this] { serve(); });
}

LoopbackMailService::~LoopbackMailService()
{
    // One byte makes the read end of the pipe readable and so ends the poll without timeout. A
    // session in progress is played out first, and the join waits for it.
    const char stop = 'x';
    (void)!::write(m_stopPipe[1], &stop, 1);
    m_thread.join();
    for (int fd : m_listeners)
        ::close(fd);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
}

QString LoopbackMailService::reportUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/Tessaroll/Postwarden/ReportService.aspx").arg(httpPort());
}

QList<QByteArray> LoopbackMailService::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

QList<QByteArray> LoopbackMailService::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

QList<QByteArray> LoopbackMailService::reportBodies() const
{
    std::lock_guard lock(m_mutex);
    return m_reports;
}

QList<qint64> LoopbackMailService::pop3ConnectTimes() const
{
    std::lock_guard lock(m_mutex);
    return m_pop3Times;
}

void LoopbackMailService::serve()
{
    // The program's clients run one after the other, so one session at a time is enough.
    for (;;) {
        pollfd fds[PortCount + 1];
        for (int i = 0; i < PortCount; ++i)
            fds[i] = { m_listeners[i], POLLIN, 0 };
        fds[PortCount] = { m_stopPipe[0], POLLIN, 0 };
        if (::poll(fds, PortCount + 1, -1) < 0)
            continue;
        // Looked at before the listeners, so a stop request wins over clients that are waiting at
        // the same time.
        if (fds[PortCount].revents)
            return;
        for (int i = 0; i < PortCount; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const int fd = ::accept4(m_listeners[i], nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // The session functions take over the descriptor; the bare TCP port has no session, so
            // its connection is counted and closed right here.
            switch (Port(i)) {
            case Smtp:
                smtpSession(fd);
                break;
            case Pop3:
                pop3Session(fd);
                break;
            case Http:
                httpSession(fd);
                break;
            case Tcp:
                ++m_tcpConnections;
                ::close(fd);
                break;
            case PortCount:
                break;
            }
        }
    }
}

void LoopbackMailService::smtpSession(int fd)
{
    Connection c(fd);
    c.send("220 loopback ESMTP\r\n");
    QByteArray line;
    while (c.readLine(line)) {
        const QByteArray verb = line.left(4).toUpper();
        if (verb == "EHLO" || verb == "HELO") {
            c.send("250 loopback\r\n");
        } else if (verb == "MAIL") {
            c.send("250 OK\r\n");
        } else if (verb == "RCPT") {
            c.send(m_options.refuseRecipient ? "550 No such user\r\n" : "250 OK\r\n");
        } else if (verb == "DATA") {
            c.send("354 Go ahead\r\n");
            QByteArray message;
            // A lone "." ends the message. The client doubles a dot at the start of a line, so one
            // is taken off again: "..x" is stored as ".x".
            while (c.readLine(line) && line != ".")
                message += (line.startsWith("..") ? line.mid(1) : line) + "\r\n";
            {
                // Stored before the 250 goes out, so a client that has seen the reply can already
                // find the message. Deleting over POP3 shortens m_messages but not m_received.
                std::lock_guard lock(m_mutex);
                m_messages.append(message);
                m_received.append(message);
            }
            c.send("250 Queued\r\n");
        } else if (verb == "QUIT") {
            c.send("221 Bye\r\n");
            return;
        } else {
            c.send("502 Not here\r\n");
        }
    }
}

void LoopbackMailService::pop3Session(int fd)
{
    Connection c(fd);
    // A copy for this session: message numbers stay fixed while it lasts, whatever DELE marks.
    QList<QByteArray> box;
    {
        std::lock_guard lock(m_mutex);
        // This connection is counted before the comparison. With findFromPop3Connection = 3, sizes
        // 1 and 2 give the other message and size 3 gives the real mailbox.
        m_pop3Times.append(QDeadlineTimer::current().deadline());
        // Until the chosen connection, the test message is not there yet; another one is.
        if (m_pop3Times.size() >= m_options.findFromPop3Connection)
            box = m_messages;
        else
            box = { QByteArray("Subject: Something else\r\nFrom: a@b.cz\r\n\r\nbody\r\n") };
    }
    const bool served = m_pop3Times.size() >= m_options.findFromPop3Connection;
    std::set<int> deleted;

    c.send("+OK loopback POP3\r\n");
    QByteArray line;
    while (c.readLine(line)) {
        const QList<QByteArray> words = line.split(' ');
        const QByteArray verb = words.value(0).toUpper();
        if (verb == "USER" || verb == "PASS") {
            c.send("+OK\r\n");
        } else if (verb == "STAT") {
            // The count is real, the size a fixed figure.
            c.send("+OK " + QByteArray::number(box.size()) + " 1000\r\n");
        } else if (verb == "TOP" && words.size() == 3) {
            // POP3 numbers messages from 1, hence the range check and the n - 1 below. The line
            // count in the third word is not used; the reply holds headers alone.
            const int n = words.at(1).toInt();
            if (n < 1 || n > box.size()) {
                c.send("-ERR no such message\r\n");
                continue;
            }
            QByteArray reply = "+OK\r\n";
            // Splitting at LF leaves a CR on the lines and an empty piece after the last one; the
            // CR is cut off and the empty piece skipped. A leading dot is doubled so that the
            // client does not take it for the end of the reply.
            for (const QByteArray& h : headerBlock(box.at(n - 1)).split('\n')) {
                const QByteArray l = h.endsWith('\r') ? h.chopped(1) : h;
                if (!l.isEmpty())
                    reply += (l.startsWith('.') ? "." + l : l) + "\r\n";
            }
            c.send(reply + ".\r\n");
        } else if (verb == "DELE") {
            // DELE just marks; the removal waits for QUIT, so a session that breaks off deletes
            // nothing.
            deleted.insert(words.value(1).toInt());
            c.send("+OK\r\n");
        } else if (verb == "QUIT") {
            // In a session that showed the other message, the marked numbers do not refer to the
            // real mailbox, which must stay untouched.
            if (served) {
                std::lock_guard lock(m_mutex);
                // From the highest number down, so that a removal does not shift those still to
                // come: for 1 and 3, index 2 goes first, then index 0.
                for (auto it = deleted.rbegin(); it != deleted.rend(); ++it)
                    if (*it >= 1 && *it <= m_messages.size())
                        m_messages.removeAt(*it - 1);
            }
            c.send("+OK bye\r\n");
            return;
        } else {
            c.send("-ERR unknown\r\n");
        }
    }
}

void LoopbackMailService::httpSession(int fd)
{
    Connection c(fd);
    QByteArray line;
    qsizetype length = 0;
    if (!c.readLine(line))
        return;
    while (c.readLine(line) && !line.isEmpty()) {
        // The header name with its colon is 15 characters long, which is where the value starts.
        // Without this header the length stays 0 and an empty body is recorded.
        if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
    }
    QByteArray body;
    if (!c.readBytes(body, length))
        return;
    {
        std::lock_guard lock(m_mutex);
        m_reports.append(body);
    }
    const QByteArray answer = "<?xml version=\"1.0\" encoding=\"utf-8\"?><XmlResponse><Data Result=\""
        + m_options.httpResult + "\"/></XmlResponse>";
    c.send("HTTP/1.1 " + QByteArray::number(m_options.httpStatus) + " Status\r\nContent-Type: text/xml\r\n"
        + "Content-Length: " + QByteArray::number(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
}
