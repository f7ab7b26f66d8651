#include "MainForm/TFormMain.h"

#include "ui_TFormMain.h"

#include <QCoreApplication>
#include <QEvent>

// Each change is painted before the run goes on to its next blocking step; no input is handled here.
// Only what is pending gets painted, not the whole window: the full log lies hidden under the short
// one, and a whole repaint per line would cost more than the checks themselves.
void TFormMain::paintPending()
{
    QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
}

void TFormMain::AddShortLine(const QString& text)
{
    ui->smoShortLog->addLine(text);
    ui->smoShortLog->scrollToEnd();
    paintPending();
}

void TFormMain::AddFullLine(const QString& text)
{
    ui->smoFullLog->addLine(text);
    ui->smoShortLog->scrollToEnd();
    paintPending();
}

void TFormMain::AppendShort(const QString& text)
{
    ui->smoShortLog->appendToLastLine(text);
    ui->smoShortLog->scrollToEnd();
    paintPending();
}

void TFormMain::AppendFull(const QString& text)
{
    ui->smoFullLog->appendToLastLine(text);
}
