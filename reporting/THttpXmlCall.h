#pragma once

#include "platform/NetLimits.h"

#include <QDomDocument>
#include <QDomElement>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

class HttpClient;

// Sends one named command with a JSON object of parameters as an XML request document in one HTTP
// POST, and returns the reply's Data element as a JSON object. Catches nothing: network failures,
// an HTTP status outside 2xx, a reply that is not XML and a parameter name that is not an XML name
// all reach the caller.
class THttpXmlCall
{
public:
    explicit THttpXmlCall(QString url, NetLimits limits = {});
    virtual ~THttpXmlCall();
    THttpXmlCall(const THttpXmlCall&) = delete;
    THttpXmlCall& operator=(const THttpXmlCall&) = delete;

    // <XmlRequest><Command Id="commandName"/><Data/></XmlRequest>; dataNode receives the Data element.
    static QDomDocument CreateRequest(const QString& commandName, QDomElement& dataNode);

    // Posts the request's text form and returns the reply body as it came.
    QByteArray PostXml(const QDomDocument& request);

    // The attributes and child elements of the first Data child of the reply's document element;
    // nothing when there is no such child. A reply that is not well-formed XML raises EXMLReadError
    // (ReplyReader).
    std::optional<QJsonObject> CallCommand(const QString& commandName, const QJsonObject& params);

private:
    const QString FUrl;
    const std::unique_ptr<HttpClient> FHttp;
};
