#include "reporting/ReportRecord.h"

#include <QtTest>

class TstReportRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void checkTime_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("posted");

        QTest::newRow("09:05:07") << QTime(9, 5, 7) << QStringLiteral("9:5:7");
        QTest::newRow("midnight") << QTime(0, 0, 0) << QStringLiteral("0:0:0");
        QTest::newRow("10:00:30") << QTime(10, 0, 30) << QStringLiteral("10:0:30");
        QTest::newRow("23:59:59") << QTime(23, 59, 59) << QStringLiteral("23:59:59");
        QTest::newRow("fraction not used") << QTime(12, 34, 56, 999) << QStringLiteral("12:34:56");
    }

    void checkTime()
    {
        QFETCH(QTime, time);
        QFETCH(QString, posted);
        QCOMPARE(ReportRecord::checkTime(time), posted);
    }

    void members_data()
    {
        QTest::addColumn<bool>("status");
        QTest::newRow("true") << true;
        QTest::newRow("false") << false;
    }

    void members()
    {
        QFETCH(bool, status);
        const QJsonObject record = ReportRecord::make(
            QStringLiteral("9:5:7"), status, QString(), QStringLiteral("U0w="), QStringLiteral("Rkw="));
        QStringList keys = record.keys();
        // The expected names below are in alphabetical order to match this.
        keys.sort();
        QCOMPARE(keys, QString::fromLatin1("CheckTime FullLog Mail SimpleLog Status").split(u' '));
        QCOMPARE(record.value(QLatin1String("CheckTime")), QJsonValue(QStringLiteral("9:5:7")));
        // toBool() gives false for a string as well, so without this check a Status of "false" as
        // text would pass in the false row.
        QVERIFY(record.value(QLatin1String("Status")).isBool());
        QCOMPARE(record.value(QLatin1String("Status")).toBool(), status);
        // toString() gives an empty string for a missing or non-string member too, so the type has
        // to be checked before the empty value means anything.
        QVERIFY(record.value(QLatin1String("Mail")).isString());
        QCOMPARE(record.value(QLatin1String("Mail")).toString(), QString());
        QCOMPARE(record.value(QLatin1String("SimpleLog")).toString(), QStringLiteral("U0w="));
        QCOMPARE(record.value(QLatin1String("FullLog")).toString(), QStringLiteral("Rkw="));
    }
};

QTEST_MAIN(TstReportRecord)
#include "tst_reportrecord.moc"
