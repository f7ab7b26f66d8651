/*
 * Works on raw bytes up to the first line end and decodes only the finished line, so no multi-byte
 * character is split.
 */
#include "MainForm/DataFile.h"

#include "platform/Exceptions.h"

#include <QFile>
#include <QSaveFile>

QString DataFile::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray line;
    char c = 0;
    while (file.getChar(&c)) {
        if (c == '\r' || c == '\n' || c == '\x1a')
            break;
        line.append(c);
    }
    return QString::fromUtf8(line);
}

void DataFile::write(const QString& text, const QString& path)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EFileError(file.errorString());
    file.write(text.toUtf8() + "\r\n");
    // A failed write above shows up here, and the old file then stays.
    if (!file.commit())
        throw EFileError(file.errorString());
}
