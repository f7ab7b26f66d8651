#include "MainForm/TSynMemo.h"

#include "platform/Exceptions.h"

#include <QFontDatabase>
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
