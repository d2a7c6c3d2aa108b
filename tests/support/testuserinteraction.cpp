/*
 * Each override answers with the function the test set and falls back to CUserInteraction when it
 * is unset; showPopup alone has no fallback and does nothing.
 */
#include "testuserinteraction.h"

std::optional<SaveDialogAnswer> TestUserInteraction::askSaveFile(const SaveDialogRequest &request)
{
    return saveFile ? saveFile(request) : CUserInteraction::askSaveFile(request);
}

void TestUserInteraction::showMessage(QWidget *parent, const ShownMessage &shown)
{
    if (message)
        message(parent, shown);
    else
        CUserInteraction::showMessage(parent, shown);
}

bool TestUserInteraction::askQuestion(QWidget *parent, const ShownMessage &shown)
{
    return question ? question(parent, shown) : CUserInteraction::askQuestion(parent, shown);
}

QByteArray TestUserInteraction::askFolder(QWidget *owner, const QString &prompt, const QString &startDirectory)
{
    // The test's folder function gets no start directory, and its program function gets no title;
    // both are passed only to the CUserInteraction fallback.
    return folder ? folder(owner, prompt) : CUserInteraction::askFolder(owner, prompt, startDirectory);
}

QString TestUserInteraction::askProgram(QWidget *owner, const QString &title, const QString &current)
{
    return program ? program(owner, current) : CUserInteraction::askProgram(owner, title, current);
}

void TestUserInteraction::showPopup(QMenu *menu, const QPoint &globalPos)
{
    if (popup)
        popup(menu, globalPos);
}

std::uint32_t TestUserInteraction::tickCount()
{
    return clock ? clock() : CUserInteraction::tickCount();
}
