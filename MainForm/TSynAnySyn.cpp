#include "MainForm/TSynAnySyn.h"

#include "MainForm/TSynMemo.h"

#include <algorithm>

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

TSynAnySyn::TSynAnySyn(TSynMemo* log)
    : QSyntaxHighlighter(log->document())
    , m_log(log)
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

QList<TSynAnySyn::Piece> TSynAnySyn::pieces(QStringView line, bool& inComment, const QStringList& keyWords,
    const QStringList& constants, qsizetype shown)
{
    QList<Piece> result;
    const qsizetype n = line.size();
    const qsizetype end = shown < 0 ? n : std::min(shown, n);
    qsizetype i = 0;
    auto add = [&](qsizetype start, qsizetype length, Kind kind) {
        if (start < end)
            result.append({ int(start), int(std::min(length, end - start)), kind });
    };

    auto closeBlockComment = [&](qsizetype from) {
        const qsizetype close = line.indexOf(u"*/", from);
        if (close < 0) {
            inComment = true;
            return n;
        }
        inComment = false;
        return close + 2;
    };

    if (inComment) {
        i = closeBlockComment(0);
        if (i > 0)
            add(0, i, Kind::Comment);
    }

    while (i < n) {
        const QChar c = line.at(i);
        if (isWordStart(c)) {
            qsizetype j = i + 1;
            while (j < n && isWordChar(line.at(j)))
                ++j;
            // Past what is shown only whether a comment runs on matters, and no word changes that.
            if (i < end) {
                const QString word = asciiUpper(line.mid(i, j - i));
                if (keyWords.contains(word))
                    add(i, j - i, Kind::KeyWord);
                else if (constants.contains(word))
                    add(i, j - i, Kind::Constant);
            }
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && line.at(i + 1) == QLatin1Char('/')) {
            add(i, n - i, Kind::Comment);
            i = n;
        } else if (c == QLatin1Char('/') && i + 1 < n && line.at(i + 1) == QLatin1Char('*')) {
            const qsizetype close = closeBlockComment(i + 2);
            add(i, close - i, Kind::Comment);
            i = close;
        } else if (c == QLatin1Char('"')) {
            const qsizetype quote = line.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype close = quote < 0 ? n : quote + 1;
            add(i, close - i, Kind::String);
            i = close;
        } else if (c == QLatin1Char('#')) {
            qsizetype j = i + 1;
            while (j < n && isDigit(line.at(j)))
                ++j;
            add(i, j - i, Kind::String);
            i = j;
        } else if (isDigit(c)) {
            // A number stays plain; letters right after its digits belong to it, not to a new word.
            qsizetype j = i + 1;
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
    bool inComment = previousBlockState() == 1;
    // A shortened block: its shown start is coloured as the start of the whole line.
    QStringView line = text;
    qsizetype shown = -1;
    const int n = currentBlock().blockNumber();
    if (m_log && n < m_log->lineCount() && m_log->lines().at(n).size() > text.size()) {
        line = m_log->lines().at(n);
        shown = TSynMemo::shownLength(line);
    }
    const QList<Piece> found = pieces(line, inComment, KeyWords, Constants, shown);
    for (const Piece& piece : found)
        setFormat(piece.start, piece.length, format(piece.kind));
    setCurrentBlockState(inComment ? 1 : 0);
}
