/*
 * Fills a TSettings from an INI file and collects the keys of missing or malformed values instead
 * of stopping at the first, so that errorText can name them together. A file that cannot be read
 * ends the load early, with readable false and no keys examined. Most fallbacks are the member
 * initialisers of TSettings, passed in as the current value of the field being set. The settings
 * are complete only when ok() holds.
 */
#include "MainForm/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <optional>

namespace {

// Holds references to the INI object and the list of bad keys, so it must not outlive either.
class Reader
{
public:
    Reader(QSettings& ini, QStringList& badKeys)
        : m_ini(ini)
        , m_badKeys(badKeys)
    {
    }

    // QSettings already strips the quotes that keep leading or trailing blanks; an unquoted value with
    // a comma arrives as a list, which we put back together.
    std::optional<QString> raw(const QString& key) const
    {
        const QVariant value = m_ini.value(key);
        if (!value.isValid())
            return std::nullopt;
        // The separator is fixed, so a,b in the file comes back as "a, b".
        if (value.typeId() == QMetaType::QStringList)
            return value.toStringList().join(QStringLiteral(", "));
        return value.toString();
    }

    // A required value: missing is an error, and so is an empty one unless the caller allows it.
    QString text(const QString& key, bool allowEmpty = false)
    {
        const auto value = raw(key);
        if (!value || (value->isEmpty() && !allowEmpty)) {
            // The caller gets an empty string and carries on; the recorded key is what makes ok()
            // false.
            m_badKeys << key;
            return {};
        }
        return *value;
    }

    QString withDefault(const QString& key, const QString& fallback) const
    {
        // Only a missing key brings in the fallback; a key that is present but empty gives an
        // empty string.
        return raw(key).value_or(fallback);
    }

    quint16 port(const QString& key, quint16 fallback)
    {
        const auto value = raw(key);
        if (!value)
            return fallback;
        bool ok = false;
        const uint number = value->trimmed().toUInt(&ok);
        // 70000 parses as a uint, but the cast below would cut it to 4464, so the range is checked
        // first. Zero passes.
        if (!ok || number > 65535) {
            m_badKeys << key;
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
        // Zero, negative and empty values are all recorded as bad, so a timeout is at least 1 ms.
        if (!ok || number <= 0) {
            m_badKeys << key;
            return fallback;
        }
        return number;
    }

private:
    QSettings& m_ini;
    QStringList& m_badKeys;
};

} // namespace

QString SettingsLoader::defaultPath()
{
    const QString fromEnv = qEnvironmentVariable("POSTWARDEN_CONFIG");
    // A variable that is set but empty counts as not set.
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
    // QSettings treats a missing file as an empty one without an error, so existence and read
    // access are tested beforehand.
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
    // Bad keys are listed in the order of the calls below, which is also their order in the
    // message box.
    Reader read(ini, result.badKeys);
    // The user name and password may be empty, but their keys must be present.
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
    // Must follow the reading of MailHost, which is the fallback here.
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
    if (!readable)
        return QStringLiteral("Soubor s nastavením „%1“ nelze přečíst.").arg(QDir::toNativeSeparators(path));
    QString text = QStringLiteral("V souboru s nastavením „%1“ chybí nebo jsou chybné tyto hodnoty:\n")
                       .arg(QDir::toNativeSeparators(path));
    for (const QString& key : badKeys)
        text += QStringLiteral("\n") + key;
    return text;
}
