// Shows one of the desktop windows as a person would see it, for screenshots under a
// virtual display: "setup TAB" (0, 1, 2) or "about mid" / "about final" / "about STEP" (the
// roll held at that step). Runs until killed; stores nothing.
#include "cwidgetinteraction.h"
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
    class RollingClock : public CWidgetInteraction
    {
    public:
        explicit RollingClock(std::uint32_t holdStep) : mHoldStep(holdStep) {}
        std::uint32_t tickCount() override
        {
            mTicks += 20;
            if (mHoldStep && mTicks == 20 * 2 * mHoldStep) {
                QEventLoop hold;
                hold.exec();
            }
            return mTicks;
        }

    private:
        std::uint32_t mHoldStep;
        std::uint32_t mTicks = 0;
    };
    RollingClock clock(args.at(2) == QLatin1String("mid") ? 230 : args.at(2).toUInt());
    const CInstalledInteraction installed(clock);
    FAbout about;
    about.exec();
    return 0;
}
