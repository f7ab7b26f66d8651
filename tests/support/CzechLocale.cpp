/*
 * Switches the process to cs_CZ.UTF-8 in the constructor and undoes that in the destructor. An
 * installed locale is tried first; if setlocale refuses it, a compiled copy is made and LOCPATH is
 * pointed at it for a second try. The object becomes active only after strerror has shown a
 * translated text; on every other path m_why holds the reason.
 */
#include "CzechLocale.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace {

const char kName[] = "cs_CZ.UTF-8";

// A locale folder holding cs_CZ.UTF-8, compiled once per process; empty with the reason on failure.
QString compiledLocales(QString* why)
{
    // Static, so the compiled locale outlives each CzechLocale and the next one can use it again.
    static QTemporaryDir dir;
    static QString error;
    // A failure is remembered as well: later calls give the first error again without another run
    // of localedef.
    static bool tried = false;
    if (!tried) {
        tried = true;
        const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
        if (localedef.isEmpty()) {
            error = QStringLiteral("no localedef to compile cs_CZ.UTF-8");
        } else if (!dir.isValid()) {
            error = QStringLiteral("no folder for the compiled locale");
        } else {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(localedef,
                { QStringLiteral("-i"), QStringLiteral("cs_CZ"), QStringLiteral("-f"),
                    QStringLiteral("UTF-8"), dir.filePath(QString::fromLatin1(kName)) });
            // localedef exits 1 on mere warnings; what counts is the compiled locale
            p.waitForFinished(120000);
            if (!QFileInfo::exists(dir.filePath(QString::fromLatin1(kName) + QStringLiteral("/LC_MESSAGES"))))
                error = QStringLiteral("localedef could not compile cs_CZ.UTF-8 (package locales): ")
                    + QString::fromLocal8Bit(p.readAll()).trimmed();
        }
    }
    *why = error;
    return error.isEmpty() ? dir.path() : QString();
}

} // namespace

CzechLocale::CzechLocale()
{
    // Copied into a QByteArray, because the next setlocale may overwrite the string returned here.
    m_previous = std::setlocale(LC_ALL, nullptr);
    // qgetenv gives an empty value both for an unset and for an empty variable; the flag lets the
    // destructor tell them apart.
    m_hadLocPath = qEnvironmentVariableIsSet("LOCPATH");
    m_previousLocPath = qgetenv("LOCPATH");

    if (!std::setlocale(LC_ALL, kName)) {
        const QString folder = compiledLocales(&m_why);
        if (folder.isEmpty())
            return;
        qputenv("LOCPATH", QFile::encodeName(folder));
        if (!std::setlocale(LC_ALL, kName)) {
            m_why = QStringLiteral("cs_CZ.UTF-8 was compiled but cannot be used");
            return;
        }
    }
    // The messages come from the C library's catalogue, not from the locale.
    if (std::strcmp(std::strerror(ECONNREFUSED), "Connection refused") == 0) {
        m_why = QStringLiteral("the C library has no Czech messages (package libc-l10n)");
        return;
    }
    m_active = true;
}

CzechLocale::~CzechLocale()
{
    std::setlocale(LC_ALL, m_previous.constData());
    if (m_hadLocPath)
        qputenv("LOCPATH", m_previousLocPath);
    else
        qunsetenv("LOCPATH");
}
