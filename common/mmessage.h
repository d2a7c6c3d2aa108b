#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// A message box with one OK button, the program's name as title, the fixed text and an
// optional icon (NoIcon or Warning). Modal to parent when one is given.
void MsgBox(QWidget *parent, const QString &text, QMessageBox::Icon icon = QMessageBox::NoIcon);

// Replaces the message box (tests record what would have been shown); an empty function
// restores it.
struct ShownMessage
{
    QString title;
    QString text;
    QMessageBox::Icon icon;
};
using MessageBoxRoutine = std::function<void(QWidget *parent, const ShownMessage &message)>;
void SetMessageBoxRoutine(MessageBoxRoutine routine);
