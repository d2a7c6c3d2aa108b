#pragma once

#include "cuserinteraction.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The desktop as a test sees it: installed while the object lives (the implementation
// installed before comes back after), each question answered by the function the test
// set. A function left unset answers as a program without a desktop does: dialogs
// cancelled, messages logged, no popup, the steady clock; tray says whether a
// notification area exists.
class TestUserInteraction : public CUserInteraction
{
public:
    std::function<std::optional<SaveDialogAnswer>(const SaveDialogRequest &request)> saveFile;
    std::function<void(QWidget *parent, const ShownMessage &message)> message;
    // The answer to a message box that asks: true for OK or Yes.
    std::function<bool(QWidget *parent, const ShownMessage &question)> question;
    std::function<QByteArray(QWidget *owner, const QString &prompt)> folder;
    std::function<QString(QWidget *owner, const QString &current)> program;
    std::function<void(QMenu *menu, const QPoint &globalPos)> popup;
    // Read from any thread: set it before the code under test starts threads.
    std::function<std::uint32_t()> clock;
    bool tray = false;

    std::optional<SaveDialogAnswer> askSaveFile(const SaveDialogRequest &request) override;
    void showMessage(QWidget *parent, const ShownMessage &shown) override;
    bool askQuestion(QWidget *parent, const ShownMessage &shown) override;
    QByteArray askFolder(QWidget *owner, const QString &prompt, const QString &startDirectory) override;
    QString askProgram(QWidget *owner, const QString &title, const QString &current) override;
    void showPopup(QMenu *menu, const QPoint &globalPos) override;
    std::uint32_t tickCount() override;
    bool hasTray() override { return tray; }

private:
    CInstalledInteraction mInstalled{*this};
};
