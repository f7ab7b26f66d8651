#pragma once

#include <QString>

// "Postwarden.dat": the address box's text from one use of the program to the next, one line of UTF-8
// ended by CR LF, in the current directory.
class DataFile
{
public:
    static QString fileName() { return QStringLiteral("Postwarden.dat"); }

    // The first line, ended by CR, LF or Ctrl-Z; empty when the file is missing or unreadable, and for
    // anything but a plain file (a named pipe, a device), which is never waited for.
    static QString read(const QString& path = fileName());
    // Replaces the file atomically where its folder allows, else writes it in place (FileWriter).
    // Raises EFileWriteError.
    static void write(const QString& text, const QString& path = fileName());
};
