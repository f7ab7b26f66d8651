#include "reporting/THttpXmlCall.h"

#include "platform/Exceptions.h"
#include "platform/HttpClient.h"
#include "reporting/JsonXmlMapping.h"
#include "reporting/XmlRequestWriter.h"

#include <utility>

THttpXmlCall::THttpXmlCall(QString url, NetLimits limits)
    : FUrl(std::move(url))
    , FHttp(std::make_unique<HttpClient>(limits))
{
}

THttpXmlCall::~THttpXmlCall() = default;

QDomDocument THttpXmlCall::CreateRequest(const QString& commandName, QDomElement& dataNode)
{
    QDomDocument document;
    QDomElement request = document.createElement(QStringLiteral("XmlRequest"));
    document.appendChild(request);
    QDomElement command = document.createElement(QStringLiteral("Command"));
    request.appendChild(command);
    dataNode = document.createElement(QStringLiteral("Data"));
    request.appendChild(dataNode);
    command.setAttribute(QStringLiteral("Id"), commandName);
    return document;
}

QDomDocument THttpXmlCall::PostXml(const QDomDocument& request)
{
    return ReadReply(FHttp->post(FUrl.toUtf8(), XmlRequestWriter::toByteArray(request)));
}

QDomDocument THttpXmlCall::ReadReply(const QByteArray& body)
{
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!document.setContent(body, &error, &line, &column)) {
        throw EXMLReadError(
            QStringLiteral("The reply is not a well-formed XML document (line %1, column %2: %3).")
                .arg(line)
                .arg(column)
                .arg(error));
    }
    return document;
}

std::optional<QJsonObject> THttpXmlCall::CallCommand(const QString& commandName, const QJsonObject& params)
{
    QDomElement data;
    const QDomDocument request = CreateRequest(commandName, data);
    JsonToXml(params, data, true);

    return ReplyData(PostXml(request));
}

std::optional<QJsonObject> THttpXmlCall::ReplyData(const QDomDocument& reply)
{
    const QDomElement root = reply.documentElement();
    for (QDomNode child = root.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement() && child.nodeName() == QLatin1String("Data")) {
            QJsonObject result;
            XmlToJson(child.toElement(), result, true);
            return result;
        }
    }
    return std::nullopt;
}
