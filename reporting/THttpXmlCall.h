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

    // Posts the request's text form and reads the reply body as an XML document (EXMLReadError).
    QDomDocument PostXml(const QDomDocument& request);

    // The attributes and child elements of the first Data child of the reply's document element;
    // nothing when there is no such child.
    std::optional<QJsonObject> CallCommand(const QString& commandName, const QJsonObject& params);

    // The two halves of reading a reply, apart from the network: the body as a document
    // (EXMLReadError), and the Data child of its document element as a JSON object.
    static QDomDocument ReadReply(const QByteArray& body);
    static std::optional<QJsonObject> ReplyData(const QDomDocument& reply);

private:
    const QString FUrl;
    const std::unique_ptr<HttpClient> FHttp;
};
