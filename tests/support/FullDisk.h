#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <utility>

// A small tmpfs on a folder of its own, filled to the last block once the given files are in it, for
// writes that must fail with ENOSPC as they do on a full disk. Needs root and a kernel that lets us
// mount; when either is missing, ok() is false and error() says why, so that the test can skip:
//
//   FullDisk disk({ { "report.xml", oldReport } });
//   if (!disk.ok())
//       QSKIP(qPrintable(disk.error()));
//   ...write disk.filePath("report.xml") and expect the failure...
//
// The destructor unmounts it, also while a process still has its current folder there.
class FullDisk
{
public:
    explicit FullDisk(const QList<std::pair<QString, QByteArray>>& files = {});
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_error;
};
