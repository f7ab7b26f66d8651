#pragma once

#include <QStringList>
#include <QStringView>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class TSynMemo;

// The short log's colouring: the keyword OK, the constant CHYBA (both without regard to ASCII case),
// C-style comments across lines and "//" comments, double-quoted strings and "#digits".
class TSynAnySyn : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    enum class Kind { Plain, KeyWord, Constant, Comment, String };

    explicit TSynAnySyn(QTextDocument* document);
    // Colours a log, reading each line whole where the log shows only its start: a "/*" beyond
    // what is shown still makes the lines after it a comment.
    explicit TSynAnySyn(TSynMemo* log);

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
    // updated to whether one runs out of it. Plain pieces are left out, and so are pieces from the
    // position shown on, where a piece that runs across it is cut; inComment still follows the
    // whole line.
    static QList<Piece> pieces(QStringView line, bool& inComment, const QStringList& keyWords,
        const QStringList& constants, qsizetype shown = -1);

protected:
    void highlightBlock(const QString& text) override;

private:
    const TSynMemo* m_log = nullptr;
};
