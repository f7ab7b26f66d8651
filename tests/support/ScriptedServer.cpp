/*
 * Plays a parsed script of steps against one client at a time, on a thread that the constructor
 * starts and the destructor joins. The constructor turns the text into steps first; the thread
 * then walks through them in order, sending, reading lines and changing connections until a step
 * fails, the stop flag is set or the steps run out. Results go back to the test's thread through
 * fields under one mutex, and a condition variable announces the end.
 */
#include "ScriptedServer.h"
#include "LoopbackListener.h"

#include <QRegularExpression>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

// How long the server waits for a client that should act; well above any limit a test sets.
constexpr auto kPatience = std::chrono::seconds(20);
// The longest single poll, and so about how long a polling loop takes to notice m_stop or its
// deadline.
constexpr int kSliceMs = 20;

QByteArray unescape(const QByteArray& text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 't')
            out += '\t';
        else if (c == 'x' && i + 2 < text.size()) {
            // For \x41, i stands on the x, mid() gives "41" and the byte is 65, "A". Adding 2 puts
            // i on the last digit, which the loop's own ++i then passes.
            out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

bool matches(const QByteArray& expected, const QByteArray& line)
{
    // "USER *" is cut to "USER ", blank included, so "USER joe" matches and a bare "USER" does
    // not.
    if (expected.endsWith('*'))
        return line.startsWith(expected.chopped(1));
    return line == expected;
}

} // namespace

ScriptedServer::ScriptedServer(const QString& script)
{
    parse(script);

    // The steps and the listening socket have to be ready before the thread starts, because run()
    // reads both without the lock.
    m_listenFd = listenOnLoopback(&m_port, 8);
    m_thread = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer()
{
    // The thread uses both descriptors, so it is told to stop and joined before they are closed
    // here.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    closeClient();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

bool ScriptedServer::waitForEnd(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // The wait releases the mutex, and m_finished is set under the same mutex, so an end reached
    // before or during this call is not missed.
    if (!m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; })) {
        // An earlier failure says more than the timeout does, so it is kept. A recorded timeout
        // also makes later calls return false.
        if (m_failure.isEmpty())
            m_failure = QStringLiteral("the script was not played to its end within %1 ms").arg(timeoutMs);
        return false;
    }
    return m_failure.isEmpty();
}

QString ScriptedServer::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

QByteArrayList ScriptedServer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

QByteArrayList ScriptedServer::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

int ScriptedServer::connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

void ScriptedServer::parse(const QString& script)
{
    // The match includes the colon: for "repeat 3: x" its length is 9, and the text starts right
    // behind it.
    static const QRegularExpression repeatDirective(QStringLiteral("^repeat (\\d+):"));
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Counted from 1 over all lines, skipped ones included, so that failure messages point
        // into the script as written.
        const int number = i + 1;
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Takes off one blank at most: "S:  x" sends " x" with its blank, and "S:" alone sends an
        // empty line.
        auto textAfter = [&line](qsizetype prefix) {
            QString text = line.mid(prefix);
            if (text.startsWith(QLatin1Char(' ')))
                text.remove(0, 1);
            return text.toUtf8();
        };
        if (line.startsWith(QLatin1String("S:")))
            m_steps.push_back({ Step::Send, textAfter(2), number });
        else if (line.startsWith(QLatin1String("C:")))
            m_steps.push_back({ Step::Expect, textAfter(2), number });
        else if (line.startsWith(QLatin1String("last:")))
            m_steps.push_back({ Step::Last, textAfter(5), number });
        else if (line.startsWith(QLatin1String("raw:")))
            m_steps.push_back({ Step::Raw, unescape(textAfter(4)), number });
        else if (const auto repeat = repeatDirective.match(line); repeat.hasMatch()) {
            // The steps share one copy of the text.
            const QByteArray text = textAfter(repeat.capturedLength());
            // A count of 0, or one too large for an int, which toInt() turns into 0, adds no step.
            for (int n = repeat.captured(1).toInt(); n > 0; --n)
                m_steps.push_back({ Step::Send, text, number });
        } else if (line.trimmed() == QLatin1String("message"))
            m_steps.push_back({ Step::Message, {}, number });
        else if (line.trimmed() == QLatin1String("close"))
            m_steps.push_back({ Step::Close, {}, number });
        else if (line.trimmed() == QLatin1String("silent"))
            m_steps.push_back({ Step::Silent, {}, number });
        else if (line.trimmed() == QLatin1String("accept"))
            m_steps.push_back({ Step::Accept, {}, number });
        else
            fail(QStringLiteral("script line %1 is no directive: %2").arg(number).arg(line));
    }
}

void ScriptedServer::run()
{
    // Kept outside the loop so that the final wait can name the last step played.
    int lastLine = 0;
    bool connected = acceptClient();
    for (const Step& step : m_steps) {
        if (m_stop)
            break;
        lastLine = step.lineNumber;
        if (step.kind == Step::Accept) {
            // After "close", "silent" or "last" the connection is already gone, and there is
            // nobody to wait for.
            if (connected)
                waitForClientToGo(lastLine);
            connected = acceptClient();
            if (!connected)
                break;
            continue;
        }
        if (!connected) {
            fail(QStringLiteral("script line %1: the connection is already closed").arg(lastLine));
            break;
        }
        if (step.kind == Step::Close || step.kind == Step::Silent || step.kind == Step::Last) {
            if (step.kind == Step::Silent)
                waitForClientToGo(lastLine);
            if (step.kind == Step::Last) {
                // Corked, the line and the FIN leave together.
                int on = 1;
                ::setsockopt(m_clientFd, IPPROTO_TCP, TCP_CORK, &on, sizeof(on));
                sendAll(step.text + "\r\n", lastLine);
                ::shutdown(m_clientFd, SHUT_WR);
                // Taking the cork out sends what was held back. It has to follow the shutdown, or
                // the line could leave without the FIN.
                on = 0;
                ::setsockopt(m_clientFd, IPPROTO_TCP, TCP_CORK, &on, sizeof(on));
                // Only the sending side is shut down so far, so the client's own close, or a line
                // it should not send, can still be read.
                waitForClientToGo(lastLine);
            }
            closeClient();
            connected = false;
            continue;
        }
        if (!playStep(step))
            break;
    }
    // After a failure the client is not waited for but cut off at once. failure() takes the mutex,
    // so it must not be held here.
    if (connected && failure().isEmpty())
        waitForClientToGo(lastLine);
    closeClient();

    // Set last, after the client's socket is closed, so a test woken by it sees the final state of
    // every result.
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_done.notify_all();
}

bool ScriptedServer::acceptClient()
{
    closeClient();
    // Bytes left over from the previous connection must not be read as the first lines of this
    // one.
    m_buffer.clear();
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!m_stop && std::chrono::steady_clock::now() < deadline) {
        pollfd poller { m_listenFd, POLLIN, 0 };
        if (::poll(&poller, 1, kSliceMs) > 0) {
            // When accept4() fails, the loop polls again until the deadline.
            m_clientFd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (m_clientFd >= 0) {
                std::lock_guard lock(m_mutex);
                ++m_connections;
                return true;
            }
        }
    }
    fail(QStringLiteral("no client connected"));
    return false;
}

bool ScriptedServer::playStep(const Step& step)
{
    switch (step.kind) {
    case Step::Send:
        return sendAll(step.text + "\r\n", step.lineNumber);
    case Step::Raw:
        return sendAll(step.text, step.lineNumber);
    case Step::Expect: {
        QByteArray line;
        const int got = readLine(line);
        if (got == 1 && matches(step.text, line))
            return true;
        if (got == 1)
            fail(QStringLiteral("script line %1: expected \"%2\", the client sent \"%3\"")
                     .arg(step.lineNumber)
                     .arg(QString::fromUtf8(step.text), QString::fromUtf8(line)));
        else
            fail(
                QStringLiteral("script line %1: expected \"%2\", the client %3")
                    .arg(step.lineNumber)
                    .arg(QString::fromUtf8(step.text),
                        got == 0 ? QStringLiteral("closed the connection") : QStringLiteral("sent nothing")));
        return false;
    }
    // Each line gets CR LF back, since readLine() strips the line end. The lone "." is not stored,
    // and leading dots stay doubled.
    case Step::Message: {
        QByteArray message;
        for (;;) {
            QByteArray line;
            if (readLine(line) != 1) {
                fail(QStringLiteral("script line %1: the message did not end with \".\"")
                         .arg(step.lineNumber));
                return false;
            }
            if (line == ".")
                break;
            message += line + "\r\n";
        }
        // Locked only now, because readLine() and fail() take the same mutex, which is not
        // recursive.
        std::lock_guard lock(m_mutex);
        m_messages << message;
        return true;
    }
    // run() deals with these kinds itself and does not pass them on.
    case Step::Last:
    case Step::Close:
    case Step::Silent:
    case Step::Accept:
        break;
    }
    return false;
}

bool ScriptedServer::sendAll(const QByteArray& bytes, int lineNumber)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished
        // client into an error return instead of a SIGPIPE that would end the test program.
        const ssize_t n
            = ::send(m_clientFd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            fail(QStringLiteral("script line %1: the client has gone before the server could send")
                     .arg(lineNumber));
            return false;
        }
        sent += n;
    }
    return true;
}

int ScriptedServer::readLine(QByteArray& line)
{
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        // The buffer is searched before the socket is polled: if "A\r\nB\r\n" arrives in one
        // piece, the first call returns "A" and the next returns "B" without touching the socket.
        const qsizetype end = m_buffer.indexOf('\n');
        if (end >= 0) {
            line = m_buffer.left(end);
            if (line.endsWith('\r'))
                line.chop(1);
            m_buffer.remove(0, end + 1);
            std::lock_guard lock(m_mutex);
            m_received << line;
            return 1;
        }
        // The deadline counts for one call, so each line has the full patience to arrive.
        if (m_stop || std::chrono::steady_clock::now() >= deadline)
            return -1;
        pollfd poller { m_clientFd, POLLIN, 0 };
        if (::poll(&poller, 1, kSliceMs) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::recv(m_clientFd, chunk, sizeof(chunk), 0);
        // An orderly close and a receive error both count as the client having gone.
        if (n <= 0)
            return 0;
        m_buffer.append(chunk, n);
    }
}

void ScriptedServer::waitForClientToGo(int lastLine)
{
    for (;;) {
        QByteArray line;
        const int got = readLine(line);
        if (got == 0)
            return;
        if (got == -1) {
            fail(QStringLiteral("after script line %1: the client did not close the connection")
                     .arg(lastLine));
            return;
        }
        // Reading goes on after an unexpected line until the client closes; fail() keeps only the
        // first such line.
        fail(QStringLiteral("after script line %1: the client sent \"%2\"")
                 .arg(lastLine)
                 .arg(QString::fromUtf8(line)));
    }
}

void ScriptedServer::closeClient()
{
    if (m_clientFd >= 0) {
        ::close(m_clientFd);
        // Marks the descriptor as closed, so that repeated calls from run(), acceptClient() and
        // the destructor do not close a number that may belong to another file by then.
        m_clientFd = -1;
    }
}

void ScriptedServer::fail(const QString& text)
{
    // Takes the mutex, so callers must not hold it. The first failure stays, as later ones often
    // only follow from it.
    std::lock_guard lock(m_mutex);
    if (m_failure.isEmpty())
        m_failure = text;
}
