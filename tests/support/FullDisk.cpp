/*
 * Mounts a tiny tmpfs on a temporary folder, writes the given files and then lets a filler file
 * take up the remaining space. Each step that fails leaves its reason in m_error, which is what
 * ok() tests.
 */
#include "FullDisk.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

FullDisk::FullDisk(const QList<std::pair<QString, QByteArray>>& files)
{
    if (::geteuid() != 0) {
        m_error = QStringLiteral("needs root to mount a full file system");
        return;
    }
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot make a folder to mount on");
        return;
    }
    const QByteArray where = QFile::encodeName(m_dir.path());
    if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
        m_error
            = QStringLiteral("cannot mount a tmpfs here: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // Set before the files are written, so that the destructor also unmounts after a failure
    // further down.
    m_mounted = true;
    for (const auto& [name, bytes] : files) {
        QFile file(filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
            m_error = QStringLiteral("cannot write ") + name + QStringLiteral(" before filling the disk");
            return;
        }
    }
    const int fd = ::open(QFile::encodeName(filePath(QStringLiteral("filler"))).constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const QByteArray block(4096, 'f');
    while (fd >= 0 && ::write(fd, block.constData(), size_t(block.size())) > 0) { }
    // Saved before close, which may change errno. ENOSPC is the one expected end of the loop.
    const int code = errno;
    if (fd >= 0)
        ::close(fd);
    if (fd < 0 || code != ENOSPC)
        m_error = QStringLiteral("cannot fill the disk: ") + QString::fromLocal8Bit(std::strerror(code));
}

FullDisk::~FullDisk()
{
    // Runs before m_dir is destroyed, so the mount is detached when the folder is removed.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}
