#include "fmain.h"

#include "mtwips.h"

namespace harvix {

FMain::FMain(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("harvix"));
    setWindowIcon(QIcon(QStringLiteral(":/images/harvix.png")));
    setFixedSize(TwipsToPixelsX(8550), TwipsToPixelsY(6615));
}

} // namespace harvix
