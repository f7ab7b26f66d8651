#include "MainForm/TFormMain.h"

#include "platform/HostResolver.h"

#include <QRegularExpression>

bool TFormMain::IsValidEmail(const QString& text)
{
    // The address pattern ^\w+([-.]\w+)*@\w+([-.]\w+)*\.\w+$ in a form that never backtracks, so that
    // the PCRE2 JIT stack cannot run out on a long address (a failed match would read as "no match").
    // It accepts the same texts: \w, [-.] and "@" are disjoint classes, so the runs of word characters
    // and the separators between them are fixed by the text itself, and giving back a character or a
    // group never lets the next item match. The domain's runs are taken as "run and separator" pairs,
    // all of them; the lookbehind then asks that the last separator was a ".", and one last run must
    // end the text. \w stays ASCII (no Unicode properties); \z, unlike $, does not match before a final
    // line break.
    static const QRegularExpression pattern(
        QStringLiteral("\\A\\w++(?:[-.]\\w++)*+@(?:\\w++[-.])++(?<=\\.)\\w++\\z"));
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
