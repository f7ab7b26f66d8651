#pragma once

#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

// The short log's colouring: the keyword OK, the constant CHYBA (both without regard to ASCII case),
// C-style comments across lines and "//" comments, double-quoted strings and "#digits".
class TSynAnySyn : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    enum class Kind { Plain, KeyWord, Constant, Comment, String };

    explicit TSynAnySyn(QTextDocument* document);

    QStringList KeyWords { QStringLiteral("OK") };
    QStringList Constants { QStringLiteral("CHYBA") };
    // Every character from 33 ("!") to 127: the logs' word characters. No part of the colouring.
    QString IdentifierChars = [] {
        QString chars;
        for (char16_t c = 33; c <= 127; ++c)
            chars += QChar(c);
        return chars;
    }();

    QTextCharFormat format(Kind kind) const;

    struct Piece
    {
        int start;
        int length;
        Kind kind;
        bool operator==(const Piece&) const = default;
    };
    // The coloured pieces of one line; inComment says whether a "/*" comment runs into it and is
    // updated to whether one runs out of it. Plain pieces are left out.
    static QList<Piece> pieces(
        const QString& line, bool& inComment, const QStringList& keyWords, const QStringList& constants);

protected:
    void highlightBlock(const QString& text) override;
};
