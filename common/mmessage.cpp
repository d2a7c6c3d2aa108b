#include "mmessage.h"

#include <QCoreApplication>

namespace {
MessageBoxRoutine &routine()
{
    static MessageBoxRoutine value;
    return value;
}
} // namespace

void MsgBox(QWidget *parent, const QString &text, QMessageBox::Icon icon)
{
    const ShownMessage message{QCoreApplication::applicationName(), text, icon};
    if (routine()) {
        routine()(parent, message);
        return;
    }
    QMessageBox box(icon, message.title, message.text, QMessageBox::Ok, parent);
    box.exec();
}

void SetMessageBoxRoutine(MessageBoxRoutine r)
{
    routine() = std::move(r);
}
