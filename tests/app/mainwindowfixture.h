#pragma once

#include "cmp3playlist.h"
#include "fmain.h"
#include "mainwindowcontrols.h"
#include "mmessage.h"
#include "testfiles.h"
#include "testuserinteraction.h"

#include <gtest/gtest.h>

#include <QModelIndex>
#include <QPoint>
#include <QStringList>

#include <memory>

class QMenu;

// A main window in a program directory of its own, with a music folder, message boxes
// and popup menus recorded instead of shown (desktop answers what else a test asks).
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes settings.ini (lines joined with CR LF) and loads it; "Directories" names the
    // music folder unless the lines set it.
    void configure(const QStringList &lines = {});
    // An MP3 file in the music folder with an ID3v1 tag.
    QString song(const QString &name, const QByteArray &title, const QByteArray &artist, const QByteArray &album);
    // Loads the main window as start-up does (settings first) and shows it; a start from
    // the library cache is waited for until its check has ended, unless asked not to.
    vamlox::FMain &load(bool untilChecked = true);
    // Waits until a running library check has ended and its result is shown.
    void waitForCheck();

    // The tree node with the key, its parents expanded so that it can be clicked.
    QModelIndex node(const QString &key);
    void clickNode(const QString &key, Qt::MouseButton button = Qt::LeftButton);
    QString selectedKey();
    QStringList childTexts(const QString &key);

    // The texts of a song list column (0 "Info", 1 "Filename") in the order shown.
    QStringList column(int section);
    void clickRow(int row); // 0-based as shown
    void clickHeader(int section);

    TestDir appDir;
    TestDir music;
    TestUserInteraction desktop;
    std::unique_ptr<vamlox::FMain> window;
    QList<ShownMessage> messages;
    struct Popup
    {
        QMenu *menu;
        QPoint pos;
    };
    QList<Popup> popups;
};
