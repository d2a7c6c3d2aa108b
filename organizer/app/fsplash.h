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

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *mVer = nullptr;
};

} // namespace vamlox
