#include "platform/GMimeSupport_p.h"

#include "platform/EncodedWords.h"

#include <QHash>
#include <QStringDecoder>

#include <cerrno>
#include <optional>
#include <vector>

namespace {

constexpr qsizetype kPlainLineLimit = 78; // RFC 5322 2.1.1
constexpr qsizetype kEncodedLineLimit = 76; // RFC 2047 2
constexpr QByteArrayView kWordStart = "=?utf-8?q?";
constexpr QByteArrayView kWordEnd = "?=";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isPrintable(char c)
{
    return uchar(c) > 0x20 && uchar(c) < 0x7f;
}

bool isBase64(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// RFC 2047 4.1. Missing padding is forgiven, as common readers do; anything outside the alphabet is not.
std::optional<QByteArray> decodeB(QByteArrayView text)
{
    qsizetype size = text.size();
    for (int pad = 0; pad < 2 && size > 0 && text[size - 1] == '='; ++pad)
        --size;
    if (size % 4 == 1)
        return std::nullopt;
    for (qsizetype i = 0; i < size; ++i) {
        if (!isBase64(text[i]))
            return std::nullopt;
    }
    return QByteArray::fromBase64(text.first(size).toByteArray());
}

// RFC 2047 4.2. An "=" without two hexadecimal digits after it stands for itself.
QByteArray decodeQ(QByteArrayView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            bytes += ' ';
        } else if (c == '=' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0
            && hexValue(text[i + 2]) >= 0) {
            bytes += char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return bytes;
}

struct Word
{
    QByteArrayView charset; // without a language
    QByteArray bytes;
    qsizetype end = 0; // just past its "?="
};

// RFC 2047 2: "=?" charset "?" encoding "?" encoded-text "?=", no blank inside; RFC 2231 5: the charset
// may carry "*" and a language.
std::optional<Word> parseWord(QByteArrayView text, qsizetype at)
{
    qsizetype i = at + 2;
    const qsizetype charsetStart = i;
    while (i < text.size() && isPrintable(text[i]) && text[i] != '?')
        ++i;
    if (i == charsetStart || i + 2 >= text.size() || text[i] != '?' || text[i + 2] != '?')
        return std::nullopt;
    QByteArrayView charset = text.sliced(charsetStart, i - charsetStart);
    if (const qsizetype star = charset.indexOf('*'); star >= 0)
        charset = charset.first(star);
    const char encoding = text[i + 1];
    if (charset.isEmpty() || (encoding != 'B' && encoding != 'b' && encoding != 'Q' && encoding != 'q'))
        return std::nullopt;
    i += 3;
    const qsizetype payloadStart = i;
    while (i < text.size() && isPrintable(text[i]) && text[i] != '?')
        ++i;
    if (i + 1 >= text.size() || text[i] != '?' || text[i + 1] != '=')
        return std::nullopt;
    const QByteArrayView payload = text.sliced(payloadStart, i - payloadStart);
    std::optional<QByteArray> bytes
        = (encoding == 'B' || encoding == 'b') ? decodeB(payload) : std::optional(decodeQ(payload));
    if (!bytes)
        return std::nullopt;
    return Word { charset, std::move(*bytes), i + 2 };
}

// Converters from the charsets of one field to UTF-8. Each name is looked up once and found again
// through a hash of its lower-case spelling, so a field costs time linear in its size whatever names it
// uses. Spellings of one charset ("utf-8" and "utf8", "iso-8859-2" and "latin2") share one entry, and so
// one converter. At most kMaxNames distinct names are looked up in one field, known or not: a word that
// names another stays as it stands. Mail names one charset or two; the bound keeps a hostile field
// from opening thousands of converters.
class Converters
{
public:
    static constexpr qsizetype kMaxNames = 32;
    static constexpr int kUnknown = -1;

    Converters() = default;
    Converters(const Converters&) = delete;
    Converters& operator=(const Converters&) = delete;
    ~Converters()
    {
        for (const Charset& c : m_charsets) {
            if (c.cd != kNoConverter)
                g_mime_iconv_close(c.cd);
        }
    }

    // The charset that the name spells, or kUnknown when we cannot convert it (or it is one too many).
    int find(QByteArrayView name)
    {
        QByteArray key = name.toByteArray().toLower();
        if (const auto found = m_byName.constFind(key); found != m_byName.cend())
            return *found;
        if (m_byName.size() >= kMaxNames)
            return kUnknown;
        const int charset = open(key);
        m_byName.insert(std::move(key), charset);
        return charset;
    }

    // Bytes that are no character of the charset become U+FFFD.
    QString toUnicode(int charset, const QByteArray& bytes)
    {
        const iconv_t cd = m_charsets[size_t(charset)].cd;
        if (cd == kNoConverter)
            return QString::fromUtf8(bytes);
        // Each run starts in the initial shift state, whatever the run before left behind (ISO-2022-JP).
        g_mime_iconv(cd, nullptr, nullptr, nullptr, nullptr);
        QByteArray utf8;
        char* in = const_cast<char*>(bytes.constData());
        size_t inLeft = size_t(bytes.size());
        char buffer[256];
        for (;;) {
            char* out = buffer;
            size_t outLeft = sizeof buffer;
            const bool flushing = inLeft == 0; // ends a shift state, as in ISO-2022-JP
            const size_t done = flushing ? g_mime_iconv(cd, nullptr, nullptr, &out, &outLeft)
                                         : g_mime_iconv(cd, &in, &inLeft, &out, &outLeft);
            const int error = errno;
            utf8.append(buffer, out - buffer);
            if (done != size_t(-1)) {
                if (flushing)
                    break;
                continue;
            }
            if (error == E2BIG)
                continue;
            utf8 += "\xEF\xBF\xBD";
            if (flushing || error == EINVAL) // EINVAL: a character cut off at the end
                break;
            ++in;
            --inLeft;
        }
        return QString::fromUtf8(utf8);
    }

private:
    static inline const iconv_t kNoConverter = iconv_t(-1);

    struct Charset
    {
        QByteArray canonical;
        iconv_t cd; // kNoConverter for UTF-8, which Qt reads
    };

    // Qt's converter names (ICU's alias table) tell which spellings name one charset; a name that Qt
    // does not know keeps the name that iconv will be asked for. The conversion is iconv's, which knows
    // more charsets.
    static QByteArray canonicalName(const QByteArray& name)
    {
        const QStringDecoder decoder(name.constData());
        if (decoder.isValid() && decoder.name())
            return QByteArray(decoder.name()).toLower();
        return QByteArray(g_mime_charset_iconv_name(name.constData())).toLower();
    }

    int open(const QByteArray& name)
    {
        initGMime(); // GMime's charset aliases
        const QByteArray canonical = canonicalName(name);
        for (size_t i = 0; i < m_charsets.size(); ++i) {
            if (m_charsets[i].canonical == canonical)
                return int(i);
        }
        iconv_t cd = kNoConverter;
        if (canonical != "utf-8") {
            cd = g_mime_iconv_open("UTF-8", name.constData());
            if (cd == kNoConverter) // a name that Qt knows and iconv does not, such as "x-sjis"
                cd = g_mime_iconv_open("UTF-8", canonical.constData());
            if (cd == kNoConverter)
                return kUnknown;
        }
        m_charsets.push_back({ canonical, cd });
        return int(m_charsets.size() - 1);
    }

    QHash<QByteArray, int> m_byName; // lower-case spelling: its charset, or kUnknown
    std::vector<Charset> m_charsets; // at most kMaxNames
};

bool onlyBlanks(QByteArrayView text)
{
    for (char c : text) {
        if (!isBlank(c))
            return false;
    }
    return true;
}

// Printable ASCII that a reader gives back as it stands: unfolding drops a leading blank and a mail
// system may drop a trailing one, and "=?" could start an encoded word (RFC 2047 5).
bool staysPlain(QByteArrayView utf8)
{
    if (utf8.startsWith(' ') || utf8.endsWith(' ') || utf8.contains("=?"))
        return false;
    for (char c : utf8) {
        if (c != ' ' && !isPrintable(c))
            return false;
    }
    return true;
}

// Folds before the first blank of a run, so that no line ends in a blank; nothing when a word does not
// fit on a line.
std::optional<QByteArray> foldedPlain(QByteArrayView utf8, qsizetype nameLength)
{
    QByteArray body = " ";
    qsizetype lineLength = nameLength + 1;
    for (qsizetype i = 0; i < utf8.size();) {
        qsizetype end = i;
        while (end < utf8.size() && utf8[end] == ' ')
            ++end;
        while (end < utf8.size() && utf8[end] != ' ')
            ++end;
        const QByteArrayView piece = utf8.sliced(i, end - i);
        if (i > 0 && lineLength + piece.size() > kPlainLineLimit) {
            body += "\r\n";
            lineLength = 0;
        }
        if (lineLength + piece.size() > kPlainLineLimit)
            return std::nullopt;
        body += piece;
        lineLength += piece.size();
        i = end;
    }
    return body;
}

// One character's UTF-8 bytes in "Q" (RFC 2047 4.2, 5 (1)).
void appendQ(QByteArray& payload, QByteArrayView character)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : character) {
        if (c == ' ') {
            payload += '_';
        } else if (isPrintable(c) && c != '=' && c != '?' && c != '_') {
            payload += c;
        } else {
            payload += '=';
            payload += kHex[uchar(c) >> 4];
            payload += kHex[uchar(c) & 0x0f];
        }
    }
}

// One encoded word a line, each of whole characters (RFC 2047 5). The blank before each word is
// white space between adjacent words, which a reader drops (RFC 2047 6.2).
QByteArray encodedWords(QByteArrayView utf8, qsizetype nameLength)
{
    const qsizetype overhead = 1 + kWordStart.size() + kWordEnd.size();
    QByteArray body;
    QByteArray payload;
    QByteArray character;
    qsizetype lineLength = nameLength;
    const auto closeWord = [&] {
        body += ' ';
        body += kWordStart;
        body += payload;
        body += kWordEnd;
        payload.clear();
    };
    for (qsizetype i = 0; i < utf8.size();) {
        qsizetype end = i + 1;
        while (end < utf8.size() && (uchar(utf8[end]) & 0xc0) == 0x80)
            ++end;
        character.clear();
        appendQ(character, utf8.sliced(i, end - i));
        if (lineLength + overhead + payload.size() + character.size() > kEncodedLineLimit) {
            if (!payload.isEmpty())
                closeWord();
            body += "\r\n";
            lineLength = 0;
        }
        payload += character;
        i = end;
    }
    closeWord();
    return body;
}

} // namespace

QString decodeHeaderText(QByteArrayView text)
{
    if (!text.contains("=?"))
        return QString::fromUtf8(text);

    // Adjacent encoded words of one charset, not yet converted.
    struct Run
    {
        int charset;
        QByteArray bytes;
    };
    Converters converters;
    QString decoded;
    std::optional<Run> run;
    qsizetype textStart = 0; // of the text since the last encoded word
    qsizetype at = 0;
    while ((at = text.indexOf("=?", at)) >= 0) {
        std::optional<Word> word = parseWord(text, at);
        // RFC 2047 6.2: a charset we cannot convert leaves the word as it stands.
        const int charset = word ? converters.find(word->charset) : Converters::kUnknown;
        if (charset == Converters::kUnknown) {
            ++at;
            continue;
        }
        const QByteArrayView between = text.sliced(textStart, at - textStart);
        if (run && onlyBlanks(between) && charset == run->charset) {
            run->bytes += word->bytes;
        } else {
            if (run)
                decoded += converters.toUnicode(run->charset, run->bytes);
            // RFC 2047 6.2: white space between adjacent encoded words is dropped.
            if (!run || !onlyBlanks(between))
                decoded += QString::fromUtf8(between);
            run = Run { charset, std::move(word->bytes) };
        }
        textStart = at = word->end;
    }
    if (run)
        decoded += converters.toUnicode(run->charset, run->bytes);
    decoded += QString::fromUtf8(text.sliced(textStart));
    return decoded;
}

QByteArray encodeHeaderText(const QString& text, qsizetype nameLength)
{
    const QByteArray utf8 = text.toUtf8();
    if (staysPlain(utf8)) {
        if (std::optional<QByteArray> plain = foldedPlain(utf8, nameLength))
            return *plain;
    }
    return encodedWords(utf8, nameLength);
}
