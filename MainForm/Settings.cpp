#include "MainForm/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <optional>

namespace {

// The value that a line of the file means, as the README tells how to write one: the text after "="
// without the blanks around it; in double quotes, all between them, with \\ for \ and \" for ".
// A leading @@ stands for @. Nothing when the text is not written that way.
std::optional<QString> asWritten(const QString& afterEquals)
{
    const QString text = afterEquals.trimmed();
    QString value;
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) {
        for (qsizetype i = 1; i < text.size() - 1; ++i) {
            QChar c = text.at(i);
            if (c == u'"')
                return std::nullopt;
            if (c == u'\\') {
                if (i + 1 == text.size() - 1)
                    return std::nullopt;
                c = text.at(++i);
                if (c != u'\\' && c != u'"')
                    return std::nullopt;
            }
            value += c;
        }
    } else {
        for (const QChar c : { u';', u'\\', u'"', u',' }) {
            if (text.contains(c))
                return std::nullopt;
        }
        value = text;
    }
    if (value.startsWith(QLatin1String("@@")))
        value.remove(0, 1);
    return value;
}

// The text after "=" of each key's last line in its group, as the file holds it.
QHash<QString, QString> writtenLines(const QString& path)
{
    QHash<QString, QString> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QString group = QStringLiteral("General");
    QString content = QString::fromUtf8(file.readAll());
    if (content.startsWith(QChar(0xFEFF))) // a byte-order mark, which QSettings skips as well
        content.remove(0, 1);
    for (const QString& line : content.split(lineEnd)) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';'))
            continue;
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            group = trimmed.mid(1, trimmed.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            lines.insert(group + u'/' + line.left(equals).trimmed(), line.mid(equals + 1));
    }
    return lines;
}

class Reader
{
public:
    Reader(const QString& path, QSettings& ini, SettingsLoadResult& result)
        : m_ini(ini)
        , m_written(writtenLines(path))
        , m_result(result)
    {
    }

    // The value, or nothing when the key is missing. QSettings ends an unquoted value at ";", decodes
    // backslash escapes, splits at commas and reads @Name(...) as a typed value; a value that it
    // reads otherwise than it is written is never used changed: its key is refused.
    std::optional<QString> raw(const QString& key)
    {
        const QVariant value = m_ini.value(key);
        const auto written = m_written.constFind(key);
        if (!value.isValid() && written == m_written.constEnd())
            return std::nullopt;
        if (!value.isValid() || written == m_written.constEnd() || value.typeId() != QMetaType::QString
            || asWritten(*written) != value.toString()) {
            m_result.miswrittenKeys << key;
            return std::nullopt;
        }
        return value.toString();
    }

    // A required value: missing is an error, and so is an empty one unless the caller allows it.
    QString text(const QString& key, bool allowEmpty = false)
    {
        const auto value = raw(key);
        if (refused(key))
            return {};
        if (!value || (value->isEmpty() && !allowEmpty)) {
            m_result.badKeys << key;
            return {};
        }
        return *value;
    }

    QString withDefault(const QString& key, const QString& fallback) { return raw(key).value_or(fallback); }

    quint16 port(const QString& key, quint16 fallback)
    {
        const auto value = raw(key);
        if (!value)
            return fallback;
        bool ok = false;
        const uint number = value->trimmed().toUInt(&ok);
        if (!ok || number > 65535) {
            m_result.badKeys << key;
            return fallback;
        }
        return quint16(number);
    }

    int milliseconds(const QString& key, int fallback)
    {
        const auto value = raw(key);
        if (!value)
            return fallback;
        bool ok = false;
        const int number = value->trimmed().toInt(&ok);
        if (!ok || number <= 0) {
            m_result.badKeys << key;
            return fallback;
        }
        return number;
    }

private:
    bool refused(const QString& key) const { return m_result.miswrittenKeys.contains(key); }

    QSettings& m_ini;
    const QHash<QString, QString> m_written;
    SettingsLoadResult& m_result;
};

} // namespace

QString SettingsLoader::defaultPath()
{
    const QString fromEnv = qEnvironmentVariable("POSTWARDEN_CONFIG");
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(dir).filePath(QStringLiteral("postwarden/postwarden.conf"));
}

SettingsLoadResult SettingsLoader::load(const QString& path)
{
    SettingsLoadResult result;
    result.path = path;

    QFile probe(path);
    if (!QFileInfo(path).isFile() || !probe.open(QIODevice::ReadOnly)) {
        result.readable = false;
        return result;
    }
    probe.close();

    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError) {
        result.readable = false;
        return result;
    }

    TSettings& s = result.settings;
    Reader read(path, ini, result);
    s.TestUserName = read.text(QStringLiteral("Settings/TestUserName"), true);
    s.TestPassword = read.text(QStringLiteral("Settings/TestPassword"), true);
    s.MailHost = read.text(QStringLiteral("Settings/MailHost"));
    s.SmtpPort = read.port(QStringLiteral("Settings/SmtpPort"), s.SmtpPort);
    s.Pop3Port = read.port(QStringLiteral("Settings/Pop3Port"), s.Pop3Port);
    s.TestRecipient = read.text(QStringLiteral("Settings/TestRecipient"));
    s.TestSubjectPrefix = read.withDefault(QStringLiteral("Settings/TestSubjectPrefix"), s.TestSubjectPrefix);
    s.TestSender = read.text(QStringLiteral("Settings/TestSender"));
    s.ReportServiceUrl = read.text(QStringLiteral("Settings/ReportServiceUrl"));

    s.SearchHost = read.text(QStringLiteral("Run/SearchHost"));
    s.ToolsHost = read.text(QStringLiteral("Run/ToolsHost"));
    s.ResolverAddress = read.text(QStringLiteral("Run/ResolverAddress"));
    s.RouterAddress1 = read.text(QStringLiteral("Run/RouterAddress1"));
    s.RouterAddress2 = read.text(QStringLiteral("Run/RouterAddress2"));
    s.TelnetHost = read.withDefault(QStringLiteral("Run/TelnetHost"), s.MailHost);
    s.TelnetPort = read.port(QStringLiteral("Run/TelnetPort"), s.TelnetPort);

    s.Limits.connectTimeoutMs
        = read.milliseconds(QStringLiteral("Limits/ConnectTimeoutMs"), s.Limits.connectTimeoutMs);
    s.Limits.readTimeoutMs
        = read.milliseconds(QStringLiteral("Limits/ReadTimeoutMs"), s.Limits.readTimeoutMs);
    return result;
}

QString SettingsLoadResult::errorText() const
{
    const QString file = QDir::toNativeSeparators(path);
    if (!readable)
        return QStringLiteral("Soubor s nastavením „%1“ nelze přečíst.").arg(file);
    QString text;
    if (!badKeys.isEmpty()) {
        text = QStringLiteral("V souboru s nastavením „%1“ chybí nebo jsou chybné tyto hodnoty:\n").arg(file);
        for (const QString& key : badKeys)
            text += QStringLiteral("\n") + key;
    }
    if (!miswrittenKeys.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += QStringLiteral("V souboru s nastavením „%1“ jsou tyto hodnoty zapsány tak, že by je program "
                               "přečetl jinak:\n")
                    .arg(file);
        for (const QString& key : miswrittenKeys)
            text += QStringLiteral("\n") + key;
        // The example uses the key's name only: the value, a password perhaps, is never shown.
        const QString name = miswrittenKeys.first().section(u'/', -1);
        text += QStringLiteral("\n\nNapište takovou hodnotu celou do uvozovek, například %1=\"ab;c, d\". "
                               "V uvozovkách zůstanou středníky, mřížky, čárky i mezery na začátku a na "
                               "konci; zpětné lomítko v nich napište jako \\\\, uvozovku jako \\\" a @ na "
                               "začátku hodnoty jako @@.")
                    .arg(name);
    }
    return text;
}
