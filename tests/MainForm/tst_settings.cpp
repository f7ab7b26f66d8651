#include <QtTest>

class Tstsettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void placeholder() { }
};

QTEST_MAIN(Tstsettings)
#include "tst_settings.moc"
