#pragma once

#include "cuserinteraction.h"

#include <QString>

class QWidget;

// A message box with one OK button, the program's name as title, the fixed text and an
// optional icon, shown through the installed CUserInteraction. Modal to parent when one
// is given.
void MsgBox(QWidget *parent, const QString &text, MessageIcon icon = MessageIcon::None);
// The same with OK and Cancel, or Yes and No: true when the user chose OK or Yes.
bool MsgBoxAsk(QWidget *parent, const QString &text, MessageButtons buttons, MessageIcon icon = MessageIcon::None);
