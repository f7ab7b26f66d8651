/*
 * Sets up the application, loads the settings and runs the main window's event loop; if loading
 * fails, it shows the error in a message box and returns 1.
 */
#include "MainForm/Settings.h"
#include "MainForm/TFormMain.h"
#include "app/Startup.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const Startup startup(app);

    const SettingsLoadResult loaded = SettingsLoader::load(SettingsLoader::defaultPath());
    if (!loaded.ok()) {
        QMessageBox::critical(nullptr, QStringLiteral("Chyba"), loaded.errorText());
        return 1;
    }

    TFormMain FormMain(loaded.settings);
    FormMain.show();
    return QApplication::exec();
}
