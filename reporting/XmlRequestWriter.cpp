#include "reporting/XmlRequestWriter.h"

#include "platform/FileWriter.h"

#include <QDomNamedNodeMap>
#include <QList>

#include <algorithm>

namespace {

// For values between double quotes only: an apostrophe and ">" may stand there as they are. Each
// character is replaced once, so the "&" of an inserted entity is not escaped again.
QString escapeAttribute(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        // XML 1.0 3.3.3: a literal tab, LF or CR would be normalised to a blank when read back.
        case u'\t':
            out += QLatin1String("&#x9;");
            break;
        case u'\n':
            out += QLatin1String("&#xA;");
            break;
        case u'\r':
            out += QLatin1String("&#xD;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QList<QDomAttr> orderedAttributes(const QDomElement& element)
{
    const QDomNamedNodeMap map = element.attributes();
    QList<QDomAttr> attributes;
    attributes.reserve(map.count());
    for (int i = 0; i < map.count(); ++i)
        attributes.append(map.item(i).toAttr());
    // Mail (4) comes before Status (6); CheckTime and SimpleLog both have 9 characters, so the
    // code units decide and "C" goes first. Names are unique within an element, so there are no
    // ties for the unstable sort to shuffle.
    std::sort(attributes.begin(), attributes.end(), [](const QDomAttr& a, const QDomAttr& b) {
        const QString an = a.name();
        const QString bn = b.name();
        if (an.size() != bn.size())
            return an.size() < bn.size();
        return an < bn;
    });
    return attributes;
}

void writeElement(const QDomElement& element, int depth, QString& out)
{
    const QString indent(depth * 2, u' ');
    out += indent + u'<' + element.tagName();
    for (const QDomAttr& attribute : orderedAttributes(element))
        out += u' ' + attribute.name() + QLatin1String("=\"") + escapeAttribute(attribute.value()) + u'"';

    QDomElement child = element.firstChildElement();
    // An element without child elements is closed in its own tag, so text inside it is not
    // written.
    if (child.isNull()) {
        out += QLatin1String("/>\r\n");
        return;
    }
    out += QLatin1String(">\r\n");
    for (; !child.isNull(); child = child.nextSiblingElement())
        writeElement(child, depth + 1, out);
    out += indent + QLatin1String("</") + element.tagName() + QLatin1String(">\r\n");
}

} // namespace

QByteArray XmlRequestWriter::toByteArray(const QDomDocument& document)
{
    QString out = QStringLiteral("<?xml version=\"1.0\"?>\r\n");
    const QDomElement root = document.documentElement();
    // A document without a root gives the declaration line alone.
    if (!root.isNull())
        writeElement(root, 0, out);
    return out.toUtf8();
}

void XmlRequestWriter::toFile(const QDomDocument& document, const QString& fileName)
{
    FileWriter::replace(fileName, toByteArray(document));
}
