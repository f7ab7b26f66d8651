#include "MainForm/TSynMemo.h"

#include "platform/Exceptions.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <utility>

TSynMemo::TSynMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUndoRedoEnabled(false);

    // Liberation Mono has the metrics of Courier New, for systems without it.
    QFont font(QStringLiteral("Courier New"));
    font.setFamilies({ QStringLiteral("Courier New"), QStringLiteral("Liberation Mono") });
    font.setPixelSize(13);
    font.setFixedPitch(true);
    font.setStyleHint(QFont::TypeWriter);
    font.setStyleStrategy(QFont::NoAntialias);
    setFont(font);
    document()->setDefaultFont(font);

    // Both bars are always on, so a new range needs no new layout of the scroll area. Qt queues
    // one for every change of range all the same, which is every line; during a run nothing but
    // the paint is delivered, so they would pile up for as long as the run lasts.
    for (QScrollBar* bar : { verticalScrollBar(), horizontalScrollBar() })
        disconnect(bar, &QAbstractSlider::rangeChanged, this, nullptr);
}

QString TSynMemo::displayForm(const QString& text)
{
    // Each character that the text document would break a line at gets a visible mark of its own:
    // CR and LF their control pictures, the line and paragraph separators a newline sign and a
    // pilcrow, and the two noncharacters that Qt takes for frame boundaries the replacement character.
    static constexpr std::pair<char16_t, char16_t> kMarks[] = {
        { u'\r', u'\u240D' },
        { u'\n', u'\u240A' },
        { u'\u2028', u'\u2424' },
        { u'\u2029', u'\u00B6' },
        { u'\uFDD0', u'\uFFFD' },
        { u'\uFDD1', u'\uFFFD' },
    };
    QString shown = text;
    for (const auto& [breaking, mark] : kMarks)
        shown.replace(QChar(breaking), QChar(mark));
    return shown;
}

void TSynMemo::addLine(const QString& text)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (!m_lines.isEmpty())
        cursor.insertBlock();
    cursor.insertText(displayForm(text));
    m_lines.append(text);
}

void TSynMemo::appendToLastLine(const QString& text)
{
    if (m_lines.isEmpty())
        throw ELogLineError(QStringLiteral("The log has no line to append to."));
    m_lines.last() += text;
    if (text.isEmpty())
        return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(displayForm(text));
}

QString TSynMemo::wholeText() const
{
    QString text;
    for (const QString& line : m_lines)
        text += line + QStringLiteral("\r\n");
    return text;
}

void TSynMemo::clearLines()
{
    m_lines.clear();
    document()->clear();
}

int TSynMemo::topLine() const
{
    return firstVisibleBlock().blockNumber() + 1;
}

int TSynMemo::visibleRows() const
{
    const int lineHeight = fontMetrics().lineSpacing();
    return lineHeight > 0 ? viewport()->height() / lineHeight : 0;
}

void TSynMemo::scrollToEnd()
{
    // In a plain-text edit without wrapping the vertical scroll value is the first visible line; the
    // scroll bar's maximum does the clamping.
    verticalScrollBar()->setValue(std::max(lineCount() - 1, 0));
}

void TSynMemo::setRightEdge(int column)
{
    m_rightEdge = column;
    viewport()->update();
}

void TSynMemo::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    if (m_rightEdge <= 0)
        return;
    const int x = int(contentOffset().x() + document()->documentMargin()
        + fontMetrics().horizontalAdvance(QLatin1Char('M')) * m_rightEdge);
    QPainter painter(viewport());
    painter.setPen(QColor(192, 192, 192));
    painter.drawLine(x, 0, x, viewport()->height());
}

// Word characters, blanks and everything else: a double-click selects the run of one class.
int TSynMemo::charClass(QChar c) const
{
    if (m_wordChars.contains(c))
        return 0;
    return c.isSpace() ? 1 : 2;
}

std::pair<int, int> TSynMemo::runAround(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    const QString text = block.text();
    int start = position - block.position();
    if (start >= text.size())
        return { position, position };
    const int kind = charClass(text.at(start));
    int end = start + 1;
    while (start > 0 && charClass(text.at(start - 1)) == kind)
        --start;
    while (end < text.size() && charClass(text.at(end)) == kind)
        ++end;
    return { block.position() + start, block.position() + end };
}

// The start of the next word on the line, else the line's end; from the end, the next line's start.
int TSynMemo::nextWordStart(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    const QString text = block.text();
    int i = position - block.position();
    if (i >= text.size())
        return block.next().isValid() ? block.next().position() : position;
    while (i < text.size() && m_wordChars.contains(text.at(i)))
        ++i;
    while (i < text.size() && !m_wordChars.contains(text.at(i)))
        ++i;
    return block.position() + i;
}

// The start of this or the previous word on the line, else the line's start; from the start, the
// previous line's end.
int TSynMemo::previousWordStart(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    const QString text = block.text();
    int i = position - block.position();
    if (i == 0) {
        const QTextBlock previous = block.previous();
        return previous.isValid() ? previous.position() + previous.length() - 1 : position;
    }
    while (i > 0 && !m_wordChars.contains(text.at(i - 1)))
        --i;
    while (i > 0 && m_wordChars.contains(text.at(i - 1)))
        --i;
    return block.position() + i;
}

// The document position of the character under a point of the viewport, or of the line's end.
int TSynMemo::charUnder(const QPoint& point) const
{
    const QTextCursor cursor = cursorForPosition(point);
    // The cursor stands at the boundary nearest to the point; left of it lies the previous character.
    if (cursor.positionInBlock() > 0 && (cursor.atBlockEnd() || point.x() < cursorRect(cursor).left()))
        return cursor.position() - 1;
    return cursor.position();
}

void TSynMemo::extendWordSelection(const QPoint& point)
{
    const auto [wordStart, wordEnd] = *m_clickedWord;
    const int position = cursorForPosition(point).position();
    QTextCursor cursor(document());
    if (position < wordStart) {
        cursor.setPosition(wordEnd);
        cursor.setPosition(runAround(position).first, QTextCursor::KeepAnchor);
    } else if (position > wordEnd) {
        const QTextBlock block = document()->findBlock(position);
        const int end = position > block.position() ? runAround(position - 1).second : position;
        cursor.setPosition(wordStart);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(wordStart);
        cursor.setPosition(wordEnd, QTextCursor::KeepAnchor);
    }
    setTextCursor(cursor);
}

void TSynMemo::keyPressEvent(QKeyEvent* event)
{
    const bool next = event == QKeySequence::MoveToNextWord || event == QKeySequence::SelectNextWord;
    const bool previous
        = event == QKeySequence::MoveToPreviousWord || event == QKeySequence::SelectPreviousWord;
    if (m_wordChars.isEmpty() || (!next && !previous)) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    const bool select = event == QKeySequence::SelectNextWord || event == QKeySequence::SelectPreviousWord;
    QTextCursor cursor = textCursor();
    const int target = next ? nextWordStart(cursor.position()) : previousWordStart(cursor.position());
    cursor.setPosition(target, select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
    event->accept();
}

void TSynMemo::mousePressEvent(QMouseEvent* event)
{
    m_clickedWord.reset();
    QPlainTextEdit::mousePressEvent(event);
}

void TSynMemo::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt selects its own word and arms its triple click; the selection is then replaced by ours.
    QPlainTextEdit::mouseDoubleClickEvent(event);
    if (m_wordChars.isEmpty() || event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    const auto run = runAround(charUnder(point));
    if (run.first == run.second)
        return;
    m_clickedWord = run;
    extendWordSelection(point);
}

void TSynMemo::mouseMoveEvent(QMouseEvent* event)
{
    QPlainTextEdit::mouseMoveEvent(event);
    // Held after a double-click, the selection grows by whole words, ours rather than Qt's.
    if (m_clickedWord && (event->buttons() & Qt::LeftButton))
        extendWordSelection(event->position().toPoint());
}

void TSynMemo::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt hands the selection to the X11 primary selection here, so it must be ours by now.
    QPlainTextEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        m_clickedWord.reset();
}
