/*
 * Builds a small frameless modal tool window, black and sized in twips, that holds two layers: a
 * logo panel with the version label and two link labels, and one label for the credits that is
 * moved upward through the window. The first WindowActivate queues ScrollCredits on the event
 * loop, and after the roll ShowAboutPanel reveals the panel. Closing at any point sets mClosed
 * through hideEvent, and a QPointer guards against deletion, so both the roll loop and the queued
 * lambda stop. The event filter on the panel, the image and the links turns the link under the
 * mouse red, and a left release inside a link opens the address kept in its tooltip.
 */
#include "fabout.h"

#include "cstopwatch.h"
#include "mdesktopshell.h"
#include "mgeneral.h"
#include "mtwips.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QThread>

#include <algorithm>

namespace {
constexpr int kWidth = 5055;
constexpr int kHeight = 1410;
constexpr int kStepTwips = 20;
constexpr int kStepMs = 20;
const QColor kLinkColor(255, 255, 255);
const QColor kLinkHighlight(255, 0, 0);



// Text colour is always set; the background is set only for a valid colour, and autoFillBackground
// is then needed for it to be painted. The default invalid QColor leaves the background as it is,
// as for the links.
void setColors(QWidget *widget, const QColor &text, const QColor &background = QColor())
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, text);
    if (background.isValid()) {
        pal.setColor(QPalette::Window, background);
        widget->setAutoFillBackground(true);
    }
    widget->setPalette(pal);
}

QLabel *whiteLabel(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setFont(DesignFont(QFont(), QStringLiteral("Arial")));
    label->setAlignment(Qt::AlignCenter);
    setColors(label, kLinkColor);
    return label;
}

// Returns once a stopwatch started here reads n milliseconds or more.
void WaitMilliseconds(int n)
{
    // Sleeps only the time still missing and then reads the stopwatch again until it reaches n.
    // For example, with n = 20 and 7 ms already read, it sleeps 13 ms; the lower bound of 1 keeps
    // each sleep from being zero.
    CStopwatch watch;
    watch.StartTimer();
    for (int elapsed = watch.CheckTimer(); elapsed < n; elapsed = watch.CheckTimer())
        QThread::msleep(static_cast<unsigned long>(std::clamp(n - elapsed, 1, n)));
}
} // namespace

FAbout::FAbout(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FAbout"));
    setModal(true);
    setFixedSize(TwipsToPixelsX(kWidth), TwipsToPixelsY(kHeight));
    setColors(this, kLinkColor, Qt::black);

    mPicAbout = new QWidget(this);
    mPicAbout->setObjectName(QStringLiteral("picAbout"));
    mPicAbout->setGeometry(TwipsRect(0, 0, 5055, 1095));
    setColors(mPicAbout, kLinkColor, Qt::black);
    mPicAbout->setMouseTracking(true);
    mPicAbout->installEventFilter(this);

    mImage = new QLabel(mPicAbout);
    mImage->setObjectName(QStringLiteral("imgAbout"));
    mImage->setGeometry(TwipsRect(0, 0, 3870, 960));
    mImage->setPixmap(QPixmap(QStringLiteral(":/images/logo.png")));
    mImage->setScaledContents(true);
    mImage->setMouseTracking(true);
    mImage->installEventFilter(this);

    // The hot spot is at (12, 1) in the cursor image.
    const QCursor hand(QPixmap(QStringLiteral(":/images/hand.png")), 12, 1);
    const struct { const char *caption; QRect place; QString address; } links[2] = {
        {"Web", TwipsRect(4275, 240, 345, 210), QString::fromLatin1(kWebAddress)},
        {"Email", TwipsRect(4260, 480, 375, 210), QStringLiteral("mailto:") + QString::fromLatin1(kEmailAddress)},
    };
    // Each link's tooltip holds the address that eventFilter opens on a click, so the tooltip text
    // is also the link target.
    for (int i = 0; i < 2; ++i) {
        QLabel *link = whiteLabel(QString::fromLatin1(links[i].caption),
                                  QStringLiteral("lblLink(%1)").arg(i), mPicAbout);
        // Sized to its text around the designed centre.
        QRect place = links[i].place;
        // The size can only grow: a designed 345 x 210 twip box stays that size unless the label's
        // size hint is wider or taller, and the centre stays where it was designed.
        const QSize text = link->sizeHint().expandedTo(place.size());
        place.setSize(text);
        place.moveCenter(links[i].place.center());
        link->setGeometry(place);
        link->setToolTip(links[i].address);
        link->setCursor(hand);
        link->setMouseTracking(true);
        link->installEventFilter(this);
        mLinks[i] = link;
    }

    mVer = whiteLabel(QStringLiteral("v x.x.x"), QStringLiteral("lblVer"), mPicAbout);
    mVer->setGeometry(TwipsRect(2280, 720, 1335, 255));

    mScroll = whiteLabel(QStringLiteral("Scroller"), QStringLiteral("lblScroll"), this);
    // 45 twips higher than designed, so that it ends at the window's bottom edge.
    mScroll->setGeometry(TwipsRect(1440, kHeight - 255, 1575, 255));

    auto *esc = new QLabel(QStringLiteral("ESC"), this);
    esc->setObjectName(QStringLiteral("Label1"));
    esc->setFont(DesignFont(QFont(), QStringLiteral("Arial")));
    // In the bottom right corner as designed, grown to its text where the font needs more
    // room than 315 x 195 twips (at 96 DPI the text is taller than 13 pixels).
    QRect escPlace = TwipsRect(4740, 1200, 315, 195);
    escPlace.setSize(escPlace.size().expandedTo(esc->sizeHint()));
    // A QRect's right and bottom are inclusive, so width() - 1 and height() - 1 put the label
    // flush with the window corner.
    escPlace.moveBottomRight(QPoint(width() - 1, height() - 1));
    esc->setGeometry(escPlace);
    esc->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setColors(esc, Qt::black, Qt::white);
    esc->raise(); // stays readable while the credits roll past it

    // Without a primary screen, the window keeps its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
}

QString FAbout::CreditsText()
{
    // Blank lines are empty strings, so joining with "|" yields runs of "||"; the final empty(1)
    // gives the trailing "|".
    QStringList lines;
    const auto empty = [&lines](int count) {
        for (int i = 0; i < count; ++i)
            lines.append(QString());
    };
    lines.append(QStringLiteral("got mpeg?"));
    empty(8);
    lines.append(QStringLiteral("get vamlox"));
    empty(7);
    lines.append(QStringLiteral("vamlox 1.x"));
    lines.append(QStringLiteral("a song organizer for the Linux desktop"));
    empty(1);
    lines.append(QStringLiteral("written in C++ with Qt"));
    empty(3);
    lines.append(QStringLiteral("thanks to:"));
    lines.append(QStringLiteral("Ariad Software for developing the asxToolbar control and "
                                "distributing the source code free of charge"));
    empty(2);
    lines.append(QStringLiteral("comments, questions?"));
    lines.append(QStringLiteral("visit: ") + QString::fromLatin1(kWebAddress));
    lines.append(QStringLiteral("email: ") + QString::fromLatin1(kEmailAddress));
    empty(1);
    return lines.join(QLatin1Char('|'));
}

void FAbout::ScrollCredits()
{
    // processEvents below can run code that deletes this window.
    QPointer<FAbout> self(this);
    mPicAbout->hide();
    mScroll->setText(CreditsText().replace(QLatin1Char('|'), QLatin1Char('\n')));
    // As wide as the window; the long lines wrap a little inside its sides, so the height
    // follows from the text.
    mScroll->setWordWrap(true);
    mScroll->setContentsMargins(TwipsToPixelsX(120), 0, TwipsToPixelsX(120), 0);
    // The height comes from the word-wrapped text laid out at full window width, with the 120-twip
    // side margins included, and is converted to twips to match mScrollTop.
    mScrollHeight = PixelsToTwipsY(mScroll->heightForWidth(width()));
    // The top starts at the bottom edge, so the credits begin just out of sight.
    mScrollTop = PixelsToTwipsY(height());
    placeScroll();

    // The loop ends once the bottom, top plus height, is above the window. For a 3000-twip text
    // starting at 1410, the top must drop below -3000, which takes 221 steps of 20 twips, about
    // 4.4 s.
    while (mScrollTop + mScrollHeight >= 0) {
        mScrollTop -= kStepTwips;
        placeScroll();
        WaitMilliseconds(kStepMs);
        QCoreApplication::processEvents();
        // Escape, or whoever owns the window, may have closed or destroyed it meanwhile.
        if (!self || mClosed)
            return;
    }
}

void FAbout::ShowAboutPanel()
{
    mPicAbout->show();
    mVer->setText(VersionString());
}

void FAbout::HighlightLink(int index)
{
    // An index outside 0..1, such as -1, matches no link, so both turn white.
    for (int i = 0; i < 2; ++i)
        setColors(mLinks[i], i == index ? kLinkHighlight : kLinkColor);
}

bool FAbout::event(QEvent *event)
{
    // mActivated keeps a later activation, such as refocusing the window, from rolling the credits
    // again.
    if (event->type() == QEvent::WindowActivate && !mActivated) {
        mActivated = true;
        // Rolled from the event loop rather than inside the activation, so that a close
        // during the roll always ends the loop that shows the window.
        QMetaObject::invokeMethod(this, [this] {
            QPointer<FAbout> self(this);
            ScrollCredits();
            // The panel is shown only when the roll ran to its end, not when Escape cut it short.
            if (self && !mClosed)
                ShowAboutPanel();
        }, Qt::QueuedConnection);
    }
    return QDialog::event(event);
}

void FAbout::keyPressEvent(QKeyEvent *event)
{
    // Other keys are not passed to QDialog, so Enter and the like do nothing here.
    if (event->key() == Qt::Key_Escape)
        reject();
}

void FAbout::hideEvent(QHideEvent *event)
{
    // Both the roll loop and the queued lambda read this flag.
    mClosed = true;
    QDialog::hideEvent(event);
}

bool FAbout::eventFilter(QObject *watched, QEvent *event)
{
    // -1 means the watched object is not a link.
    const int link = watched == mLinks[0] ? 0 : watched == mLinks[1] ? 1 : -1;
    if (event->type() == QEvent::MouseMove) {
        // Moving over the panel or the image gives -1, which clears the highlight.
        if (link >= 0 || watched == mPicAbout || watched == mImage)
            HighlightLink(link);
        // A label passes moves on to its parent, the panel, which would turn the link white.
        if (link >= 0)
            return true;
    } else if (event->type() == QEvent::MouseButtonRelease && link >= 0) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Only a release still inside the link counts, so pressing and then dragging off it opens
        // nothing.
        if (mouse->button() == Qt::LeftButton && mLinks[link]->rect().contains(mouse->position().toPoint()))
            ShellOpen(mLinks[link]->toolTip(), QStringLiteral("open"));
    }
    return QDialog::eventFilter(watched, event);
}

void FAbout::placeScroll()
{
    // The label spans the full window width; the twip values are converted to pixels on every
    // step.
    mScroll->setGeometry(0, TwipsToPixelsY(mScrollTop), width(), TwipsToPixelsY(mScrollHeight));
}
