#include "platform/PlainFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PlainFile::Failure PlainFile::openForReading(QFile& file, const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
            return Failure::Missing;
        case EACCES:
        case EPERM:
            return Failure::NoPermission;
        default:
            return Failure::Unreadable;
        }
    }
    struct stat st = {};
    Failure failure = Failure::None;
    if (::fstat(fd, &st) != 0)
        failure = Failure::Unreadable;
    else if (S_ISDIR(st.st_mode))
        failure = Failure::Directory;
    else if (!S_ISREG(st.st_mode))
        failure = Failure::NotPlain;
    else if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        failure = Failure::Unreadable;
    if (failure != Failure::None)
        ::close(fd);
    return failure;
}
