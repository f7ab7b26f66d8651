#include "MainForm/TSynMemo.h"

#include "platform/Exceptions.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <memory>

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

QChar TSynMemo::markFor(QChar breaking)
{
    // Each character that the text document would break a line at gets a visible mark of its own,
    // one the logs' font can draw: CR a left arrow, LF a down arrow, the line separator a not sign,
    // the paragraph separator a pilcrow, and the two noncharacters that Qt takes for frame
    // boundaries a currency sign.
    switch (breaking.unicode()) {
    case u'\r':
        return QChar(0x2190);
    case u'\n':
        return QChar(0x2193);
    case u'\u2028':
        return QChar(0x00AC);
    case u'\u2029':
        return QChar(0x00B6);
    case u'\uFDD0':
    case u'\uFDD1':
        return QChar(0x00A4);
    default:
        return breaking;
    }
}

QString TSynMemo::displayForm(QStringView text)
{
    QString shown = text.toString();
    for (QChar& c : shown)
        c = markFor(c);
    return shown;
}

qsizetype TSynMemo::shownLength(QStringView line)
{
    // A shortened block, with its mark, is always shorter than its line.
    if (line.size() <= kShownChars + 1)
        return line.size();
    // A pair of surrogates is shown whole or not at all.
    return line.at(kShownChars - 1).isHighSurrogate() ? kShownChars - 1 : kShownChars;
}

// What the block of a line shows, from its character from on.
void TSynMemo::insertShown(QTextCursor& cursor, QStringView line, qsizetype from)
{
    const qsizetype shown = shownLength(line);
    cursor.insertText(displayForm(line.mid(from, shown - from)), QTextCharFormat());
    if (shown < line.size()) {
        QTextCharFormat mark;
        mark.setForeground(QColor(128, 128, 128));
        cursor.insertText(QString(goesOnMark()), mark);
    }
}

void TSynMemo::addLine(const QString& text)
{
    // The line is in place before its block, so that the colouring can read the whole of it; one
    // edit, so that it colours the new block once.
    m_lines.append(text);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (m_lines.size() > 1)
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    insertShown(cursor, text, 0);
    cursor.endEditBlock();
}

void TSynMemo::appendToLastLine(const QString& text)
{
    if (m_lines.isEmpty())
        throw ELogLineError(QStringLiteral("The log has no line to append to."));
    if (text.isEmpty())
        return;
    QString& line = m_lines.last();
    const qsizetype shownBefore = shownLength(line);
    const bool shortenedBefore = shownBefore < line.size();
    line += text;
    // Nothing new on screen. The colours of a next line may change, but that line's block is yet to
    // come, and adding it colours this block anew.
    if (shortenedBefore)
        return;
    // The block's characters before kept stay as they are; the rest is shown anew.
    const qsizetype kept = std::min(shownBefore, shownLength(line));
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.setPosition(document()->lastBlock().position() + int(kept), QTextCursor::KeepAnchor);
    insertShown(cursor, line, kept);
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
    // Counts whole rows only: a height of 100 with a spacing of 15 gives 6.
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

qreal TSynMemo::rightEdgeX() const
{
    // The advance as the text is laid out, fractions included: 13 px Liberation Mono advances
    // 7.8 px, which rounded to 8 would put column 150 at 154.
    return contentOffset().x() + document()->documentMargin()
        + QFontMetricsF(document()->defaultFont()).horizontalAdvance(QLatin1Char('M')) * m_rightEdge;
}

void TSynMemo::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    if (m_rightEdge <= 0)
        return;
    const int x = qRound(rightEdgeX());
    QPainter painter(viewport());
    painter.setPen(QColor(192, 192, 192));
    painter.drawLine(x, 0, x, viewport()->height());
}

QString TSynMemo::textBetween(int from, int to) const
{
    QString text;
    if (m_lines.isEmpty() || from >= to)
        return text;
    const QTextBlock first = document()->findBlock(from);
    const QTextBlock last = document()->findBlock(to);
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        const QString& line = m_lines.at(block.blockNumber());
        // Past a shortened block's mark, the line's end.
        const auto inLine = [&](qsizetype at) { return at > shownLength(line) ? line.size() : at; };
        const qsizetype start = block == first ? inLine(from - block.position()) : 0;
        const qsizetype end = block == last ? inLine(to - block.position()) : line.size();
        text += QStringView(line).mid(start, end - start);
        if (block == last)
            break;
        text += QLatin1Char('\n');
    }
    return text;
}

QMimeData* TSynMemo::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto data = std::make_unique<QMimeData>();
    data->setText(textBetween(cursor.selectionStart(), cursor.selectionEnd()));
    return data.release();
}

// The X11 primary selection gets what the selection stands for, as a copy does.
void TSynMemo::offerSelection() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && textCursor().hasSelection())
        clipboard->setMimeData(createMimeDataFromSelection(), QClipboard::Selection);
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
    // Qt has just offered its own word.
    offerSelection();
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
    QPlainTextEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && m_clickedWord) {
        m_clickedWord.reset();
        offerSelection();
    }
}
