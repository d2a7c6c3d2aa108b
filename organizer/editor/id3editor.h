#pragma once

#include "cmp3file.h"
#include "ctagselection.h"

#include <QWidget>

#include <vector>

class CTagLengthValidator;
class CUndoStack;
class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

// A panel that shows one song's path and tag, or several songs at once, and lets the user
// edit and save them. View mode: the tag boxes are locked and grey, only "edit" shows.
// Edit mode: the boxes take input, "save" and "cancel" show. Tags are written only through
// the songs' setters, a save in one write per song of the boxes whose text changed; the
// path box shows the path's text and is never read back. A song without an ID3v2 tag
// limits the text boxes to what fits in its ID3v1 fields in its code page (the comment
// 28 bytes while a track is set, else 30); with an ID3v2 tag only the year has a limit.
// A small label in the path box says which tags the file has; a marker in a box says where
// the ID3v1 copy holds a cut or other value.
//
// Several songs: the path box says how many, each box shows the value they share or is
// empty with the placeholder "(several values)", the track is not offered, and a save
// writes each box the user changed into every song (with a progress dialog when it takes
// a while); the other fields keep each song's own value. Each save that wrote a song goes
// onto the undo stack, when one is set; a save whose old tags alone pass the stack's
// budget asks first whether to save all the same, since it cannot be undone.
class ID3Editor : public QWidget
{
    Q_OBJECT
public:
    explicit ID3Editor(QWidget *parent = nullptr);

    // Shows the song in view mode; edits in progress are dropped without saving.
    void setMP3File(CMP3FilePtr song);
    // The same for several songs (one song: as setMP3File; none: an empty song).
    void setMP3Files(std::vector<CMP3FilePtr> songs);
    // The song shown (the first one when several are).
    CMP3FilePtr MP3File() const { return mSelection.songs().front(); }
    const std::vector<CMP3FilePtr> &MP3Files() const { return mSelection.songs(); }

    // Where saves are kept for undo (none: they are not kept).
    void setUndoStack(CUndoStack *undo) { mUndo = undo; }

    void GotoEditMode();
    // With save, stores the boxes into the song and raises ID3TagChanged; then view mode.
    // When the tag cannot be written the panel warns and stays in edit mode with what
    // was typed; so it does when a genre or track cannot be stored (named in the warning).
    // A song whose file was changed on disk since is not written but read again: the panel
    // says so, shows the tags read and raises ID3TagChanged all the same.
    void GotoViewMode(bool save);

    // True while the tag boxes take input.
    bool editing() const;

protected:
    // Enter in a tag box saves, Escape cancels.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // Once per save that changed what a song shows (a tag written, or read again because
    // its file was changed on disk): after the boxes were refilled, before locking.
    void ID3TagChanged();

private:
    void ShowID3Tag();
    // True when the panel leaves edit mode: something was written, or read again.
    bool StoreID3Tag();
    void setBoxesLocked(bool locked);
    // The seven boxes of the tag: title, artist, album, year, comment, genre, track.
    QList<QLineEdit *> tagBoxes() const;
    // The boxes' byte limits for the songs' tags and code pages and the track box's text.
    void updateLimits();
    // The tags label and the ID3v1 copy markers.
    void showTagNotes();

    CTagSelection mSelection;
    CUndoStack *mUndo = nullptr;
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
    QList<CTagLengthValidator *> mLimits;
    QLabel *mTrackLabel = nullptr;
    QLabel *mTags = nullptr;
    // One per text box (title, artist, album, year, comment).
    QList<QAction *> mV1Markers;
    // Between the comment box and the track's label.
    int mCommentGap = 0;
    QPushButton *mSave = nullptr;
    QPushButton *mCancel = nullptr;
    QPushButton *mEdit = nullptr;
    QPushButton *mDummy = nullptr;
};
