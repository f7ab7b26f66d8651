#include "reporting/ReplyReader.h"

#include "platform/Exceptions.h"
#include "reporting/JsonXmlMapping.h"

#include <QStringConverter>
#include <QStringView>
#include <QXmlStreamReader>

#include <utility>

namespace {

[[noreturn]] void raiseReadError(const QXmlStreamReader& reader)
{
    if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError)
        throw EXMLReadError(QStringLiteral("The reply is not a complete XML document (it ends at line %1, "
                                           "column %2).")
                                .arg(reader.lineNumber())
                                .arg(reader.columnNumber()));
    // Qt's reason stays English: the program's translator passes over the XML reader's texts.
    throw EXMLReadError(QStringLiteral("The reply is not a well-formed XML document (line %1, column %2): %3")
                            .arg(reader.lineNumber())
                            .arg(reader.columnNumber())
                            .arg(reader.errorString()));
}

bool isUtf16Or32(std::optional<QStringConverter::Encoding> encoding)
{
    return encoding && *encoding >= QStringConverter::Utf16 && *encoding <= QStringConverter::Utf32BE;
}

// Bytes that are not valid in their encoding are refused, not shown as U+FFFD. The decoder says so
// for UTF-8 and the 8-bit and multi-byte encodings, a cut-off sequence at the end included (it is
// stateless); for UTF-16 and UTF-32 it passes over a lone surrogate and a cut-off unit, so those are
// looked for here.
void checkDecoded(const QStringDecoder& decoder, std::optional<QStringConverter::Encoding> encoding,
    const QByteArray& body, const QString& text, const QString& name)
{
    bool valid = !decoder.hasError();
    if (valid && isUtf16Or32(encoding)) {
        const qsizetype unit = *encoding >= QStringConverter::Utf32 ? 4 : 2;
        valid = body.size() % unit == 0;
        for (qsizetype i = 0; valid && i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            else if (c.isSurrogate())
                valid = false;
        }
    }
    if (!valid)
        throw EXMLReadError(QStringLiteral("The reply holds bytes that are not valid %1.").arg(name));
}

// The body decoded as Qt's reader decodes bytes: a byte-order mark or the UTF-16 or UTF-32 form of
// "<" chooses the encoding, else UTF-8, and an encoding named in the XML declaration replaces it.
// The text, not the bytes, then goes to the reader, so that it reads exactly what checkMarkup saw.
QString decode(const QByteArray& body)
{
    const QStringConverter::Encoding first
        = QStringConverter::encodingForData(body, u'<').value_or(QStringConverter::Utf8);
    QStringDecoder firstDecoder(first, QStringConverter::Flag::Stateless);
    const QString text = firstDecoder.decode(body);
    if (text.startsWith(u"<?xml")) {
        // The declaration alone is enough for the reader to name the encoding.
        const qsizetype end = text.indexOf(u"?>");
        QXmlStreamReader declaration(end < 0 ? text : text.first(end + 2));
        if (declaration.readNext() == QXmlStreamReader::Invalid)
            raiseReadError(declaration);
        const QByteArray name = declaration.documentEncoding().toUtf8();
        const std::optional<QStringConverter::Encoding> named
            = QStringConverter::encodingForName(name.constData());
        if (!name.isEmpty() && named != first) {
            QStringDecoder decoder(name.constData(), QStringConverter::Flag::Stateless);
            if (!decoder.isValid())
                throw EXMLReadError(QStringLiteral("The reply's encoding \"%1\" is not supported.")
                                        .arg(QString::fromUtf8(name)));
            const QString declared = decoder.decode(body);
            checkDecoded(decoder, named, body, declared, QString::fromUtf8(name));
            return declared;
        }
    }
    checkDecoded(
        firstDecoder, first, body, text, QString::fromLatin1(QStringConverter::nameForEncoding(first)));
    return text;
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

// From the name of a start tag past its ">"; attribute values may hold ">" but never a quote of their
// own kind, and each attribute has exactly one "=" outside them.
qsizetype skipStartTag(QStringView text, qsizetype from)
{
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
        } else if (c == u'>') {
            return i + 1;
        }
    }
    return text.size();
}

bool isBlank(QChar c)
{
    // XML 1.0 2.3: S
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// From after "<!DOCTYPE" past its ">": only quoted literals can hold a "[" that does not open the
// internal subset. A subset that holds nothing but blanks declares nothing and is read.
qsizetype skipDoctype(QStringView text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"' || c == u'\'') {
            i = closingQuote(text, i);
        } else if (c == u'[') {
            qsizetype close = i + 1;
            while (close < text.size() && isBlank(text[close]))
                ++close;
            if (close < text.size() && text[close] != u']')
                throw EXMLReadError(QStringLiteral("The XML reply declares something in a DTD internal "
                                                   "subset (entities, attribute defaults), which is not "
                                                   "read."));
            i = close;
        } else if (c == u'>') {
            return i + 1;
        }
    }
    return text.size();
}

// Qt's reader compares each attribute of a start tag with every earlier one, and it expands the
// entities and applies the attribute defaults of an internal DTD subset with no bound on their sum:
// the only shapes that it reads in more than linear time. Both are refused here, on the text, before
// the reader sees any of it. Where this scan loses its way the text is not well-formed, and the
// reader stops at that point too.
void checkMarkup(QStringView text)
{
    qsizetype i = 0;
    while ((i = text.indexOf(u'<', i)) >= 0) {
        const QStringView rest = text.sliced(i);
        const QChar next = rest.size() > 1 ? rest[1] : QChar();
        if (next == u'?')
            i = skipPast(text, i + 2, u"?>");
        else if (next == u'/')
            i = skipPast(text, i + 2, u">");
        else if (next != u'!')
            i = skipStartTag(text, i + 1);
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
    // Outside Data the depth costs only the reader's own stack of names, which lives on the heap.
    qsizetype depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (depth == 2 && !data && reader.qualifiedName() == u"Data") {
                QJsonObject members;
                XmlToJson(reader, members, true, kMaxDepthBelowData);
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
