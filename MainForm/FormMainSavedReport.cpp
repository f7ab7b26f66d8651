/*
 * Builds the report record, stamped with the local time of day; one overload takes the current
 * time, the other a given one.
 */
#include "MainForm/TFormMain.h"

#include "reporting/ReportRecord.h"

#include <QTime>

QJsonObject TFormMain::BuildReport(
    bool status, const QString& mail, const QString& simpleLog, const QString& fullLog)
{
    return BuildReport(QTime::currentTime(), status, mail, simpleLog, fullLog);
}

QJsonObject TFormMain::BuildReport(
    const QTime& now, bool status, const QString& mail, const QString& simpleLog, const QString& fullLog)
{
    // Two digits per part, so 9:05:07 is written as 09:05:07.
    const auto part
        = [](int value) { return QString::fromLatin1(PadLeft(QByteArray::number(value), '0', 2)); };
    const QString checkTime = part(now.hour()) + u':' + part(now.minute()) + u':' + part(now.second());
    return ReportRecord::make(checkTime, status, mail, simpleLog, fullLog);
}

QByteArray TFormMain::PadLeft(const QByteArray& text, char padChar, quint8 width)
{
    // Longer text is never cut, and returning here keeps the padding count below from going
    // negative.
    if (text.size() >= width)
        return text;
    return QByteArray(width - text.size(), padChar) + text;
}
