#pragma once

#include <QWidget>

class QLabel;

namespace vamlox {

// The borderless start-up picture with the version, shown while the program loads.
class FSplash : public QWidget
{
    Q_OBJECT
public:
    explicit FSplash(QWidget *parent = nullptr);

    QLabel *lblVer() const { return mVer; }
    QLabel *Label1() const { return mWait; }

    // Shows the line in place of "PLEASE WAIT" and paints it at once, processing no event:
    // the start-up's library scan reports its progress here.
    void showProgress(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *mVer = nullptr;
    QLabel *mWait = nullptr;
    bool mShownProgress = false;
};

} // namespace vamlox
