// Shows one of the desktop windows as a person would see it, for screenshots under a
// virtual display: "setup TAB" (0, 1, 2) or "about mid" / "about final". Runs until
// killed; stores nothing.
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

    // A clock 20 ms ahead at every reading rolls the credits without waiting; "mid"
    // stops the roll half-way and keeps painting.
    const bool mid = args.at(2) == QLatin1String("mid");
    std::uint32_t ticks = 0;
    SetTickSource([&ticks, mid] {
        ticks += 20;
        if (mid && ticks == 20 * 2 * 230) {
            QEventLoop hold;
            hold.exec();
        }
        return ticks;
    });
    FAbout about;
    about.exec();
    return 0;
}
