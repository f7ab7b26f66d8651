/*
 * Builds a Startup on the running QApplication and asks the application what has changed: its
 * name, its window icon and the texts that QCoreApplication::translate returns. One test expects
 * Czech for the buttons of Qt's dialogs, the other expects failure texts to come back
 * untranslated. Each test builds its own Startup as a local object and asks while it is alive.
 */
#include "app/Startup.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QtTest>

class TstStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void setsUpTheApplication()
    {
        const Startup startup(*qApp);
        QCOMPARE(QApplication::applicationName(), QStringLiteral("postwarden"));
        QCOMPARE(QApplication::windowIcon().availableSizes().size(), 6);
        // The standard buttons of Qt's own boxes speak Czech.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Ano"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&No"), QStringLiteral("&Ne"));
    }

    // Qt's failure texts that reach the full log stay English, though Qt's Czech catalogue has them.
    void leavesFailureTextsEnglish_data()
    {
        QTest::addColumn<QByteArray>("context");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("socket") << QByteArray("QAbstractSocket") << QByteArray("Connection refused");
        QTest::newRow("socket engine")
            << QByteArray("QNativeSocketEngine") << QByteArray("Network unreachable");
        QTest::newRow("device") << QByteArray("QIODevice") << QByteArray("Unknown error");
        QTest::newRow("xml reader") << QByteArray("QXmlStream") << QByteArray("Premature end of document.");
    }
    void leavesFailureTextsEnglish()
    {
        QFETCH(QByteArray, context);
        QFETCH(QByteArray, text);
        // This catalogue is loaded but never installed, so it cannot affect the application's own
        // translate call below.
        QTranslator catalogue;
        if (!catalogue.load(QLocale(QLocale::Czech), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QSKIP("Qt's Czech translation is not installed (package qt6-translations-l10n)");
        // QTranslator::translate gives an empty string for a text it lacks. Without this check a
        // row with a mistyped context would pass, since an unknown text comes back in English
        // anyway.
        QVERIFY2(!catalogue.translate(context.constData(), text.constData()).isEmpty(),
            "the catalogue has no Czech text for this row, so the row shows nothing");

        const Startup startup(*qApp);
        QCOMPARE(
            QCoreApplication::translate(context.constData(), text.constData()), QString::fromLatin1(text));
    }
};

QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
