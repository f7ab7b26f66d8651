#include <QtTest>

class Tstdatafile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void placeholder() { }
};

QTEST_MAIN(Tstdatafile)
#include "tst_datafile.moc"
