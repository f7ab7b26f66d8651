#pragma once

#include "app/DialogTranslator.h"

class QApplication;

// What the program sets up before it reads its settings: its name, its icon in every size, and Qt's
// own Czech texts for the standard dialogs and buttons (DialogTranslator). Lives as long as the application.
class Startup
{
public:
    explicit Startup(QApplication& app);

private:
    DialogTranslator m_qtTranslator;
};
