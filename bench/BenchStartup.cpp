/*
 * Opens the main window with the usual setup and settings, and reports unusable settings on
 * stderr, where no message box has to be clicked away.
 */
#include "FirstPaint.h"
#include "MainForm/Settings.h"
#include "MainForm/TFormMain.h"
#include "app/Startup.h"

#include <QApplication>

#include <cstdio>

// The program's own start (app/main.cpp), ended at the window's first paint.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const Startup startup(app);

    const SettingsLoadResult loaded = SettingsLoader::load(SettingsLoader::defaultPath());
    if (!loaded.ok()) {
        std::fprintf(stderr, "bench_startup: the settings in %s are not usable\n", qPrintable(loaded.path));
        return 1;
    }

    TFormMain FormMain(loaded.settings);
    // Installed before show() so that the first paint cannot be missed; the window owns it.
    new FirstPaintExit(&FormMain);
    FormMain.show();
    return QApplication::exec();
}
