/*
 * Tests the frameless about box under a fake clock that TestUserInteraction supplies. The fixture
 * replaces that clock so that each roll step appends the box's scrollTop to tops and calls onStep
 * with the step number. Tests close the box by posting Escape key events and drive hover and
 * clicks with synchronous mouse events. Link opening is checked by routing https and mailto URLs
 * to a recording object. The fixture's about pointer guards the clock: once it is null, or before
 * it is set, no step is recorded.
 */
#include "cstopwatch.h"
#include "fabout.h"
#include "mgeneral.h"
#include "mtwips.h"
#include "testuserinteraction.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace {
// The about box under a fake clock: every reading is 20 ms later, so each step of the
// roll waits exactly once. onStep runs at each step with its number (1, 2, ...).
class AboutBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Because of the short-circuit, readings taken while about is null leave reads unchanged.
        // After that, readings 1, 3, 5, … count as steps 1, 2, 3, …, and readings 2, 4, 6 are
        // skipped.
        desktop.clock = [this] {
            ticks += 20;
            // A step's wait starts the stopwatch, then reads it once: count the starts.
            if (about && (reads++ % 2) == 0) {
                tops.append(about->scrollTop());
                if (onStep)
                    onStep(tops.size());
            }
            return ticks;
        };
    }

    template <typename T = QWidget>
    T *child(const char *name) const
    {
        return about->findChild<T *>(QString::fromLatin1(name));
    }
    QColor textColor(const char *name) const
    {
        return child<QLabel>(name)->palette().color(QPalette::WindowText);
    }
    // Closes the box with Escape once the panel with the version shows after the roll.
    // The panel is visible before the roll too (it is hidden when the roll starts, which
    // can come after the first poll on a loaded machine), so the roll must have begun.
    void escapeWhenThePanelShows()
    {
        // The timer is parented to the box, so it dies with the box. It keeps posting Escape every
        // 10 ms while the panel is visible after the roll has begun.
        auto *poll = new QTimer(about);
        QObject::connect(poll, &QTimer::timeout, about, [this] {
            if (!tops.isEmpty() && child("picAbout")->isVisible())
                QApplication::postEvent(about, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        });
        poll->start(10);
    }
    void sendEscape() const
    {
        QApplication::postEvent(about, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    }

    // A QPointer, so tests that delete the box see it turn null, which also stops the clock from
    // recording steps.
    QPointer<FAbout> about;
    std::uint32_t ticks = 0;
    int reads = 0;
    QList<int> tops;
    std::function<void(int step)> onStep;
    // SetUp replaces this object's clock, and that clock is what the box reads for its roll.
    TestUserInteraction desktop;
};

void moveOver(QWidget *widget)
{
    // A move at (2, 2) inside the widget with no button held, which only hovers.
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

void click(QWidget *widget, QPointF at)
{
    // Press and release at the same point. Only when both land on the link does the test expect it
    // to open.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

// Stands in for the desktop's handler of web and mailto: addresses.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};
} // namespace

TEST_F(AboutBox, TheWindowAsDesigned)
{
    FAbout box;
    about = &box;
    EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(box.windowType(), Qt::Tool);
    EXPECT_TRUE(box.isModal());
    // The designed size is 5055 by 1410 twips, converted to pixels.
    EXPECT_EQ(box.size(), QSize(TwipsToPixelsX(5055), TwipsToPixelsY(1410)));
    // The box centre may miss the screen centre by at most 2 pixels in total across x and y.
    const QPoint offCentre = box.geometry().center() - QGuiApplication::primaryScreen()->geometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 2) << "centred but for rounding";
    EXPECT_EQ(box.palette().color(QPalette::Window), QColor(Qt::black));

    EXPECT_EQ(child<QLabel>("lblVer")->text(), QStringLiteral("v x.x.x"));
    EXPECT_EQ(child<QLabel>("Label1")->text(), QStringLiteral("ESC"));
    EXPECT_EQ(child<QLabel>("lblScroll")->text(), QStringLiteral("Scroller"));
    EXPECT_FALSE(child<QLabel>("imgAbout")->pixmap().isNull());
    EXPECT_EQ(child<QLabel>("lblLink(0)")->text(), QStringLiteral("Web"));
    EXPECT_EQ(child<QLabel>("lblLink(0)")->toolTip(), QString::fromLatin1(kWebAddress));
    EXPECT_EQ(child<QLabel>("lblLink(1)")->text(), QStringLiteral("Email"));
    EXPECT_EQ(child<QLabel>("lblLink(1)")->toolTip(), QStringLiteral("mailto:vamlox@example.org"));
    for (const char *link : {"lblLink(0)", "lblLink(1)"}) {
        const QCursor cursor = child(link)->cursor();
        EXPECT_EQ(cursor.shape(), Qt::BitmapCursor) << link;
        EXPECT_EQ(cursor.hotSpot(), QPoint(12, 1)) << link;
        EXPECT_EQ(textColor(link), QColor(Qt::white)) << link;
    }
}

TEST_F(AboutBox, CreditsHaveTheirThirtyTwoLines)
{
    const QString credits = FAbout::CreditsText();
    // Splitting on '|' yields 32 items because the trailing '|' adds an empty last one.
    const QStringList lines = credits.split(QLatin1Char('|'));
    ASSERT_EQ(lines.size(), 32);
    EXPECT_TRUE(credits.endsWith(QLatin1Char('|')));
    const struct { int line; const char *text; } fixed[] = {
        {1, "got mpeg?"}, {10, "get vamlox"}, {18, "vamlox 1.x"}, {25, "thanks to:"},
        {26, "Ariad Software for developing the asxToolbar control and distributing the source code free of charge"},
        {29, "comments, questions?"}, {30, "visit: https://vamlox.example.org/"},
        {31, "email: vamlox@example.org"},
    };
    for (const auto &f : fixed)
        EXPECT_EQ(lines[f.line - 1], QString::fromLatin1(f.text)) << f.line;
    for (int line : {2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 20, 22, 23, 24, 27, 28, 32})
        EXPECT_EQ(lines[line - 1], QString()) << line;
    EXPECT_FALSE(lines[18].isEmpty());
    EXPECT_FALSE(lines[20].isEmpty());
}

TEST_F(AboutBox, CreditsRollFromBelowToAboveThenThePanelShowsTheVersion)
{
    FAbout box;
    about = &box;
    escapeWhenThePanelShows();
    EXPECT_EQ(box.exec(), QDialog::Rejected);

    // The scroll positions are in twips, so the window height is converted to twips for
    // comparison.
    const int windowHeight = PixelsToTwipsY(box.height());
    ASSERT_GT(tops.size(), 10);
    // The first step starts from the bottom edge: the credits were fully below the window.
    EXPECT_EQ(tops.first(), windowHeight - 20);
    // Each step moves the credits up by exactly 20. For a window of 1410 twips, that gives 1390,
    // 1370, 1350, and so on.
    for (int i = 1; i < tops.size(); ++i)
        ASSERT_EQ(tops[i], tops[i - 1] - 20) << i;
    // The roll ends as soon as the credits are fully above the top edge.
    EXPECT_LT(box.scrollTop() + box.scrollHeight(), 0);
    // The last position is at most one step past the top edge, so the roll stopped at the first
    // step that cleared it.
    EXPECT_GE(box.scrollTop() + box.scrollHeight() + 20, 0);
    EXPECT_EQ(tops.last(), box.scrollTop());
    EXPECT_GT(box.scrollHeight(), windowHeight) << "all 32 lines are in the label";

    EXPECT_EQ(child<QLabel>("lblVer")->text(), QStringLiteral("1.1.0"));
    EXPECT_TRUE(child("picAbout")->isVisibleTo(&box));
    EXPECT_TRUE(box.closed());
}

// Every label lies inside the box, "ESC" whole; while the credits roll no line reaches the
// box's sides: the long lines wrap inside them.
TEST_F(AboutBox, CreditsAndLabelsStayInsideTheBox)
{
    FAbout box;
    about = &box;
    for (const QLabel *label : box.findChildren<QLabel *>()) {
        const QRect place(label->mapTo(&box, QPoint(0, 0)), label->size());
        EXPECT_TRUE(box.rect().contains(place)) << qPrintable(label->objectName());
    }
    auto *esc = child<QLabel>("Label1");
    EXPECT_GE(esc->width(), esc->fontMetrics().horizontalAdvance(esc->text()));
    EXPECT_GE(esc->height(), esc->fontMetrics().height());
    EXPECT_EQ(esc->geometry().bottomRight(), box.rect().bottomRight());

    // A 4-pixel band at the left and at the right of the grabbed image.
    const int side = 4;
    int lit = 0, litAtTheSides = 0;
    onStep = [&](int) {
        const QImage image = box.grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Pixels of the ESC label, and dark pixels with a grey value below 64 on the black
                // background, are left out.
                if (esc->geometry().contains(x, y) || qGray(image.pixel(x, y)) < 64)
                    continue;
                ++lit;
                if (x < side || x >= image.width() - side)
                    ++litAtTheSides;
            }
    };
    escapeWhenThePanelShows();
    EXPECT_EQ(box.exec(), QDialog::Rejected);
    EXPECT_GT(lit, 1000) << "the credits were seen rolling";
    EXPECT_EQ(litAtTheSides, 0);
}

TEST_F(AboutBox, EscapeMidRollClosesAtOnce)
{
    FAbout box;
    about = &box;
    int escapedAt = 0;
    onStep = [&](int step) {
        if (step == 40) {
            escapedAt = step;
            sendEscape();
        }
    };
    EXPECT_EQ(box.exec(), QDialog::Rejected);
    EXPECT_EQ(escapedAt, 40);
    // Exactly 40 recorded steps shows the roll read the clock no more after the Escape was sent.
    EXPECT_EQ(tops.size(), 40) << "no step after the Escape";
    EXPECT_FALSE(box.isVisible());
    EXPECT_GE(box.scrollTop() + box.scrollHeight(), 0) << "stopped mid-roll";
    // Nothing touched the closed window: the panel stayed hidden, the version unset.
    EXPECT_FALSE(child("picAbout")->isVisibleTo(&box));
    EXPECT_EQ(child<QLabel>("lblVer")->text(), QStringLiteral("v x.x.x"));
}

TEST_F(AboutBox, DestroyedMidRollIsLeftAlone)
{
    about = new FAbout;
    about->setAttribute(Qt::WA_DeleteOnClose);
    onStep = [&](int step) {
        if (step == 5)
            QTimer::singleShot(0, qApp, [this] { delete about.data(); });
    };
    EXPECT_EQ(about->exec(), QDialog::Rejected);
    EXPECT_TRUE(about.isNull());
    // Five steps: once the box is gone, the null pointer stops any further recording.
    EXPECT_EQ(tops.size(), 5);
}

TEST_F(AboutBox, DeleteOnCloseAfterEscape)
{
    about = new FAbout;
    about->setAttribute(Qt::WA_DeleteOnClose);
    onStep = [&](int step) {
        if (step == 3)
            sendEscape();
    };
    EXPECT_EQ(about->exec(), QDialog::Rejected);
    // WA_DeleteOnClose deleted the box after Escape closed it, and the QPointer reflects that.
    EXPECT_TRUE(about.isNull());
}

TEST_F(AboutBox, TheLinkUnderThePointerTurnsRed)
{
    FAbout box;
    about = &box;
    const QColor red(255, 0, 0), white(255, 255, 255);
    // Shows the panel directly, without rolling the credits first.
    box.ShowAboutPanel();
    const struct { const char *over; QColor web; QColor email; } moves[] = {
        {"lblLink(0)", red, white},
        {"imgAbout", white, white},
        {"lblLink(1)", white, red},
        {"lblLink(0)", red, white},
        {"picAbout", white, white},
    };
    // Moving onto a link turns only that link red. Moving onto any other widget turns both links
    // white again.
    for (const auto &m : moves) {
        moveOver(child(m.over));
        EXPECT_EQ(textColor("lblLink(0)"), m.web) << m.over;
        EXPECT_EQ(textColor("lblLink(1)"), m.email) << m.over;
    }
    box.HighlightLink(1);
    EXPECT_EQ(textColor("lblLink(1)"), red);
    // -1 matches neither link, so both return to white.
    box.HighlightLink(-1);
    EXPECT_EQ(textColor("lblLink(1)"), white);
}

TEST_F(AboutBox, ClickingALinkOpensItsAddress)
{
    FAbout box;
    about = &box;
    UrlRecorder desktop;
    // https and mailto URLs go to the recorder's open slot. Both handlers are unset before the
    // recorder is destroyed at the end of the test.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &desktop, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &desktop, "open");

    click(child("lblLink(0)"), QPointF(2, 2));
    click(child("lblLink(1)"), QPointF(2, 2));
    // Pressed on the link but released beside it: no click.
    click(child("lblLink(1)"), QPointF(-5, -5));

    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    // Only two URLs were opened: the press on the email link with its release outside it opened
    // nothing.
    EXPECT_EQ(desktop.opened, (QList<QUrl>{QUrl(QString::fromLatin1(kWebAddress)),
                                           QUrl(QStringLiteral("mailto:vamlox@example.org"))}));
}

#include "test_about.moc"
