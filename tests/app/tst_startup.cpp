/*
 * Builds Startup on the running QApplication, then reads the application name, the window icon and
 * two translations back from Qt's global state.
 */
#include "app/Startup.h"

#include <QApplication>
#include <QIcon>
#include <QtTest>

class TstStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void setsUpTheApplication()
    {
        // Held in a named variable so that it is still alive while the checks below run.
        const Startup startup(*qApp);
        QCOMPARE(QApplication::applicationName(), QStringLiteral("postwarden"));
        QCOMPARE(QApplication::windowIcon().availableSizes().size(), 6);
        // The standard buttons of Qt's own boxes speak Czech.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Ano"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&No"), QStringLiteral("&Ne"));
    }
};

QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
