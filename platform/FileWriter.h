#pragma once

#include <QByteArray>
#include <QString>

// Writes a whole file: a missing one is created, an existing one emptied and written anew.
class FileWriter
{
public:
    // A plain file with a single name is replaced atomically where its folder lets us create the
    // temporary file beside it, so that a crash or a full disk never leaves half of it. Otherwise the
    // existing file is written in place: in a folder that the user may not write, and for what is not
    // a plain single-link file, so that a hard link keeps its other names and a named pipe stays a
    // pipe. A pipe that nothing reads fails at once instead of blocking.
    // Raises EFileError with the reason, in the words that Qt gives the user.
    static void replace(const QString& path, const QByteArray& bytes);
};
