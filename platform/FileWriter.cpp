#include "platform/FileWriter.h"

#include "platform/Exceptions.h"

#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Missing, or a regular file that no other name shares: safe to replace by renaming over it.
bool replaceableByRename(const QByteArray& path)
{
    struct stat st
    {
    };
    if (::stat(path.constData(), &st) != 0)
        return true;
    return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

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

void writeInPlace(const QByteArray& path, const QByteArray& bytes)
{
    // Opened without blocking, so that a pipe without a reader fails instead of holding the window.
    const int fd = ::open(path.constData(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENXIO)
            throw EFileError(QStringLiteral("No program reads from this named pipe"));
        throw EFileError(qt_error_string(errno));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    const SigPipeHeld held;
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int code = written < 0 ? errno : EIO;
            ::close(fd);
            throw EFileError(qt_error_string(code));
        }
        next += written;
        left -= written;
    }
    if (::close(fd) != 0 && errno != EINTR)
        throw EFileError(qt_error_string(errno));
}

} // namespace

void FileWriter::replace(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    if (!replaceableByRename(native)) {
        writeInPlace(native, bytes);
        return;
    }
    QSaveFile file(path);
    // Where the folder refuses the temporary file, the existing file is written in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw EFileError(file.errorString());
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw EFileError(file.errorString());
}
