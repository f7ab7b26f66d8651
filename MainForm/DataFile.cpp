#include "MainForm/DataFile.h"

#include "platform/FileWriter.h"
#include "platform/PlainFile.h"

#include <QFile>

QString DataFile::read(const QString& path)
{
    QFile file;
    if (PlainFile::openForReading(file, path) != PlainFile::Failure::None)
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
    FileWriter::replace(path, text.toUtf8() + "\r\n");
}
