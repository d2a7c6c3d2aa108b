#include "fsplash.h"

#include "mgeneral.h"
#include "mtwips.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace vamlox {

FSplash::FSplash(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setFixedSize(TwipsToPixelsX(3945), TwipsToPixelsY(2025));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setCursor(Qt::WaitCursor);

    auto *image = new QLabel(this);
    image->setGeometry(TwipsRect(0, 0, 3870, 1740));
    image->setPixmap(QPixmap(QStringLiteral(":/images/splash.png")));
    image->setScaledContents(true);

    auto *wait = mWait = new QLabel(QStringLiteral("PLEASE WAIT"), this);
    wait->setObjectName(QStringLiteral("Label1"));
    // As wide as the picture above it and ending at the window's bottom edge: the design's
    // 3975 twips at 1800 would run past the window's side and bottom.
    wait->setGeometry(TwipsRect(0, 1770, 3870, 255));
    wait->setAlignment(Qt::AlignCenter);
    wait->setFont(DesignFont(QFont(), QStringLiteral("Arial")));
    wait->setAutoFillBackground(true);
    QPalette waitPal = wait->palette();
    waitPal.setColor(QPalette::Window, QColor(64, 64, 64));
    waitPal.setColor(QPalette::WindowText, QColor(192, 192, 192));
    wait->setPalette(waitPal);

    mVer = new QLabel(QStringLiteral("v x.xx"), this);
    mVer->setObjectName(QStringLiteral("lblVer"));
    mVer->setGeometry(TwipsRect(2280, 720, 975, 255));
    mVer->setFont(DesignFont(QFont(), QStringLiteral("Arial")));
    QPalette verPal = mVer->palette();
    verPal.setColor(QPalette::WindowText, QColor(192, 0, 0));
    mVer->setPalette(verPal);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void FSplash::showProgress(const QString &text)
{
    mWait->setText(text);
    if (mShownProgress) {
        mWait->repaint();
        return;
    }
    // The main window was shown over the splash just before the scan (without a window
    // manager to keep the splash on top): brought to the front and painted whole, once.
    mShownProgress = true;
    raise();
    repaint();
}

void FSplash::showEvent(QShowEvent *event)
{
    mVer->setText(VersionString());
    QWidget::showEvent(event);
}

} // namespace vamlox
