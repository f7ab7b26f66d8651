#include "reporting/JsonXmlMapping.h"

#include "platform/Exceptions.h"

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringView>

#include <map>
#include <utility>

namespace {

// XML 1.0 2.3: NameStartChar
bool isNameStartChar(char32_t c)
{
    return c == U':' || (c >= U'A' && c <= U'Z') || c == U'_' || (c >= U'a' && c <= U'z')
        || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF)
        || (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D)
        || (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF)
        || (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// XML 1.0 2.3: NameChar
bool isNameChar(char32_t c)
{
    return isNameStartChar(c) || c == U'-' || c == U'.' || (c >= U'0' && c <= U'9') || c == 0xB7
        || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

void checkName(const QString& name)
{
    if (!IsXmlName(name))
        throw EDOMError(QStringLiteral("\"%1\" is not a valid XML name.").arg(name));
}

// A string as it is; any other plain value as its compact JSON text ("true", "42", "1.5", "[1,2]").
QString textForm(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    // QJsonDocument takes only an array or object at the top, so the value is wrapped in an array
    // and the outer brackets are cut off again: 42 becomes "[42]" and then "42".
    const QByteArray json = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

void readElement(QXmlStreamReader& reader, QJsonObject& obj, bool recursive, int depth, int maxDepth)
{
    // QJsonObject keeps its keys sorted, and a key inserted out of order moves every member after it.
    // For attributes that costs no more than the reader's own check for repeated names; child
    // elements, which nothing bounds, are gathered in key order first.
    for (const QXmlStreamAttribute& attribute : reader.attributes())
        obj.insert(attribute.qualifiedName(), attribute.value().toString());
    std::map<QString, QJsonObject, std::less<>> children;
    while (reader.readNext() != QXmlStreamReader::EndElement) {
        if (reader.hasError())
            return;
        if (!reader.isStartElement())
            continue;
        if (!recursive) {
            reader.skipCurrentElement();
            continue;
        }
        if (depth >= maxDepth)
            throw EXMLReadError(
                QStringLiteral("The XML reply is nested deeper than %1 levels below Data.").arg(maxDepth));
        const QStringView name = reader.qualifiedName();
        auto child = children.lower_bound(name);
        if (child == children.end() || child->first != name)
            child = children.emplace_hint(child, name.toString(), QJsonObject());
        QJsonObject nested;
        readElement(reader, nested, true, depth + 1, maxDepth);
        child->second = std::move(nested);
    }
    for (auto& [name, nested] : children)
        obj.insert(name, std::move(nested));
}

} // namespace

bool IsXmlName(const QString& text)
{
    if (text.isEmpty())
        return false;
    bool first = true;
    const QStringView view(text);
    for (qsizetype i = 0; i < view.size(); ++i) {
        // QString holds UTF-16, while the name rules speak of code points. A valid surrogate pair
        // is joined and counts as one character: D800 DC00 becomes U+10000, which may start a
        // name. An unpaired surrogate makes the text no name.
        char32_t c = view.at(i).unicode();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= view.size() || !view.at(i + 1).isLowSurrogate())
                return false;
            c = QChar::surrogateToUcs4(view.at(i), view.at(i + 1));
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
        if (first ? !isNameStartChar(c) : !isNameChar(c))
            return false;
        first = false;
    }
    return true;
}

// The element is passed by value, but a QDomElement is a handle to a shared node, so the changes
// show in the caller's tree.
void JsonToXml(const QJsonObject& obj, QDomElement node, bool recursive)
{
    for (auto it = obj.constBegin(); it != obj.constEnd(); ++it) {
        const QString name = it.key();
        const QJsonValue value = it.value();
        if (!value.isObject()) {
            checkName(name);
            node.setAttribute(name, textForm(value));
            continue;
        }
        // Skipped before the name check: without recursion, a nested object under an invalid name
        // raises nothing.
        if (!recursive)
            continue;
        checkName(name);
        QDomElement child = node.ownerDocument().createElement(name);
        node.appendChild(child);
        JsonToXml(value.toObject(), child, true);
    }
}

void XmlToJson(QXmlStreamReader& node, QJsonObject& obj, bool recursive, int maxDepth)
{
    readElement(node, obj, recursive, 0, maxDepth);
}
