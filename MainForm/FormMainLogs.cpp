#include "MainForm/TFormMain.h"

#include "ui_TFormMain.h"

// Each change is painted before the run goes on to its next blocking step; no input is handled here.

void TFormMain::AddShortLine(const QString& text)
{
    ui->smoShortLog->addLine(text);
    ui->smoShortLog->scrollToEnd();
    repaint();
}

void TFormMain::AddFullLine(const QString& text)
{
    ui->smoFullLog->addLine(text);
    ui->smoShortLog->scrollToEnd();
    repaint();
}

void TFormMain::AppendShort(const QString& text)
{
    ui->smoShortLog->appendToLastLine(text);
    ui->smoShortLog->scrollToEnd();
    repaint();
}

void TFormMain::AppendFull(const QString& text)
{
    ui->smoFullLog->appendToLastLine(text);
}
