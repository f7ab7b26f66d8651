#pragma once

#include <QFile>
#include <QString>

// Opens a file for reading without ever waiting on it, and only a plain file: a named pipe would hold
// the caller until some program writes to it, and a device need never end.
namespace PlainFile {

enum class Failure { None, Missing, NoPermission, Directory, NotPlain, Unreadable };

// Opens file on path, read-only; on failure file stays closed and the result says why.
Failure openForReading(QFile& file, const QString& path);

} // namespace PlainFile
