#include "MainForm/TFormMain.h"

#include "platform/HostResolver.h"

#include <QRegularExpression>

bool TFormMain::IsValidEmail(const QString& text)
{
    // \w stays ASCII (no Unicode properties), and \z, unlike $, does not match before a final line break.
    static const QRegularExpression pattern(QStringLiteral("\\A\\w+([-.]\\w+)*@\\w+([-.]\\w+)*\\.\\w+\\z"));
    return pattern.match(text).hasMatch();
}

bool TFormMain::TestDns(const QString& hostName)
{
    QString address;
    const bool resolved = ResolveHost(hostName, address);
    AddFullLine(QStringLiteral("Host ip:") + address);
    return resolved;
}

bool TFormMain::ResolveHost(const QString& hostName, QString& address)
{
    const std::optional<QString> found = HostResolver::lookup(hostName, m_settings.Limits.connectTimeoutMs);
    if (!found)
        return false;
    address = *found;
    return true;
}
