// Shows one of the desktop windows as a person would see it, for screenshots under a
// virtual display: "setup TAB" (0, 1, 2) or "about mid" / "about final" / "about STEP" (the
// roll held at that step). Runs until killed; stores nothing.
#include "cstopwatch.h"
#include "fabout.h"
#include "fsetup.h"
#include "mgeneral.h"
#include "msettings.h"

#include <QApplication>
#include <QEventLoop>
#include <QTabWidget>
#include <QTemporaryDir>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    QTemporaryDir dir;
    SetAppDirectoryOverride(dir.path());
    SetAppSetting(Directories, QStringLiteral("/srv/music|/home/user/Music|/media/usb/mp3"));

    if (args.at(1) == QLatin1String("setup")) {
        FSetup setup;
        setup.findChild<QTabWidget *>(QStringLiteral("tabSetup"))->setCurrentIndex(args.at(2).toInt());
        setup.exec();
        return 0;
    }

    // A clock 20 ms ahead at every reading rolls the credits without waiting; "mid" (or a
    // step number) stops the roll there and keeps painting. Each step reads the clock twice.
    const std::uint32_t holdStep = args.at(2) == QLatin1String("mid") ? 230 : args.at(2).toUInt();
    std::uint32_t ticks = 0;
    SetTickSource([&ticks, holdStep] {
        ticks += 20;
        if (holdStep && ticks == 20 * 2 * holdStep) {
            QEventLoop hold;
            hold.exec();
        }
        return ticks;
    });
    FAbout about;
    about.exec();
    return 0;
}
