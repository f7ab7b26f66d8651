#include <QtTest>

class Tsthighlighter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void placeholder() { }
};

QTEST_MAIN(Tsthighlighter)
#include "tst_highlighter.moc"
