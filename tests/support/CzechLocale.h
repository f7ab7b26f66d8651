#pragma once

#include <QByteArray>
#include <QString>

// Puts this process into the locale cs_CZ.UTF-8 for as long as it lives, as QApplication does for a
// Czech user, so that a test sees what the C library then says. Where the system has no such locale,
// one is compiled with localedef into a folder of the test's own (the packages locales and
// libc-l10n bring its sources and the Czech messages).
//
//   const CzechLocale czech;
//   if (!czech.active())
//       QSKIP(qPrintable(czech.why()));
class CzechLocale
{
public:
    CzechLocale();
    ~CzechLocale();
    CzechLocale(const CzechLocale&) = delete;
    CzechLocale& operator=(const CzechLocale&) = delete;

    // True when the C library now speaks Czech.
    bool active() const { return m_active; }
    QString why() const { return m_why; }

private:
    QByteArray m_previous;
    QByteArray m_previousLocPath;
    bool m_hadLocPath = false;
    bool m_active = false;
    QString m_why;
};
