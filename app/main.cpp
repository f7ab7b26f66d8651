#include "MainForm/Settings.h"
#include "MainForm/TFormMain.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("postwarden"));
    QIcon icon;
    for (int size : { 16, 32, 48, 64, 128, 256 })
        icon.addFile(QStringLiteral(":/postwarden-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    // Qt's own dialogs and buttons speak Czech like the rest of the window.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Czech), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    const SettingsLoadResult loaded = SettingsLoader::load(SettingsLoader::defaultPath());
    if (!loaded.ok()) {
        QMessageBox::critical(nullptr, QStringLiteral("Chyba"), loaded.errorText());
        return 1;
    }

    TFormMain FormMain(loaded.settings);
    FormMain.show();
    return QApplication::exec();
}
