/*
 * Shows a message or asks a question through a UserInteraction object, with the application's name
 * as the title.
 */
#include "mmessage.h"

#include <QCoreApplication>

void MsgBox(QWidget *parent, const QString &text, MessageIcon icon)
{
    UserInteraction().showMessage(parent, {QCoreApplication::applicationName(), text, icon});
}

bool MsgBoxAsk(QWidget *parent, const QString &text, MessageButtons buttons, MessageIcon icon)
{
    return UserInteraction().askQuestion(parent, {QCoreApplication::applicationName(), text, icon, buttons});
}
