#include "MainForm/DataFile.h"

#include "platform/FileWriter.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

QString DataFile::read(const QString& path)
{
    // Without blocking, and only a plain file: a named pipe would hold the start until some program
    // writes to it, and a device need never end.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st;
    QByteArray line;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            const char* end = chunk + got;
            const char* stop = std::find_if(static_cast<const char*>(chunk), end,
                [](char c) { return c == '\r' || c == '\n' || c == '\x1a'; });
            line.append(chunk, stop - chunk);
            if (stop != end)
                break;
        }
    }
    ::close(fd);
    return QString::fromUtf8(line);
}

void DataFile::write(const QString& text, const QString& path)
{
    FileWriter::replace(path, text.toUtf8() + "\r\n");
}
