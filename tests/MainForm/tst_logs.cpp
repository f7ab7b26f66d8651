#include <QtTest>

class Tstlogs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void placeholder() { }
};

QTEST_MAIN(Tstlogs)
#include "tst_logs.moc"
