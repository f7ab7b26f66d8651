#include "reporting/ReplyReader.h"

#include "platform/Exceptions.h"
#include "reporting/JsonXmlMapping.h"

#include <QStringConverter>
#include <QStringView>
#include <QXmlStreamReader>

#include <utility>

namespace {

// Position only: Qt's own texts come out in Czech once its translator is installed, and the full log
// is English.
[[noreturn]] void raiseReadError(const QXmlStreamReader& reader)
{
    const QString text = reader.error() == QXmlStreamReader::PrematureEndOfDocumentError
        ? QStringLiteral("The reply is not a complete XML document (it ends at line %1, column %2).")
        : QStringLiteral("The reply is not a well-formed XML document (line %1, column %2).");
    throw EXMLReadError(text.arg(reader.lineNumber()).arg(reader.columnNumber()));
}

// The body decoded as Qt's reader decodes bytes: a byte-order mark or the UTF-16 or UTF-32 form of
// "<" chooses the encoding, else UTF-8, and an encoding named in the XML declaration replaces it.
// The text, not the bytes, then goes to the reader, so that it reads exactly what checkMarkup saw.
QString decode(const QByteArray& body)
{
    const QStringConverter::Encoding first
        = QStringConverter::encodingForData(body, u'<').value_or(QStringConverter::Utf8);
    QString text = QStringDecoder(first).decode(body);
    if (!text.startsWith(u"<?xml"))
        return text;

    // The declaration alone is enough for the reader to name the encoding.
    const qsizetype end = text.indexOf(u"?>");
    QXmlStreamReader declaration(end < 0 ? text : text.first(end + 2));
    if (declaration.readNext() == QXmlStreamReader::Invalid)
        raiseReadError(declaration);
    const QByteArray name = declaration.documentEncoding().toUtf8();
    if (name.isEmpty() || QStringConverter::encodingForName(name.constData()) == first)
        return text;
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid())
        throw EXMLReadError(
            QStringLiteral("The reply's encoding \"%1\" is not supported.").arg(QString::fromUtf8(name)));
    return decoder.decode(body);
}

qsizetype skipPast(QStringView text, qsizetype from, QStringView end)
{
    const qsizetype at = text.indexOf(end, from);
    return at < 0 ? text.size() : at + end.size();
}

// Where the quoted literal that opens at `at` closes; the end of the text when it never does.
qsizetype closingQuote(QStringView text, qsizetype at)
{
    const qsizetype close = text.indexOf(text[at], at + 1);
    return close < 0 ? text.size() : close;
}

// The elements and attributes seen so far. The report service answers with one element and a few
// attributes, so the bounds on their sum are far above any real reply.
struct MarkupCount
{
    int elements = 0;
    int attributes = 0;
};

// From the name of a start tag past its ">"; attribute values may hold ">" but never a quote of their
// own kind, and each attribute has exactly one "=" outside them.
qsizetype skipStartTag(QStringView text, qsizetype from, MarkupCount& count)
{
    if (++count.elements > ReplyReader::kMaxElements)
        throw EXMLReadError(
            QStringLiteral("The XML reply has more than %1 elements.").arg(ReplyReader::kMaxElements));
    int equals = 0;
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"' || c == u'\'') {
            i = closingQuote(text, i);
        } else if (c == u'=') {
            if (++equals > ReplyReader::kMaxAttributes)
                throw EXMLReadError(
                    QStringLiteral("The XML reply has an element with more than %1 attributes.")
                        .arg(ReplyReader::kMaxAttributes));
            if (++count.attributes > ReplyReader::kMaxAttributesInAll)
                throw EXMLReadError(QStringLiteral("The XML reply has more than %1 attributes in all.")
                                        .arg(ReplyReader::kMaxAttributesInAll));
        } else if (c == u'>') {
            return i + 1;
        }
    }
    return text.size();
}

// From after "<!DOCTYPE" past its ">": only quoted literals can hold a "[" that does not open the
// internal subset.
qsizetype skipDoctype(QStringView text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"' || c == u'\'') {
            i = closingQuote(text, i);
        } else if (c == u'[') {
            throw EXMLReadError(QStringLiteral("The XML reply declares a DTD internal subset (entities, "
                                               "attribute defaults), which is not read."));
        } else if (c == u'>') {
            return i + 1;
        }
    }
    return text.size();
}

// Qt's reader compares each attribute of a start tag with every earlier one, and it expands the
// entities and applies the attribute defaults of an internal DTD subset with no bound on their sum.
// Both are refused here, on the text, before the reader sees any of it, and so is more markup in all
// than a reply may hold. Where this scan loses its way the text is not well-formed, and the reader stops
// at that point too.
void checkMarkup(QStringView text)
{
    MarkupCount count;
    qsizetype i = 0;
    while ((i = text.indexOf(u'<', i)) >= 0) {
        const QStringView rest = text.sliced(i);
        const QChar next = rest.size() > 1 ? rest[1] : QChar();
        if (next == u'?')
            i = skipPast(text, i + 2, u"?>");
        else if (next == u'/')
            i = skipPast(text, i + 2, u">");
        else if (next != u'!')
            i = skipStartTag(text, i + 1, count);
        else if (rest.startsWith(u"<!--"))
            i = skipPast(text, i + 4, u"-->");
        else if (rest.startsWith(u"<![CDATA["))
            i = skipPast(text, i + 9, u"]]>");
        else if (rest.startsWith(u"<!DOCTYPE"))
            i = skipDoctype(text, i + 9);
        else
            return;
    }
}

} // namespace

std::optional<QJsonObject> ReplyReader::read(const QByteArray& body)
{
    const QString text = decode(body);
    checkMarkup(text);

    QXmlStreamReader reader(text);
    // Names as written: a prefix needs no declaration.
    reader.setNamespaceProcessing(false);
    std::optional<QJsonObject> data;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxDepth)
                throw EXMLReadError(
                    QStringLiteral("The XML reply is nested deeper than %1 levels.").arg(kMaxDepth));
            if (depth == 2 && !data && reader.qualifiedName() == u"Data") {
                QJsonObject members;
                XmlToJson(reader, members, true);
                --depth;
                data = std::move(members);
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        raiseReadError(reader);
    return data;
}
