#include <QtTest>

class Tstwindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void placeholder() { }
};

QTEST_MAIN(Tstwindow)
#include "tst_window.moc"
