#pragma once

#include "cmp3file.h"

#include <QWidget>

class CTagLengthValidator;
class QLabel;
class QLineEdit;
class QPushButton;

// A panel that shows one song's path and ID3v1 tag and lets the user edit and save it.
// View mode: the tag boxes are locked and grey, only "edit" shows. Edit mode: the boxes
// take input, "save" and "cancel" show. Tags are written only through the song's setters,
// a save in one write of the boxes whose text changed; the path box shows the path's text
// and is never read back. The text boxes take what fits in their tag fields in the song's
// code page (the comment 28 bytes while the track box holds a number, else 30).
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

protected:
    // Enter in a tag box saves, Escape cancels.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // Once per save: after the tag was written and the boxes refilled, before locking.
    void ID3TagChanged();

private:
    void ShowID3Tag();
    bool StoreID3Tag();
    void setBoxesLocked(bool locked);
    // The seven boxes of the tag: title, artist, album, year, comment, genre, track.
    QList<QLineEdit *> tagBoxes() const;
    // The boxes' byte limits for the song's code page and the track box's text.
    void updateLimits();

    CMP3FilePtr mMP3File;
    // The boxes' texts as last shown, in the order of tagBoxes(): a save stores only the
    // fields whose box differs.
    QStringList mShown;

    QLineEdit *mFilename = nullptr;
    QLineEdit *mTitle = nullptr;
    QLineEdit *mArtist = nullptr;
    QLineEdit *mAlbum = nullptr;
    QLineEdit *mYear = nullptr;
    QLineEdit *mGenre = nullptr;
    QLineEdit *mComment = nullptr;
    QLineEdit *mTrack = nullptr;
    CTagLengthValidator *mCommentLimit = nullptr;
    QList<CTagLengthValidator *> mLimits;
    QPushButton *mSave = nullptr;
    QPushButton *mCancel = nullptr;
    QPushButton *mEdit = nullptr;
    QPushButton *mDummy = nullptr;
};
