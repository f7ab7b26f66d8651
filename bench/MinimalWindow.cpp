#include "FirstPaint.h"

#include <QApplication>
#include <QWidget>

// The yardstick for start-up and memory: an empty window of the program's size, nothing else.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(716, 506);
    window.setWindowTitle(QStringLiteral("Minimal"));
    new FirstPaintExit(&window);
    window.show();
    return QApplication::exec();
}
