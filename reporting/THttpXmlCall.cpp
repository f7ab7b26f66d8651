#include "reporting/THttpXmlCall.h"

#include "platform/HttpClient.h"
#include "reporting/JsonXmlMapping.h"
#include "reporting/ReplyReader.h"
#include "reporting/XmlRequestWriter.h"

#include <utility>

THttpXmlCall::THttpXmlCall(QString url, NetLimits limits)
    : FUrl(std::move(url))
    , FHttp(std::make_unique<HttpClient>(limits))
{
}

// Defined here because the header only declares HttpClient, and the unique_ptr needs the complete
// type to delete it.
THttpXmlCall::~THttpXmlCall() = default;

QDomDocument THttpXmlCall::CreateRequest(const QString& commandName, QDomElement& dataNode)
{
    QDomDocument document;
    QDomElement request = document.createElement(QStringLiteral("XmlRequest"));
    document.appendChild(request);
    QDomElement command = document.createElement(QStringLiteral("Command"));
    request.appendChild(command);
    // The caller gets a handle into the document that is returned, so what it later writes to
    // dataNode becomes part of the request.
    dataNode = document.createElement(QStringLiteral("Data"));
    request.appendChild(dataNode);
    command.setAttribute(QStringLiteral("Id"), commandName);
    return document;
}

QByteArray THttpXmlCall::PostXml(const QDomDocument& request)
{
    return FHttp->post(FUrl.toUtf8(), XmlRequestWriter::toByteArray(request));
}

std::optional<QJsonObject> THttpXmlCall::CallCommand(const QString& commandName, const QJsonObject& params)
{
    QDomElement data;
    const QDomDocument request = CreateRequest(commandName, data);
    JsonToXml(params, data, true);

    return ReplyReader::read(PostXml(request));
}
