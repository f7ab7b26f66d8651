#include "platform/FileWriter.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

EFileWriteError::EFileWriteError(QString message, Cause cause, bool mayBeIncomplete)
    : EFileError(std::move(message))
    , m_cause(cause)
    , m_mayBeIncomplete(mayBeIncomplete)
{
}

namespace {

using Cause = EFileWriteError::Cause;

[[noreturn]] void fail(int code, bool mayBeIncomplete)
{
    throw EFileWriteError(qt_error_string(code), Cause::System, mayBeIncomplete);
}

class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    // Closes it and gives the error number of the close, or 0. A delayed write error can come here.
    int close()
    {
        const int result = ::close(std::exchange(m_fd, -1));
        return result != 0 && errno != EINTR ? errno : 0;
    }

private:
    int m_fd;
};

// A reader of a pipe that goes away gives EPIPE here instead of ending the program with SIGPIPE.
class SigPipeHeld
{
public:
    SigPipeHeld()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
    }
    ~SigPipeHeld()
    {
        if (!m_wasPending) {
            const timespec now {};
            while (sigtimedwait(&m_pipe, nullptr, &now) == SIGPIPE) { }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigPipeHeld(const SigPipeHeld&) = delete;
    SigPipeHeld& operator=(const SigPipeHeld&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_wasPending = false;
};

// Every byte, or the failure: a short write is followed by the write that gives its reason. The
// descriptor is non-blocking, so a pipe is waited for here, within its bound.
void writeAll(int fd, QByteArrayView bytes, bool inPlace)
{
    const QDeadlineTimer deadline(FileWriter::kPipeWaitMs);
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (written > 0) {
            bytes = bytes.sliced(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN) {
            pollfd ready { fd, POLLOUT, 0 };
            const int result = ::poll(&ready, 1, int(deadline.remainingTime()));
            if (result == 0)
                throw EFileWriteError(
                    QStringLiteral("The program that reads from this named pipe did not take what was "
                                   "written within %1 ms")
                        .arg(FileWriter::kPipeWaitMs),
                    Cause::PipeNotRead, inPlace);
            if (result < 0 && errno != EINTR)
                fail(errno, inPlace);
            continue;
        }
        fail(written < 0 ? errno : EIO, inPlace);
    }
}

void finish(Descriptor& fd, bool regular, bool inPlace)
{
    // Space that the file system only reserved at the write is claimed here at the latest.
    if (regular && ::fsync(fd.get()) != 0)
        fail(errno, inPlace);
    if (const int code = fd.close())
        fail(code, inPlace);
}

void writeInPlace(const QByteArray& path, const QByteArray& bytes)
{
    // Opened without blocking, so that a pipe without a reader fails instead of holding the window.
    Descriptor fd(::open(path.constData(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        struct stat st = {};
        if (errno == ENXIO && ::stat(path.constData(), &st) == 0 && S_ISFIFO(st.st_mode))
            throw EFileWriteError(
                QStringLiteral("No program reads from this named pipe"), Cause::PipeHasNoReader, false);
        fail(errno, false);
    }
    struct stat st = {};
    const bool regular = ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode);
    const SigPipeHeld held;
    writeAll(fd.get(), bytes, true);
    finish(fd, regular, true);
}

// A new name beside path, created for writing; -1 with errno set when the folder refuses it.
int createBeside(const QByteArray& path, QByteArray& temporary)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = path + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// false: the folder refuses a new name, and the existing file is to be written in place.
bool replaceByRename(const QByteArray& path, const QByteArray& bytes, const struct stat* existing)
{
    QByteArray temporary;
    Descriptor fd(createBeside(path, temporary));
    if (fd.get() < 0) {
        if (existing && (errno == EACCES || errno == EPERM))
            return false;
        fail(errno, false);
    }
    try {
        // The new file keeps the old one's permissions; a new one gets those of the umask.
        if (existing && ::fchmod(fd.get(), existing->st_mode & 07777) != 0)
            fail(errno, false);
        writeAll(fd.get(), bytes, false);
        finish(fd, true, false);
        if (::rename(temporary.constData(), path.constData()) != 0)
            fail(errno, false);
    } catch (...) {
        ::unlink(temporary.constData());
        throw;
    }
    return true;
}

} // namespace

void FileWriter::replace(const QString& path, const QByteArray& bytes)
{
    // A symbolic link stays a link: its target is written.
    const QString target
        = QFileInfo(path).isSymLink() && QFileInfo::exists(path) ? QFileInfo(path).canonicalFilePath() : path;
    const QByteArray native = QFile::encodeName(target);
    struct stat st = {};
    const bool exists = ::stat(native.constData(), &st) == 0;
    // Only a plain file that no other name shares can be replaced by renaming over it.
    if (exists && (!S_ISREG(st.st_mode) || st.st_nlink != 1)) {
        writeInPlace(native, bytes);
        return;
    }
    if (!replaceByRename(native, bytes, exists ? &st : nullptr))
        writeInPlace(native, bytes);
}
