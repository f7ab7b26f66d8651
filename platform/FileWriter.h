#pragma once

#include "platform/Exceptions.h"

#include <QByteArray>
#include <QString>

// A file that could not be written. The message is the reason in the words of the C library (the
// user's language) or, for a named pipe, in English; cause tells the two pipe failures apart, so
// that the window can word them itself.
class EFileWriteError : public EFileError
{
public:
    enum class Cause { System, PipeHasNoReader, PipeNotRead };

    EFileWriteError(QString message, Cause cause, bool mayBeIncomplete);
    QString className() const override { return QStringLiteral("EFileWriteError"); }

    Cause cause() const { return m_cause; }
    // The file was being written in place when it failed: what it holds now may be only a part.
    // False where the file is replaced by renaming: it is then as it was before the call.
    bool mayBeIncomplete() const { return m_mayBeIncomplete; }

private:
    Cause m_cause;
    bool m_mayBeIncomplete;
};

// Writes a whole file: a missing one is created, an existing one emptied and written anew.
class FileWriter
{
public:
    // How long a named pipe's reader may take to read what is written, in all.
    static constexpr int kPipeWaitMs = 2000;

    // A plain file with a single name is replaced atomically: the bytes go to a temporary file beside
    // it, which is synced and renamed over it, so that a crash or a full disk never leaves half of it.
    // A folder that refuses the temporary file (one that the user may not write), a hard link, a named
    // pipe or a device is written in place instead, so that a hard link keeps its other names and a
    // pipe stays a pipe. Every write is checked, so that a full disk or a file-size limit is never
    // lost. A pipe that nothing reads fails at once, and one whose reader does not take the bytes
    // within kPipeWaitMs fails then. Raises EFileWriteError.
    static void replace(const QString& path, const QByteArray& bytes);
};
