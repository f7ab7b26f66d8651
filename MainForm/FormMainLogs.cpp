#include "MainForm/TFormMain.h"

#include "ui_TFormMain.h"

#include <QCoreApplication>
#include <QEvent>

// Each change is painted before the run goes on to its next blocking step; no input is handled here.
// Only what is pending gets painted, not the whole window: the full log lies hidden under the short
// one, and a whole repaint per line would cost more than the checks themselves.
//
// The request is sent, not fetched from the queue of posted events: picking one event out of that
// queue walks all of it, and during a run, when nothing else is delivered, the queue only grows.
// The request Qt has posted stays queued and finds nothing left to paint when it is delivered.
void TFormMain::paintPending()
{
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(this, &request);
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
