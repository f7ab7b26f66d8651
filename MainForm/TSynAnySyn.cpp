/*
 * Colours text one block at a time. highlightBlock() turns the state of the block before into a
 * flag, pieces() scans the line from left to right and returns the spans to colour, and format()
 * gives the look for each span's kind. The flag comes back updated and is stored as this block's
 * state, which is how an open block comment reaches the next block.
 */
#include "MainForm/TSynAnySyn.h"

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isWordStart(QChar c)
{
    return isAsciiLetter(c) || c == QLatin1Char('_');
}

// The extra characters count only after the first one. They make "OK!" or "OK-1" a single longer
// word, which then matches no list entry "OK".
bool isWordChar(QChar c)
{
    return isAsciiLetter(c) || isDigit(c) || c == QLatin1Char('_') || c == QLatin1Char('-')
        || c == QLatin1Char('?') || c == QLatin1Char('!');
}

// Folds only a to z. The result is compared with the lists as they stand, so an entry holding
// lower-case ASCII letters could never match.
QString asciiUpper(QStringView word)
{
    QString upper = word.toString();
    for (QChar& c : upper) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return upper;
}

} // namespace

TSynAnySyn::TSynAnySyn(QTextDocument* document)
    : QSyntaxHighlighter(document)
{
}

QTextCharFormat TSynAnySyn::format(Kind kind) const
{
    QTextCharFormat f;
    switch (kind) {
    case Kind::Plain:
        break;
    case Kind::KeyWord:
        f.setForeground(QColor(0, 128, 0));
        f.setFontWeight(QFont::Bold);
        break;
    case Kind::Constant:
        f.setForeground(QColor(128, 0, 0));
        f.setFontWeight(QFont::Bold);
        break;
    case Kind::Comment:
        f.setForeground(QColor(255, 0, 0));
        f.setFontItalic(true);
        break;
    case Kind::String:
        f.setForeground(QColor(0, 0, 255));
        break;
    }
    return f;
}

QList<TSynAnySyn::Piece> TSynAnySyn::pieces(
    const QString& line, bool& inComment, const QStringList& keyWords, const QStringList& constants)
{
    QList<Piece> result;
    const int n = int(line.size());
    int i = 0;

    // Returns the index just past the closing mark, or the line's length if there is none, and
    // sets inComment to match.
    auto closeBlockComment = [&](int from) {
        const int end = int(line.indexOf(QStringLiteral("*/"), from));
        if (end < 0) {
            inComment = true;
            return n;
        }
        inComment = false;
        return end + 2;
    };

    if (inComment) {
        i = closeBlockComment(0);
        // An empty line inside a comment gives 0: no piece is added, but inComment stays true for
        // the next line.
        if (i > 0)
            result.append({ 0, i, Kind::Comment });
    }

    while (i < n) {
        const QChar c = line.at(i);
        if (isWordStart(c)) {
            int j = i + 1;
            while (j < n && isWordChar(line.at(j)))
                ++j;
            const QString word = asciiUpper(QStringView(line).mid(i, j - i));
            if (keyWords.contains(word))
                result.append({ i, j - i, Kind::KeyWord });
            else if (constants.contains(word))
                result.append({ i, j - i, Kind::Constant });
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && line.at(i + 1) == QLatin1Char('/')) {
            result.append({ i, n - i, Kind::Comment });
            i = n;
        } else if (c == QLatin1Char('/') && i + 1 < n && line.at(i + 1) == QLatin1Char('*')) {
            const int end = closeBlockComment(i + 2);
            result.append({ i, end - i, Kind::Comment });
            i = end;
        } else if (c == QLatin1Char('"')) {
            const int close = int(line.indexOf(QLatin1Char('"'), i + 1));
            // An unclosed string ends with the line; unlike a comment, it is not carried over.
            const int end = close < 0 ? n : close + 1;
            result.append({ i, end - i, Kind::String });
            i = end;
        } else if (c == QLatin1Char('#')) {
            int j = i + 1;
            while (j < n && isDigit(line.at(j)))
                ++j;
            // "#13" gives a piece of length 3, a lone "#" one of length 1.
            result.append({ i, j - i, Kind::String });
            i = j;
        } else if (isDigit(c)) {
            // A number stays plain; letters right after its digits belong to it, not to a new word.
            int j = i + 1;
            while (j < n && (isWordChar(line.at(j)) || line.at(j) == QLatin1Char('.')))
                ++j;
            i = j;
        } else {
            ++i;
        }
    }
    return result;
}

void TSynAnySyn::highlightBlock(const QString& text)
{
    // The first block has no predecessor and gets -1 here, so the test is for 1 and not for any
    // non-zero value.
    bool inComment = previousBlockState() == 1;
    const QList<Piece> found = pieces(text, inComment, KeyWords, Constants);
    for (const Piece& piece : found)
        setFormat(piece.start, piece.length, format(piece.kind));
    // When this value changes, Qt highlights the next block again, so opening or closing a comment
    // spreads downwards.
    setCurrentBlockState(inComment ? 1 : 0);
}
