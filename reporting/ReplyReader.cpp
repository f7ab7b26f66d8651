#include "reporting/ReplyReader.h"

#include "platform/Exceptions.h"
#include "reporting/JsonXmlMapping.h"

#include <QStringConverter>
#include <QStringView>
#include <QXmlStreamReader>

#include <algorithm>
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

// The encoding that Qt's reader reads the body in: a byte-order mark or the UTF-16 or UTF-32 form of
// "<" chooses it, else UTF-8, and an encoding named in the XML declaration replaces it.
struct BodyEncoding
{
    QStringConverter::Encoding first = QStringConverter::Utf8;
    QByteArray declared; // empty unless the declaration names another encoding than the first
    bool isUtf8() const { return declared.isEmpty() && first == QStringConverter::Utf8; }
};

BodyEncoding encodingOf(const QByteArray& body)
{
    BodyEncoding encoding;
    encoding.first = QStringConverter::encodingForData(body, u'<').value_or(QStringConverter::Utf8);
    // The declaration opens the document, so its start is enough, unless blanks pad it out.
    constexpr qsizetype kHead = 4096;
    QString head = QStringDecoder(encoding.first, QStringConverter::Flag::Stateless)
                       .decode(QByteArrayView(body).first(std::min(body.size(), kHead)));
    if (!head.startsWith(u"<?xml"))
        return encoding;
    qsizetype end = head.indexOf(u"?>");
    if (end < 0 && body.size() > kHead) {
        head = QStringDecoder(encoding.first, QStringConverter::Flag::Stateless).decode(body);
        end = head.indexOf(u"?>");
    }
    QXmlStreamReader declaration(end < 0 ? head : head.first(end + 2));
    if (declaration.readNext() == QXmlStreamReader::Invalid)
        raiseReadError(declaration);
    const QByteArray name = declaration.documentEncoding().toUtf8();
    if (!name.isEmpty() && QStringConverter::encodingForName(name.constData()) != encoding.first)
        encoding.declared = name;
    return encoding;
}

// The body as text in its encoding. The text, not the bytes, goes to the reader, so that it reads
// exactly what checkMarkup saw.
QString decode(const QByteArray& body, const BodyEncoding& encoding)
{
    if (!encoding.declared.isEmpty()) {
        QStringDecoder decoder(encoding.declared.constData(), QStringConverter::Flag::Stateless);
        if (!decoder.isValid())
            throw EXMLReadError(QStringLiteral("The reply's encoding \"%1\" is not supported.")
                                    .arg(QString::fromUtf8(encoding.declared)));
        const QString text = decoder.decode(body);
        checkDecoded(decoder, QStringConverter::encodingForName(encoding.declared.constData()), body, text,
            QString::fromUtf8(encoding.declared));
        return text;
    }
    QStringDecoder decoder(encoding.first, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(body);
    checkDecoded(decoder, encoding.first, body, text,
        QString::fromLatin1(QStringConverter::nameForEncoding(encoding.first)));
    return text;
}

// The markup check reads the text as decoded or, for a UTF-8 body, its bytes before decoding: every
// character that it looks for is ASCII, which UTF-8 never uses inside a longer sequence. On the bytes a
// refused reply costs only the scan up to what refuses it.
char16_t unitAt(QStringView text, qsizetype i)
{
    return text[i].unicode();
}

char16_t unitAt(QByteArrayView text, qsizetype i)
{
    return static_cast<uchar>(text[i]);
}

qsizetype find(QStringView text, QLatin1StringView what, qsizetype from)
{
    return text.indexOf(what, from);
}

qsizetype find(QByteArrayView text, QLatin1StringView what, qsizetype from)
{
    // One byte goes straight to memchr.
    if (what.size() == 1)
        return text.indexOf(what.front().toLatin1(), from);
    return text.indexOf(QByteArrayView(what.data(), what.size()), from);
}

template <typename View> bool startsAt(View text, qsizetype at, QLatin1StringView what)
{
    return find(text.first(std::min(text.size(), at + what.size())), what, at) == at;
}

template <typename View> qsizetype skipPast(View text, qsizetype from, QLatin1StringView end)
{
    const qsizetype at = find(text, end, from);
    return at < 0 ? text.size() : at + end.size();
}

// Where the quoted literal that opens at `at` closes; the end of the text when it never does.
template <typename View> qsizetype closingQuote(View text, qsizetype at)
{
    const char quote[] = { static_cast<char>(unitAt(text, at)), '\0' };
    const qsizetype close = find(text, QLatin1StringView(quote), at + 1);
    return close < 0 ? text.size() : close;
}

// From the name of a start tag past its ">"; attribute values may hold ">" but never a quote of their
// own kind, and each attribute has exactly one "=" outside them.
template <typename View> qsizetype skipStartTag(View text, qsizetype from)
{
    int equals = 0;
    for (qsizetype i = from; i < text.size(); ++i) {
        const char16_t c = unitAt(text, i);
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

bool isBlank(char16_t c)
{
    // XML 1.0 2.3: S
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// From after "<!DOCTYPE" past its ">": only quoted literals can hold a "[" that does not open the
// internal subset. A subset that holds nothing but blanks declares nothing and is read.
template <typename View> qsizetype skipDoctype(View text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        const char16_t c = unitAt(text, i);
        if (c == u'"' || c == u'\'') {
            i = closingQuote(text, i);
        } else if (c == u'[') {
            qsizetype close = i + 1;
            while (close < text.size() && isBlank(unitAt(text, close)))
                ++close;
            if (close < text.size() && unitAt(text, close) != u']')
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
template <typename View> void checkMarkup(View text)
{
    qsizetype i = 0;
    while ((i = find(text, QLatin1StringView("<"), i)) >= 0) {
        const char16_t next = i + 1 < text.size() ? unitAt(text, i + 1) : u'\0';
        if (next == u'?')
            i = skipPast(text, i + 2, QLatin1StringView("?>"));
        else if (next == u'/')
            i = skipPast(text, i + 2, QLatin1StringView(">"));
        else if (next != u'!')
            i = skipStartTag(text, i + 1);
        else if (startsAt(text, i, QLatin1StringView("<!--")))
            i = skipPast(text, i + 4, QLatin1StringView("-->"));
        else if (startsAt(text, i, QLatin1StringView("<![CDATA[")))
            i = skipPast(text, i + 9, QLatin1StringView("]]>"));
        else if (startsAt(text, i, QLatin1StringView("<!DOCTYPE")))
            i = skipDoctype(text, i + 9);
        else
            return;
    }
}

} // namespace

std::optional<QJsonObject> ReplyReader::read(const QByteArray& body)
{
    const BodyEncoding encoding = encodingOf(body);
    if (encoding.isUtf8())
        checkMarkup(QByteArrayView(body));
    const QString text = decode(body, encoding);
    if (!encoding.isUtf8())
        checkMarkup(QStringView(text));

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
