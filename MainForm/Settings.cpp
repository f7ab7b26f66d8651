#include "MainForm/Settings.h"

#include <QDir>
#include <QStandardPaths>

#include <limits>
#include <optional>
#include <utility>

namespace {

using Kind = SettingsProblem::Kind;

SettingsProblem problem(Kind kind, const QString& key)
{
    SettingsProblem problem;
    problem.kind = kind;
    problem.key = key;
    return problem;
}

// Reads the program's keys from the file, notes each key it asks for, and records why a key cannot be
// used; what is left over in the file is unknown.
class Reader
{
public:
    Reader(const SettingsFile& file, QList<SettingsProblem>& problems)
        : m_file(file)
        , m_problems(problems)
    {
    }

    // A required value: missing is an error, and so is an empty one unless the caller allows it.
    QString text(const QString& section, const QString& key, bool allowEmpty = false)
    {
        QString value;
        const Found found = lookUp(section, key, value);
        if (found == Found::Missing || (found == Found::Value && value.isEmpty() && !allowEmpty))
            m_problems << problem(Kind::Missing, name(section, key));
        return found == Found::Value ? value : QString();
    }

    QString withDefault(const QString& section, const QString& key, const QString& fallback)
    {
        QString value;
        return lookUp(section, key, value) == Found::Value ? value : fallback;
    }

    // A whole number from min to max in decimal digits; the fallback when the key is absent.
    qint64 number(const QString& section, const QString& key, qint64 fallback, qint64 min, qint64 max)
    {
        QString value;
        const Found found = lookUp(section, key, value);
        if (found != Found::Value)
            return fallback;
        bool digits = !value.isEmpty() && value.size() <= 18;
        for (const QChar c : value)
            digits = digits && c >= u'0' && c <= u'9';
        const qint64 number = digits ? value.toLongLong() : -1;
        if (!digits || number < min || number > max) {
            SettingsProblem bad = problem(Kind::BadNumber, name(section, key));
            bad.min = min;
            bad.max = max;
            m_problems << bad;
            return fallback;
        }
        return number;
    }

    // Every key of the file that no read asked for, and every line that is not one of the file's kinds.
    void reportTheRest()
    {
        for (const SettingsFile::Entry& entry : m_file.entries()) {
            if (m_asked.contains({ entry.section, entry.key }))
                continue;
            SettingsProblem unknown = problem(Kind::Unknown, name(entry.section, entry.key));
            for (const auto& [section, key] : m_asked) {
                if (key == entry.key)
                    unknown.ownSection = section;
            }
            m_problems << unknown;
        }
        for (const int line : m_file.badLines()) {
            SettingsProblem bad = problem(Kind::BadLine, QString());
            bad.line = line;
            m_problems << bad;
        }
    }

private:
    enum class Found { Missing, Refused, Value };

    static QString name(const QString& section, const QString& key)
    {
        return section.isEmpty() ? key : section + u'/' + key;
    }

    Found lookUp(const QString& section, const QString& key, QString& value)
    {
        m_asked << std::pair { section, key };
        const SettingsFile::Entry* entry = m_file.find(section, key);
        if (!entry)
            return Found::Missing;
        switch (entry->problem) {
        case SettingsFile::Problem::None:
            value = entry->value;
            return Found::Value;
        case SettingsFile::Problem::Miswritten:
            m_problems << problem(Kind::Miswritten, name(section, key));
            return Found::Refused;
        case SettingsFile::Problem::NotUtf8:
            m_problems << problem(Kind::NotUtf8, name(section, key));
            return Found::Refused;
        }
        return Found::Refused;
    }

    const SettingsFile& m_file;
    QList<SettingsProblem>& m_problems;
    QList<std::pair<QString, QString>> m_asked;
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
    const SettingsFile file = SettingsFile::read(path);
    result.file = file.state();
    if (result.file != SettingsFile::State::Read)
        return result;

    TSettings& s = result.settings;
    Reader read(file, result.problems);
    const QString settings = QStringLiteral("Settings");
    s.TestUserName = read.text(settings, QStringLiteral("TestUserName"), true);
    s.TestPassword = read.text(settings, QStringLiteral("TestPassword"), true);
    s.MailHost = read.text(settings, QStringLiteral("MailHost"));
    s.SmtpPort = quint16(read.number(settings, QStringLiteral("SmtpPort"), s.SmtpPort, 0, 65535));
    s.Pop3Port = quint16(read.number(settings, QStringLiteral("Pop3Port"), s.Pop3Port, 0, 65535));
    s.TestRecipient = read.text(settings, QStringLiteral("TestRecipient"));
    s.TestSubjectPrefix
        = read.withDefault(settings, QStringLiteral("TestSubjectPrefix"), s.TestSubjectPrefix);
    s.TestSender = read.text(settings, QStringLiteral("TestSender"));
    s.ReportServiceUrl = read.text(settings, QStringLiteral("ReportServiceUrl"));

    const QString run = QStringLiteral("Run");
    s.SearchHost = read.text(run, QStringLiteral("SearchHost"));
    s.ToolsHost = read.text(run, QStringLiteral("ToolsHost"));
    s.ResolverAddress = read.text(run, QStringLiteral("ResolverAddress"));
    s.RouterAddress1 = read.text(run, QStringLiteral("RouterAddress1"));
    s.RouterAddress2 = read.text(run, QStringLiteral("RouterAddress2"));
    s.TelnetHost = read.withDefault(run, QStringLiteral("TelnetHost"), s.MailHost);
    s.TelnetPort = quint16(read.number(run, QStringLiteral("TelnetPort"), s.TelnetPort, 0, 65535));

    const QString limits = QStringLiteral("Limits");
    constexpr qint64 kMaxMs = std::numeric_limits<int>::max();
    s.Limits.connectTimeoutMs
        = int(read.number(limits, QStringLiteral("ConnectTimeoutMs"), s.Limits.connectTimeoutMs, 1, kMaxMs));
    s.Limits.readTimeoutMs
        = int(read.number(limits, QStringLiteral("ReadTimeoutMs"), s.Limits.readTimeoutMs, 1, kMaxMs));

    read.reportTheRest();
    return result;
}

namespace {

QString fileText(SettingsFile::State state, const QString& file)
{
    switch (state) {
    case SettingsFile::State::Read:
        break;
    case SettingsFile::State::Missing:
        return QStringLiteral(
            "Soubor s nastavením „%1“ neexistuje. Jiný soubor lze zadat proměnnou prostředí "
            "POSTWARDEN_CONFIG.")
            .arg(file);
    case SettingsFile::State::Directory:
        return QStringLiteral("„%1“ je složka, ne soubor s nastavením.").arg(file);
    case SettingsFile::State::NoPermission:
        return QStringLiteral("Soubor s nastavením „%1“ nelze přečíst: k jeho čtení nemáte oprávnění.")
            .arg(file);
    case SettingsFile::State::Unreadable:
        return QStringLiteral("Soubor s nastavením „%1“ nelze přečíst.").arg(file);
    case SettingsFile::State::NotUtf8:
        return QStringLiteral("Soubor s nastavením „%1“ není v kódování UTF-8. Program čte jen soubory "
                              "v kódování UTF-8; uložte ho v něm.")
            .arg(file);
    }
    return QString();
}

// One line of the message for a problem; never the value.
QString problemLine(const SettingsProblem& problem)
{
    switch (problem.kind) {
    case Kind::BadNumber:
        return QStringLiteral("%1 (celé číslo od %2 do %3)")
            .arg(problem.key)
            .arg(problem.min)
            .arg(problem.max);
    case Kind::Unknown:
        if (!problem.key.contains(u'/'))
            return problem.ownSection.isEmpty()
                ? QStringLiteral("%1 (před prvním oddílem)").arg(problem.key)
                : QStringLiteral("%1 (před prvním oddílem; patří do oddílu [%2])")
                      .arg(problem.key, problem.ownSection);
        return problem.ownSection.isEmpty()
            ? problem.key
            : QStringLiteral("%1 (patří do oddílu [%2])").arg(problem.key, problem.ownSection);
    case Kind::BadLine:
        return QStringLiteral("řádek %1").arg(problem.line);
    case Kind::Missing:
    case Kind::Miswritten:
    case Kind::NotUtf8:
        break;
    }
    return problem.key;
}

} // namespace

QString SettingsLoadResult::errorText() const
{
    const QString path = QDir::toNativeSeparators(this->path);
    if (file != SettingsFile::State::Read)
        return fileText(file, path);

    const std::pair<Kind, QString> groups[] = {
        { Kind::Missing, QStringLiteral("Chybí nebo jsou prázdné:") },
        { Kind::BadNumber, QStringLiteral("Nejsou celým číslem v povoleném rozsahu:") },
        { Kind::Unknown,
            QStringLiteral("Program je nezná (překlep, nebo klíč v jiném oddílu, než do kterého patří):") },
        { Kind::NotUtf8,
            QStringLiteral("Nejsou zapsány v kódování UTF-8 (uložte soubor v kódování UTF-8):") },
        { Kind::Miswritten, QStringLiteral("Nejsou zapsány tak, jak je soubor s nastavením předepisuje:") },
        { Kind::BadLine,
            QStringLiteral("Řádky, které nejsou ani oddíl, ani klíč s hodnotou, ani komentář:") },
    };
    QString text
        = QStringLiteral("V souboru s nastavením „%1“ je třeba opravit tyto klíče a řádky:").arg(path);
    for (const auto& [kind, heading] : groups) {
        QString firstKey;
        for (const SettingsProblem& problem : problems) {
            if (problem.kind != kind)
                continue;
            if (firstKey.isNull())
                text += QStringLiteral("\n\n") + heading;
            firstKey = problem.key;
            text += QStringLiteral("\n") + problemLine(problem);
        }
        if (kind == Kind::Miswritten && !firstKey.isNull()) {
            // The example uses the key's name only: the value, a password perhaps, is never shown.
            text += QStringLiteral("\nNapište takovou hodnotu celou do uvozovek, například %1=\"ab;c, d\". "
                                   "V uvozovkách zůstanou středníky, mřížky, čárky i mezery na začátku a na "
                                   "konci; zpětné lomítko v nich napište jako \\\\, uvozovku jako \\\" a @ "
                                   "na začátku hodnoty jako @@.")
                        .arg(firstKey.section(u'/', -1));
        }
    }
    return text;
}
