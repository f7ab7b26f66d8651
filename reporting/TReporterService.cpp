/*
 * Stamps a report with the current time, sends it through the inherited command call and picks one
 * string out of the answer.
 */
#include "reporting/TReporterService.h"

#include "reporting/ReportRecord.h"

#include <QTime>

#include <utility>

TReporterService::TReporterService(QString url, NetLimits limits)
    : THttpXmlCall(std::move(url), limits)
{
}

QString TReporterService::SendInfo(
    bool status, const QString& mail, const QString& simpleLog, const QString& fullLog)
{
    const QJsonObject record
        = ReportRecord::make(ReportRecord::checkTime(QTime::currentTime()), status, mail, simpleLog, fullLog);
    const std::optional<QJsonObject> reply = CallCommand(QStringLiteral("SendInfo"), record);
    if (!reply)
        return {};
    // A missing Result, or one that came as a child element and so became an object, also gives an
    // empty string; the caller cannot tell these from a reply without Data.
    return reply->value(QLatin1String("Result")).toString();
}
