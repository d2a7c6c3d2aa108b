#include "fmain.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("harvix"));
    harvix::FMain window;
    window.show();
    return QApplication::exec();
}
