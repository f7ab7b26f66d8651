#pragma once

#include "reporting/THttpXmlCall.h"

// The client of the report web service: one command, "SendInfo", carrying the report record.
class TReporterService : public THttpXmlCall
{
public:
    explicit TReporterService(QString url, NetLimits limits = {});

    // Posts the report with the local time of the call and returns the service's answer (the Result
    // attribute of the reply's Data element), empty when the reply carries none. Catches nothing.
    QString SendInfo(bool status, const QString& mail, const QString& simpleLog, const QString& fullLog);
};
