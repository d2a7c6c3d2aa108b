#pragma once

#include <QWidget>

namespace harvix {

// The search tool's one window.
class FMain : public QWidget
{
    Q_OBJECT
public:
    explicit FMain(QWidget *parent = nullptr);
};

} // namespace harvix
