#include "MainForm/TFormMain.h"

#include <QtTest>

namespace {

QString repeated(const QString& unit, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += unit;
    return text;
}

} // namespace

class TstAddressCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void isValidEmail_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");

        // accepted
        QTest::newRow("shortest") << QStringLiteral("a@b.c") << true;
        QTest::newRow("plain") << QStringLiteral("jan.novak@firma.cz") << true;
        QTest::newRow("runs joined by - and .") << QStringLiteral("jan-novak.x@mail-server.firma.cz") << true;
        QTest::newRow("upper case and _") << QStringLiteral("A_B@C_D.EF") << true;
        QTest::newRow("digits alone") << QStringLiteral("123@456.789") << true;
        QTest::newRow("underscore runs") << QStringLiteral("_@_._") << true;
        QTest::newRow("- inside the domain") << QStringLiteral("a@b-c.d") << true;
        QTest::newRow("many runs") << QStringLiteral("a.b-c.d@e.f-g.h.i") << true;
        // 40,000 characters: about 20,000 repetitions of a group, far past what a backtracking match
        // of the pattern can hold on its stack.
        QTest::newRow("40,000 characters, long local part")
            << (repeated(QStringLiteral("a."), 19997) + QStringLiteral("b@x.cz")) << true;
        QTest::newRow("40,000 characters, long domain")
            << (QStringLiteral("a@") + repeated(QStringLiteral("c-"), 19997) + QStringLiteral("d.cz"))
            << true;

        // refused
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("blank at the start") << QStringLiteral(" a@b.cz") << false;
        QTest::newRow("blank at the end") << QStringLiteral("a@b.cz ") << false;
        QTest::newRow("blank inside") << QStringLiteral("a b@c.cz") << false;
        QTest::newRow("line break at the end") << QStringLiteral("a@b.cz\n") << false;
        QTest::newRow("CR LF at the end") << QStringLiteral("a@b.cz\r\n") << false;
        QTest::newRow("line break at the start") << QStringLiteral("\na@b.cz") << false;
        QTest::newRow("tab at the end") << QStringLiteral("a@b.cz\t") << false;
        QTest::newRow("NUL inside") << (QStringLiteral("a") + QChar(0) + QStringLiteral("b@c.cz")) << false;
        QTest::newRow("Czech letter in the local part") << QStringLiteral("jiří@firma.cz") << false;
        QTest::newRow("Czech letter in the domain") << QStringLiteral("a@fírma.cz") << false;
        QTest::newRow("Czech letter at the end") << QStringLiteral("a@b.cž") << false;
        QTest::newRow("non-ASCII digit") << QStringLiteral("a@b.٣") << false;
        QTest::newRow("plus") << QStringLiteral("a+b@c.cz") << false;
        QTest::newRow("percent") << QStringLiteral("a%b@c.cz") << false;
        QTest::newRow("apostrophe") << QStringLiteral("o'neil@c.cz") << false;
        QTest::newRow("second @") << QStringLiteral("a@b@c.cz") << false;
        QTest::newRow("two dots in the local part") << QStringLiteral("a..b@c.cz") << false;
        QTest::newRow("two separators in the domain") << QStringLiteral("a@b.-c.cz") << false;
        QTest::newRow(". at the start") << QStringLiteral(".a@b.cz") << false;
        QTest::newRow(". before @") << QStringLiteral("a.@b.cz") << false;
        QTest::newRow("- at the start") << QStringLiteral("-a@b.cz") << false;
        QTest::newRow(". after @") << QStringLiteral("a@.b.cz") << false;
        QTest::newRow(". at the end") << QStringLiteral("a@b.cz.") << false;
        QTest::newRow("- at the end") << QStringLiteral("a@b.cz-") << false;
        QTest::newRow("domain without .") << QStringLiteral("a@bcz") << false;
        QTest::newRow("last separator is -") << QStringLiteral("a@b-cz") << false;
        QTest::newRow("last separator is -, after a .") << QStringLiteral("a@b.c-d") << false;
        QTest::newRow("no local part") << QStringLiteral("@b.cz") << false;
        QTest::newRow("no domain") << QStringLiteral("a@") << false;
        QTest::newRow("no @") << QStringLiteral("a.b.cz") << false;
        QTest::newRow("40,000 characters, last separator is -")
            << (repeated(QStringLiteral("a."), 19997) + QStringLiteral("b@x-cz")) << false;
        QTest::newRow("40,000 characters, . at the end")
            << (QStringLiteral("a@") + repeated(QStringLiteral("c-"), 19997) + QStringLiteral("d.c."))
            << false;
    }

    void isValidEmail()
    {
        QFETCH(QString, text);
        // QTEST compares the result with the "accepted" column of the current row.
        QTEST(TFormMain::IsValidEmail(text), "accepted");
    }
};

// No application object is created, so the check has to work without one.
QTEST_APPLESS_MAIN(TstAddressCheck)
#include "tst_addresscheck.moc"
