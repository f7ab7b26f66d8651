#pragma once

#include <QTranslator>

class QApplication;

// What the program sets up before it reads its settings: its name, its icon in every size, and Qt's
// own Czech texts for the standard dialogs and buttons. Lives as long as the application.
class Startup
{
public:
    explicit Startup(QApplication& app);

private:
    QTranslator m_qtTranslator;
};
