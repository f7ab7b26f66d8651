#pragma once

#include "platform/NetLimits.h"

#include <QString>
#include <QStringList>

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

struct SettingsLoadResult
{
    TSettings settings;
    QString path;
    bool readable = true;
    QStringList badKeys; // "Group/Key", in the order of the file's format
    // Keys whose value the INI reader would read otherwise than it is written (an unquoted ";" ends
    // it, a backslash is an escape...); refused rather than used changed.
    QStringList miswrittenKeys;

    bool ok() const { return readable && badKeys.isEmpty() && miswrittenKeys.isEmpty(); }
    // The Czech text of the message box that stops the start; names the file and every bad key, and
    // says how to write a refused value.
    QString errorText() const;
};

class SettingsLoader
{
public:
    // POSTWARDEN_CONFIG when set, else postwarden.conf in the user's configuration directory.
    static QString defaultPath();
    static SettingsLoadResult load(const QString& path);
};
