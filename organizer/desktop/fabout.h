#pragma once

#include <QDialog>

class QLabel;

// The about box: a small black frameless window that rolls the credits upwards through
// itself once, then shows the logo with the version and two links (web page, e-mail).
// Escape closes it at any moment. Show it with exec().
class FAbout : public QDialog
{
    Q_OBJECT
public:
    explicit FAbout(QWidget *parent = nullptr);

    // The credits, one line per "|", ending in "|" (so the last line is empty).
    static QString CreditsText();

    // Rolls the credits from just below the bottom edge until they have passed the top
    // edge, 20 twips every 20 ms, handling events between steps; stops when the window
    // is closed meanwhile.
    void ScrollCredits();
    // Shows the logo panel and puts the version into it.
    void ShowAboutPanel();
    // Colours link index red and every other link white; -1 makes them all white.
    void HighlightLink(int index);

    // Where the rolling credits are, in twips from the window's top edge, and their height.
    int scrollTop() const { return mScrollTop; }
    int scrollHeight() const { return mScrollHeight; }
    // Whether the window has been closed (or hidden) since it was shown.
    bool closed() const { return mClosed; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeScroll();

    QWidget *mPicAbout = nullptr;
    QLabel *mImage = nullptr;
    QLabel *mLinks[2] = {nullptr, nullptr};
    QLabel *mVer = nullptr;
    QLabel *mScroll = nullptr;
    int mScrollTop = 0;
    int mScrollHeight = 0;
    bool mActivated = false;
    bool mClosed = false;
};
