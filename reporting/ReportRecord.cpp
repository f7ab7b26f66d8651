/*
 * Builds the JSON record of a report and the unpadded time text that can go into it; the texts are
 * stored as given, with no encoding or check here.
 */
#include "reporting/ReportRecord.h"

QJsonObject ReportRecord::make(const QString& checkTime, bool status, const QString& mail,
    const QString& simpleLog, const QString& fullLog)
{
    QJsonObject record;
    record.insert(QLatin1String("CheckTime"), checkTime);
    // Stays a JSON Boolean rather than a string, so its compact JSON text is true without quotes.
    record.insert(QLatin1String("Status"), status);
    record.insert(QLatin1String("Mail"), mail);
    record.insert(QLatin1String("SimpleLog"), simpleLog);
    record.insert(QLatin1String("FullLog"), fullLog);
    return record;
}

QString ReportRecord::checkTime(const QTime& time)
{
    // An invalid QTime has -1 for each part and would give "-1:-1:-1".
    return QString::number(time.hour()) + u':' + QString::number(time.minute()) + u':'
        + QString::number(time.second());
}
