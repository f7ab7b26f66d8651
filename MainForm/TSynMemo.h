#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QStringView>
#include <QTextCursor>

#include <optional>
#include <utility>

// A read-only log: a list of lines that only ever grows at its end or has its last line extended.
// A line may hold CR, LF or another character that Qt would break the line at: it stays one line,
// shown with visible marks, and keeps its bytes in wholeText().
//
// A block of the document shows its line character for character, marks in place of the breaks,
// but at most about kShownChars of it: laying out and drawing a line costs memory and time with its
// length, and an answer of megabytes would hold the window for seconds. A shortened block ends in
// a grey mark that stands for the rest of its line; the text stays whole, in lines(), in
// wholeText() and in a copy.
class TSynMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    static constexpr qsizetype kShownChars = 4096;

    explicit TSynMemo(QWidget* parent = nullptr);

    int lineCount() const { return int(m_lines.size()); }
    const QStringList& lines() const { return m_lines; }
    void addLine(const QString& text);
    // Throws ELogLineError when the log has no line, and then leaves it empty.
    void appendToLastLine(const QString& text);

    // Every line followed by CR LF; empty for a log without lines.
    QString wholeText() const;
    void clearLines();

    // 1-based number of the first line on screen; scrollToEnd() asks for the last one, and the view
    // clamps it so that it never scrolls past the end.
    int topLine() const;
    void scrollToEnd();
    int visibleRows() const;

    int rightEdge() const { return m_rightEdge; }
    void setRightEdge(int column);

    // A run of these characters is a word for a double-click and for Ctrl+Left and Ctrl+Right;
    // without any, Qt's own word boundaries apply.
    const QString& wordChars() const { return m_wordChars; }
    void setWordChars(const QString& chars) { m_wordChars = chars; }

    // The mark that ends a shortened block.
    static QChar goesOnMark() { return QChar(0x2026); }

    // The number of a line's first characters that its block shows; the block of a longer line
    // holds the goes-on mark after them.
    static qsizetype shownLength(QStringView line);

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The mark shown in place of a character that would break a line; any other stays itself.
    static QChar markFor(QChar breaking);
    static QString displayForm(QStringView text);
    static void insertShown(QTextCursor& cursor, QStringView line, qsizetype from);
    // The text of the lines between two positions of the document, as the lines hold it: the mark
    // of a shortened block stands for the rest of its line. Lines are joined by LF, as Qt copies.
    QString textBetween(int from, int to) const;
    void offerSelection() const;
    // The x of the right margin line in viewport coordinates.
    qreal rightEdgeX() const;

    int charClass(QChar c) const;
    std::pair<int, int> runAround(int position) const;
    int nextWordStart(int position) const;
    int previousWordStart(int position) const;
    int charUnder(const QPoint& point) const;
    void extendWordSelection(const QPoint& point);

    QStringList m_lines;
    int m_rightEdge = 80;
    QString m_wordChars;
    // The run that a double-click selected, in document positions, while its button is held.
    std::optional<std::pair<int, int>> m_clickedWord;
};
