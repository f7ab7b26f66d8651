#include "MainForm/TFormMain.h"

void TFormMain::btnTestClick()
{
}

void TFormMain::btnCancelClick()
{
}
