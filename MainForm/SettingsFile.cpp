#include "MainForm/SettingsFile.h"

#include "platform/PlainFile.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace {

// Blanks are spaces and tabs only: a value may end in any other character, a no-break space included.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// QStringDecoder turns bad bytes into U+FFFD without a word: its error flag is what tells.
std::optional<QString> fromUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The value that the text after "=" means: as it stands, or in double quotes with \\ for \ and \" for
// ". Unquoted, it may not hold ; \ " or a comma, which other readers of such files take for a comment,
// an escape, a quote or a list; nothing may follow the closing quote. A leading @ is written @@.
std::optional<QString> valueAsWritten(const QString& text)
{
    QString value;
    if (text.startsWith(u'"')) {
        qsizetype i = 1;
        bool closed = false;
        while (i < text.size()) {
            const QChar c = text.at(i++);
            if (c == u'"') {
                closed = true;
                break;
            }
            if (c == u'\\') {
                if (i == text.size() || (text.at(i) != u'\\' && text.at(i) != u'"'))
                    return std::nullopt;
                value += text.at(i++);
                continue;
            }
            value += c;
        }
        if (!closed || i != text.size())
            return std::nullopt;
    } else {
        for (const QChar c : { u';', u'\\', u'"', u',' }) {
            if (text.contains(c))
                return std::nullopt;
        }
        value = text;
    }
    if (value.startsWith(QLatin1String("@@")))
        value.remove(0, 1);
    else if (value.startsWith(u'@'))
        return std::nullopt;
    return value;
}

// A header: "[" name "]", then nothing but blanks or a ";" comment. Nothing when the line is not one.
std::optional<QByteArrayView> headerName(QByteArrayView line)
{
    const qsizetype close = line.indexOf(']');
    if (close < 0)
        return std::nullopt;
    const QByteArrayView name = trimmed(line.sliced(1, close - 1));
    const QByteArrayView rest = trimmed(line.sliced(close + 1));
    if (name.isEmpty() || (!rest.isEmpty() && rest.front() != ';'))
        return std::nullopt;
    return name;
}

} // namespace

SettingsFile SettingsFile::read(const QString& path)
{
    QFile file;
    switch (PlainFile::openForReading(file, path)) {
    case PlainFile::Failure::None:
        break;
    case PlainFile::Failure::Missing:
        return SettingsFile(State::Missing);
    case PlainFile::Failure::NoPermission:
        return SettingsFile(State::NoPermission);
    case PlainFile::Failure::Directory:
        return SettingsFile(State::Directory);
    case PlainFile::Failure::NotPlain:
    case PlainFile::Failure::Unreadable:
        return SettingsFile(State::Unreadable);
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return SettingsFile(State::Unreadable);
    return parse(bytes);
}

SettingsFile SettingsFile::parse(QByteArrayView bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // UTF-16 and UTF-32, with or without a byte-order mark, hold NUL bytes or begin with FF FE / FE FF.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || bytes.contains('\0'))
        return SettingsFile(State::NotUtf8);

    SettingsFile file(State::Read);
    QString section;
    bool inBadSection = false; // the keys under a header that is not one belong to nothing
    int lineNumber = 0;
    while (!bytes.isEmpty()) {
        qsizetype end = 0;
        while (end < bytes.size() && bytes.at(end) != '\r' && bytes.at(end) != '\n')
            ++end;
        const QByteArrayView line = trimmed(bytes.first(end));
        if (end < bytes.size() && bytes.at(end) == '\r' && end + 1 < bytes.size()
            && bytes.at(end + 1) == '\n')
            ++end;
        bytes = bytes.sliced(std::min(end + 1, bytes.size()));
        ++lineNumber;

        if (line.isEmpty())
            continue;
        if (line.front() == ';' || line.front() == '[') {
            // Text outside the values that is not UTF-8 tells that the whole file is in another encoding.
            if (!fromUtf8(line))
                return SettingsFile(State::NotUtf8);
            if (line.front() == ';')
                continue;
            const std::optional<QByteArrayView> name = headerName(line);
            inBadSection = !name;
            if (name)
                section = *fromUtf8(*name);
            else
                file.m_badLines << lineNumber;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        const QByteArrayView keyBytes = trimmed(line.first(std::max<qsizetype>(equals, 0)));
        if (keyBytes.isEmpty()) {
            if (!fromUtf8(line))
                return SettingsFile(State::NotUtf8);
            file.m_badLines << lineNumber;
            continue;
        }
        const std::optional<QString> key = fromUtf8(keyBytes);
        if (!key)
            return SettingsFile(State::NotUtf8);
        if (inBadSection)
            continue;
        Entry entry { section, *key, {}, Problem::None };
        if (const std::optional<QString> text = fromUtf8(trimmed(line.sliced(equals + 1)))) {
            if (const std::optional<QString> value = valueAsWritten(*text))
                entry.value = *value;
            else
                entry.problem = Problem::Miswritten;
        } else {
            entry.problem = Problem::NotUtf8;
        }
        file.set(std::move(entry));
    }
    return file;
}

const SettingsFile::Entry* SettingsFile::find(const QString& section, const QString& key) const
{
    const auto at = m_index.constFind({ section, key });
    return at == m_index.constEnd() ? nullptr : &m_entries.at(*at);
}

void SettingsFile::set(Entry entry)
{
    const std::pair<QString, QString> name { entry.section, entry.key };
    if (const auto at = m_index.constFind(name); at != m_index.constEnd()) {
        m_entries[*at] = std::move(entry);
        return;
    }
    m_index.insert(name, m_entries.size());
    m_entries << std::move(entry);
}
