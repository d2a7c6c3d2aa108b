#pragma once

#include "cuserinteraction.h"

// The desktop as Qt Widgets shows it: the toolkit's own file and folder dialogs, message
// boxes, popup menus and the notification area's presence. Both programs install one at
// start-up (SetUserInteraction); the widget tests' main does too.
class CWidgetInteraction : public CUserInteraction
{
public:
    std::optional<SaveDialogAnswer> askSaveFile(const SaveDialogRequest &request) override;
    void showMessage(QWidget *parent, const ShownMessage &message) override;
    bool askQuestion(QWidget *parent, const ShownMessage &question) override;
    QByteArray askFolder(QWidget *owner, const QString &prompt, const QString &startDirectory) override;
    QString askProgram(QWidget *owner, const QString &title, const QString &current) override;
    void showPopup(QMenu *menu, const QPoint &globalPos) override;
    bool hasTray() override;
};
