/*
 * Matches log lines by turning the expected text into an anchored regular expression.
 */
#include "ExpectedLines.h"

#include <QRegularExpression>

bool lineMatches(const QString& expected, const QString& actual)
{
    QString pattern = QRegularExpression::escape(expected);
    pattern.replace(QStringLiteral("\\{\\*\\}"), QStringLiteral(".*"));
    pattern.replace(QStringLiteral("\\{n\\}"), QStringLiteral("[0-9]+"));
    const QRegularExpression line(QStringLiteral("\\A") + pattern + QStringLiteral("\\z"),
        QRegularExpression::DotMatchesEverythingOption);
    return line.match(actual).hasMatch();
}

QString portIn(QString expected, quint16 port)
{
    return expected.replace(QStringLiteral("%PORT%"), QString::number(port));
}
