#pragma once

#include "mcodepage.h"
#include "mplayerpresets.h"

#include <QByteArrayList>
#include <QDialog>
#include <QList>
#include <QPair>
#include <QRect>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QCheckBox;
class QListWidget;
class QPushButton;
class QTabWidget;

// The modal dialog for the six settings that are not window layout: the music
// directories (each kept as the file system's bytes and shown as DisplayPath shows them,
// so a folder whose name is not UTF-8 is listed readably and stored as it was), the display format, the code page of the tags, and the player's program
// with its play and enqueue parameters. It reads them when it opens; "OK" stores all six
// and writes settings.ini, "Cancel" (or Escape) stores nothing. "+", Enter in the folder
// box, and "OK" with a folder still in the box add that folder once; a folder whose name
// the settings file cannot hold is refused.
//
// On "Player", a list of the known players found installed (mplayerpresets.h) and
// "Custom": choosing a player fills the program and both parameter boxes; the list shows
// the player whose values the boxes hold, else "Custom".
//
// Below the list of code pages, a preview shows a song's title and artist as read with the
// code page chosen or highlighted; the caller says how (for the song it shows), or gives
// none.
class FSetup : public QDialog
{
    Q_OBJECT
public:
    struct SongPreview
    {
        QString title;
        QString artist;
    };
    using PreviewReader = std::function<SongPreview(CodePageId codePage)>;

    explicit FSetup(QWidget *parent = nullptr, PreviewReader preview = {});
    // The same with the players offered given (by default those found on PATH).
    FSetup(QWidget *parent, PreviewReader preview, QList<PlayerPreset> players);

    // Why a folder cannot go into the list ("" when it can): settings.ini keeps the list on
    // one line with "|" between the folders, so a name holding a line break or "|" would
    // come back as other folders.
    static QString DirectoryRefusal(QByteArrayView path);

    // What adding a folder (the file system's bytes: typed, or picked in the folder
    // browser) to the entries comes to: refused (the reason: a name the settings file
    // cannot hold, a folder that does not exist, or one inside a listed one, whose row is
    // then existingRow), already listed (its row), or the folder to append: the path
    // without trailing "/"s, a relative one made absolute from the working directory.
    // Listed folders inside the new one (links resolved) are replaced by it: their rows, and
    // the notice that says so. Messages show folders as DisplayPath does.
    struct DirectoryAddition
    {
        QString refusal;
        int existingRow = -1;
        QByteArray folder;
        QList<int> replacedRows;
        QString notice;
    };
    static DirectoryAddition DirectoryToAdd(const QByteArray &typed, const QByteArrayList &entries);

    // Asks for the player's program, modal to the owner, starting beside the current path
    // (CUserInteraction::askProgram); "" when cancelled.
    static QString PickExecutable(QWidget *owner, const QString &current);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Adds the folder in the box; false when it was refused (and said why).
    bool cmdDirAddClick();
    void cmdDirBrowseClick();
    void cmdDirRemoveClick();
    void cmdPlayerBrowseClick();
    void cmdOKClick();
    void showPreview(int codePage);
    void choosePlayer(int index);
    void showPlayerPreset();
    // Places a tab page's control at its twip position measured from the tab control's
    // corner, as the design gives it (tabs included).
    void placeInTab(QWidget *control, int left, int top, int width = -1, int height = -1);
    void layoutTabPages();
    // The folders listed, as the file system's bytes; a row for a folder.
    QByteArrayList listedFolders() const;
    void insertFolderRow(int row, const QByteArray &folder);
    // The folder in the box: the one picked in the folder browser while the box shows it,
    // else the text typed in the file system's encoding.
    QByteArray typedFolder() const;

    QTabWidget *mTab = nullptr;
    QLineEdit *mDirPath = nullptr;
    QByteArray mBrowsedFolder; // the folder browser's last answer
    QListWidget *mDirList = nullptr;
    QCheckBox *mRereadTags = nullptr;
    QLineEdit *mDisplayFormat = nullptr;
    QLineEdit *mPlayerEXE = nullptr;
    QLineEdit *mParamPlay = nullptr;
    QLineEdit *mParamEnqueue = nullptr;
    QComboBox *mID3Encoding = nullptr;
    QComboBox *mPlayerPreset = nullptr;
    QLabel *mPreviewTitle = nullptr;
    QLabel *mPreviewArtist = nullptr;
    PreviewReader mPreview;
    QList<PlayerPreset> mPlayers;
    QList<QPair<QWidget *, QRect>> mTabPlaces;
};
