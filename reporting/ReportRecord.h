#pragma once

#include <QJsonObject>
#include <QString>
#include <QTime>

// The report of one run: CheckTime, Status (a JSON Boolean), and the Base64 texts Mail, SimpleLog
// and FullLog. A posted report carries the time unpadded ("9:5:7"), a saved one padded ("09:05:07").
class ReportRecord
{
public:
    static QJsonObject make(const QString& checkTime, bool status, const QString& mail,
        const QString& simpleLog, const QString& fullLog);

    // Hour, minute and second without leading zeros: 09:05:07 gives "9:5:7". The saved report pads
    // them itself (TFormMain::BuildReport).
    static QString checkTime(const QTime& time);
};
