/*
 * Throws one exception for each data row, catches it as std::exception and compares what
 * exceptionText makes of it with the row's text. The expected form is the type's name, a colon and
 * the message, for the program's own exceptions and the standard ones alike.
 */
#include "platform/Exceptions.h"

#include <QtTest>

#include <stdexcept>

class TstExceptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void text_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("ours") << QStringLiteral("ours") << QStringLiteral("ESocketError: Connection refused");
        QTest::newRow("ours, Czech") << QStringLiteral("czech")
                                     << QStringLiteral("EFileError: Přístup odepřen");
        QTest::newRow("standard") << QStringLiteral("std") << QStringLiteral("std::runtime_error: boom");
        // The message of bad_alloc is itself the type's name, so the name stands twice.
        QTest::newRow("allocation") << QStringLiteral("alloc")
                                    << QStringLiteral("std::bad_alloc: std::bad_alloc");
    }

    void text()
    {
        QFETCH(QString, kind);
        QString got;
        try {
            if (kind == QLatin1String("ours"))
                throw ESocketError(QStringLiteral("Connection refused"));
            if (kind == QLatin1String("czech"))
                throw EFileError(QStringLiteral("Přístup odepřen"));
            if (kind == QLatin1String("std"))
                throw std::runtime_error("boom");
            // The kind "alloc" matches none of the tests above and ends here.
            throw std::bad_alloc();
        } catch (const std::exception& e) {
            got = exceptionText(e);
            // what() has to carry text() as UTF-8; the Czech row checks this beyond ASCII.
            if (const auto* ours = dynamic_cast<const Exception*>(&e))
                QCOMPARE(QString::fromUtf8(e.what()), ours->text());
        }
        QTEST(got, "text");
    }
};

QTEST_GUILESS_MAIN(TstExceptions)
#include "tst_exceptions.moc"
