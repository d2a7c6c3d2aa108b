#include "mmessage.h"

#include <QCoreApplication>

void MsgBox(QWidget *parent, const QString &text, MessageIcon icon)
{
    UserInteraction().showMessage(parent, {QCoreApplication::applicationName(), text, icon});
}
