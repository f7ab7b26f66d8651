#pragma once

#include "MainForm/SettingsFile.h"
#include "platform/NetLimits.h"

#include <QList>
#include <QString>

// What the program reads once at start, before the window exists, and never writes.
// The password goes to the mail server and nowhere else: nothing here prints it.
struct TSettings
{
    // [Settings]
    QString TestUserName;
    QString TestPassword;
    QString MailHost;
    quint16 SmtpPort = 25;
    quint16 Pop3Port = 110;
    QString TestRecipient;
    QString TestSubjectPrefix = QStringLiteral("Test message ID: ");
    QString TestSender;
    QString ReportServiceUrl;

    // [Run]: the targets of a run
    QString SearchHost;
    QString ToolsHost;
    QString ResolverAddress;
    QString RouterAddress1;
    QString RouterAddress2;
    QString TelnetHost; // defaults to MailHost
    quint16 TelnetPort = 25;

    // [Limits]
    NetLimits Limits;
};

// Why the file's content cannot be used, one key (as "Section/Key") or line each; never a value.
struct SettingsProblem
{
    enum class Kind {
        Missing, // a key without a default is absent, or empty where it may not be
        BadNumber, // not a whole number from min to max
        Miswritten, // not written as the README tells, so it could be meant otherwise
        NotUtf8,
        Unknown, // a key that the program does not know, or one in another section than its own
        BadLine, // neither blank, a comment, a section header nor a key line
    };
    Kind kind = Kind::Missing;
    QString key; // "Section/Key"; the key alone above the first section; empty for BadLine
    int line = 0; // BadLine
    qint64 min = 0; // BadNumber
    qint64 max = 0;
    QString ownSection; // Unknown: the section where the program reads a key of this name, if any
};

struct SettingsLoadResult
{
    TSettings settings;
    QString path;
    SettingsFile::State file = SettingsFile::State::Read;
    QList<SettingsProblem> problems; // keys in the order the program reads them, then the file's

    bool ok() const { return file == SettingsFile::State::Read && problems.isEmpty(); }
    // The Czech text of the message box that stops the start; names the file and every bad key or
    // line, and says how to write a refused value.
    QString errorText() const;
};

class SettingsLoader
{
public:
    // POSTWARDEN_CONFIG when set, else postwarden.conf in the user's configuration directory.
    static QString defaultPath();
    static SettingsLoadResult load(const QString& path);
};
