/*
 * Checks, row by row, that the JSON record made by TFormMain::BuildReport holds the given time as
 * hours, minutes and seconds in text. BuildReport is called on the class, so no form has to be
 * built.
 */
#include "MainForm/TFormMain.h"

#include <QtTest>

// The saved report's check time has two digits in each part, where the posted one has none padded.
class TstSavedReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkTime_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("saved");

        QTest::newRow("09:05:07") << QTime(9, 5, 7) << QStringLiteral("09:05:07");
        QTest::newRow("midnight") << QTime(0, 0, 0) << QStringLiteral("00:00:00");
        QTest::newRow("10:00:30") << QTime(10, 0, 30) << QStringLiteral("10:00:30");
        QTest::newRow("23:59:59") << QTime(23, 59, 59) << QStringLiteral("23:59:59");
        // 12:34:56.999 must give 12:34:56: the milliseconds are dropped, not rounded up to
        // 12:34:57.
        QTest::newRow("fraction not used") << QTime(12, 34, 56, 999) << QStringLiteral("12:34:56");
    }

    void checkTime()
    {
        QFETCH(QTime, time);
        QFETCH(QString, saved);
        const QJsonObject record = TFormMain::BuildReport(time, true, QString(), QString(), QString());
        QCOMPARE(record.value(QLatin1String("CheckTime")).toString(), saved);
    }
};

QTEST_MAIN(TstSavedReport)
#include "tst_savedreport.moc"
