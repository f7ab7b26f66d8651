#include "platform/GMimeSupport_p.h"

#include "platform/MailMessage.h"

#include "platform/EncodedWords.h"
#include "platform/Exceptions.h"

#include <QHostInfo>

#include <optional>

namespace {

bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

QByteArray messageIdDomain(const QString& fromAddress)
{
    const qsizetype at = fromAddress.lastIndexOf(QLatin1Char('@'));
    if (at >= 0 && at + 1 < fromAddress.size())
        return fromAddress.mid(at + 1).toUtf8();
    const QString host = QHostInfo::localHostName();
    return host.isEmpty() ? QByteArrayLiteral("localhost") : host.toUtf8();
}

// RFC 5322 2.2.3: unfolding removes each line break that a blank follows; the blank after the colon
// and the final line break are not part of the text.
QByteArray unfolded(QByteArrayView raw)
{
    QByteArray text;
    text.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue;
        if (raw[i] == '\n')
            continue;
        text += raw[i];
    }
    qsizetype start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    return text.mid(start);
}

// The raw value of the first Subject field of a header block (RFC 5322 2.2), with the line breaks of
// its folding still in it. Taken by hand rather than through GMime's message parser: the mailbox scan
// reads one header block per message, and parsing each into a whole message costs more than the
// network round trip. The value is not trimmed: a trailing blank must survive, so that a subject with
// anything after the key does not match it.
std::optional<QByteArray> rawSubject(const QByteArray& block)
{
    std::optional<QByteArray> value;
    for (QByteArray line : block.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            break; // the end of the header
        const bool continuation = line.front() == ' ' || line.front() == '\t';
        if (value) {
            if (!continuation)
                break;
            *value += "\r\n" + line;
            continue;
        }
        if (continuation || line.size() < 7 || qstrnicmp(line.constData(), "Subject", 7) != 0)
            continue;
        qsizetype colon = 7;
        while (colon < line.size() && (line[colon] == ' ' || line[colon] == '\t'))
            ++colon;
        if (colon < line.size() && line[colon] == ':')
            value = line.mid(colon + 1);
    }
    return value;
}

} // namespace

QByteArray MailMessage::toBytes() const
{
    if (hasLineBreak(subject) || hasLineBreak(fromAddress) || hasLineBreak(toAddress))
        throw EMimeError(QStringLiteral("a header field of the message holds a line break"));
    initGMime();

    GObjectPtr<GMimeMessage> message(g_mime_message_new(TRUE));
    const QByteArray subjectUtf8 = subject.toUtf8();
    g_mime_message_set_subject(message.get(), subjectUtf8.constData(), "utf-8");
    // GMime writes the field without its leading blanks, in B words that its own reader partly
    // loses; ours decodes back to exactly the subject, and the search depends on that.
    GMimeHeader* subjectField = g_mime_header_list_get_header(
        g_mime_object_get_header_list(GMIME_OBJECT(message.get())), "Subject");
    QByteArray subjectBody = encodeHeaderText(subject, qsizetype(qstrlen("Subject:")));
    subjectBody.replace("\r\n", "\n"); // GMime's own line end; the writer makes it CR LF
    g_mime_header_set_raw_value(subjectField, QByteArray(subjectBody + '\n').constData());
    g_mime_message_add_mailbox(
        message.get(), GMIME_ADDRESS_TYPE_FROM, nullptr, fromAddress.toUtf8().constData());
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, toAddress.toUtf8().constData());
    GDateTimePtr now(g_date_time_new_now_local());
    g_mime_message_set_date(message.get(), now.get());
    GCharPtr messageId(g_mime_utils_generate_message_id(messageIdDomain(fromAddress).constData()));
    g_mime_message_set_message_id(message.get(), messageId.get());

    // The body goes in as UTF-8 bytes: setting it as text would let GMime pick another charset.
    QByteArray bodyUtf8 = body.toUtf8();
    if (!bodyUtf8.endsWith('\n'))
        bodyUtf8 += '\n';
    GObjectPtr<GMimeStream> content(
        g_mime_stream_mem_new_with_buffer(bodyUtf8.constData(), size_t(bodyUtf8.size())));
    GObjectPtr<GMimeDataWrapper> wrapper(
        g_mime_data_wrapper_new_with_stream(content.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    GObjectPtr<GMimeTextPart> part(g_mime_text_part_new_with_subtype("plain"));
    g_mime_part_set_content(GMIME_PART(part.get()), wrapper.get());
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part.get()), "charset", "utf-8");
    g_mime_part_set_content_encoding(GMIME_PART(part.get()), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(part.get()));

    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new());
    GMimeFormatOptionsPtr options(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
    const ssize_t written
        = g_mime_object_write_to_stream(GMIME_OBJECT(message.get()), options.get(), stream.get());
    if (written < 0)
        throw EMimeError(QStringLiteral("the message could not be written"));
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
    return QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
}

QString MailMessage::decodeSubject(const QByteArray& headerBlock)
{
    const std::optional<QByteArray> raw = rawSubject(headerBlock);
    return raw ? decodeHeaderText(unfolded(*raw)) : QString();
}
