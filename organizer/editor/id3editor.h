#pragma once

#include "cmp3file.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// A panel that shows one song's path and ID3v1 tag and lets the user edit and save it.
// View mode: the tag boxes are locked and grey, only "edit" shows. Edit mode: the boxes
// take input, "save" and "cancel" show. Tags are written only through the song's setters,
// a save in one write; the path box shows the path's text and is never read back.
class ID3Editor : public QWidget
{
    Q_OBJECT
public:
    explicit ID3Editor(QWidget *parent = nullptr);

    // Shows the song in view mode; edits in progress are dropped without saving.
    void setMP3File(CMP3FilePtr song);
    CMP3FilePtr MP3File() const { return mMP3File; }

    void GotoEditMode();
    // With save, stores the boxes into the song and raises ID3TagChanged; then view mode.
    // When the tag cannot be written the panel warns and stays in edit mode with what
    // was typed.
    void GotoViewMode(bool save);

    // True while the tag boxes take input.
    bool editing() const;

signals:
    // Once per save: after the tag was written and the boxes refilled, before locking.
    void ID3TagChanged();

private:
    void ShowID3Tag();
    bool StoreID3Tag();
    void setBoxesLocked(bool locked);

    CMP3FilePtr mMP3File;
    // The genre name as last shown: a save stores the genre only when the box differs.
    QString mShownGenre;

    QLineEdit *mFilename = nullptr;
    QLineEdit *mTitle = nullptr;
    QLineEdit *mArtist = nullptr;
    QLineEdit *mAlbum = nullptr;
    QLineEdit *mYear = nullptr;
    QLineEdit *mGenre = nullptr;
    QLineEdit *mComment = nullptr;
    QPushButton *mSave = nullptr;
    QPushButton *mCancel = nullptr;
    QPushButton *mEdit = nullptr;
    QPushButton *mDummy = nullptr;
};
