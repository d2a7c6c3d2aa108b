#include "id3editor.h"

#include "ctaglengthvalidator.h"
#include "ctagsaver.h"
#include "cundostack.h"
#include "mmessage.h"
#include "mnativepath.h"
#include "msavetags.h"
#include "mshowntext.h"
#include "mtwips.h"

#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>

#include <algorithm>
#include <functional>

namespace {

template <typename Widget>
Widget *placed(Widget *widget, const char *name, const QRect &place)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(place);
    return widget;
}

// A label for a box; placeRow() gives it its place beside the box.
QLabel *label(QWidget *parent, const char *name, const QString &caption)
{
    auto *lbl = new QLabel(caption, parent);
    lbl->setObjectName(QString::fromLatin1(name));
    return lbl;
}

QLineEdit *box(QWidget *parent, const char *name, const QRect &place, QValidator *validator = nullptr)
{
    auto *edit = placed(new QLineEdit(parent), name, place);
    if (validator) {
        validator->setParent(edit);
        edit->setValidator(validator);
    }
    return edit;
}

// A button that reports each mouse release after its own handling (its click included):
// moving the focus before would make the button drop the click.
class ReleaseButton : public QPushButton
{
public:
    using QPushButton::QPushButton;
    std::function<void(const QPoint &pos)> released;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const QPoint pos = event->position().toPoint();
        QPushButton::mouseReleaseEvent(event);
        if (released)
            released(pos);
    }
};

// Locked boxes get the button-face colour, open ones the window background.
void paintBox(QLineEdit *edit, bool locked)
{
    QPalette palette = QApplication::palette(edit);
    if (locked)
        palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    edit->setPalette(palette);
    edit->setReadOnly(locked);
}
} // namespace

ID3Editor::ID3Editor(QWidget *parent) : QWidget(parent)
{
    // The twip places are made for an 8-point font.
    setFont(DesignFont(font()));

    mFilename = box(this, "txtFilename", TwipsRect(120, 120, 3615, 285));
    // The limits follow the song's code page (updateLimits).
    const auto limit = [this](int width) {
        mLimits.append(new CTagLengthValidator(kWindows1252, width));
        return mLimits.constLast();
    };
    // Created in the order the Tab key goes through them; placed below.
    QLabel *titleLabel = label(this, "lblTitle", QStringLiteral("Title:"));
    mTitle = box(this, "txtTitle", {}, limit(CMP3File::kTextWidth));
    QLabel *artistLabel = label(this, "lblArist", QStringLiteral("Artist:"));
    mArtist = box(this, "txtArtist", {}, limit(CMP3File::kTextWidth));
    QLabel *albumLabel = label(this, "lblAlbum", QStringLiteral("Album:"));
    mAlbum = box(this, "txtAlbum", {}, limit(CMP3File::kTextWidth));
    QLabel *yearLabel = label(this, "lblYear", QStringLiteral("Year:"));
    mYear = box(this, "txtYear", {}, limit(CMP3File::kYearWidth));
    QLabel *genreLabel = label(this, "lblID3Genre", QStringLiteral("Genre:"));
    mGenre = box(this, "txtGenre", {});
    QLabel *commentLabel = label(this, "lblComment", QStringLiteral("Comment:"));
    mComment = box(this, "txtComment", {}, limit(CMP3File::kTextWidth));
    QLabel *trackLabel = label(this, "lblTrack", QStringLiteral("Track:"));
    mTrackLabel = trackLabel;
    // Up to three digits, no leading zero; a save refuses a number above 255 with a message
    // rather than the box dropping a digit unseen.
    mTrack = box(this, "txtTrack", {},
                 new QRegularExpressionValidator(QRegularExpression(QStringLiteral("([1-9][0-9]{0,2})?"))));

    // The 148 genre names as completions; any other text is checked at the save.
    auto *genres = new QCompleter(CMP3File().Genres(), mGenre);
    genres->setCaseSensitivity(Qt::CaseInsensitive);
    genres->setFilterMode(Qt::MatchContains);
    genres->setObjectName(QStringLiteral("genreCompleter"));
    mGenre->setCompleter(genres);

    // Which tags the file has, at the right end of the path box.
    mTags = new QLabel(mFilename);
    mTags->setObjectName(QStringLiteral("lblTags"));
    mTags->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mTags->setForegroundRole(QPalette::PlaceholderText);
    // A marker in a text box where an ID3v1 copy holds a cut or other value.
    for (QLineEdit *edit : {mTitle, mArtist, mAlbum, mYear, mComment}) {
        QAction *marker = edit->addAction(style()->standardIcon(QStyle::SP_MessageBoxInformation),
                                          QLineEdit::TrailingPosition);
        marker->setObjectName(edit->objectName() + QStringLiteral("V1Note"));
        marker->setVisible(false);
        mV1Markers.append(marker);
    }

    // The boxes keep the design's rows and right edge. Their left edge is the design's
    // unless the widest label needs more room; each label is as high as its box with its
    // text centred, so that both texts stand on one line.
    const QFontMetrics metrics(font());
    const int labelLeft = TwipsToPixelsX(120);
    const int right = TwipsToPixelsX(3735);
    const int gap = TwipsToPixelsX(90);    // between a label and its box
    const int apart = TwipsToPixelsX(120); // between a box and the next label on its row
    int widestLabel = 0;
    for (const QLabel *lbl : {titleLabel, artistLabel, albumLabel, yearLabel, commentLabel})
        widestLabel = std::max(widestLabel, metrics.horizontalAdvance(lbl->text()));
    const int boxLeft = std::max(TwipsToPixelsX(960), labelLeft + widestLabel + gap);
    // A box's frame and margins around its text, and a pixel for the cursor.
    const int padding = mTitle->sizeHint().width() - 17 * metrics.horizontalAdvance(QLatin1Char('x')) + 1;
    const auto widthFor = [&](int designTwips, const char *widestValue) {
        return std::max(TwipsToPixelsX(designTwips), metrics.horizontalAdvance(QString::fromLatin1(widestValue)) + padding);
    };
    const auto placeRow = [&](int topTwips, QLabel *lbl, int labelX, QLineEdit *edit, int left, int width) {
        const QRect place(left, TwipsToPixelsY(topTwips), width, TwipsToPixelsY(285));
        edit->setGeometry(place);
        lbl->setGeometry(labelX, place.top(), metrics.horizontalAdvance(lbl->text()) + 1, place.height());
        lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    };
    placeRow(480, titleLabel, labelLeft, mTitle, boxLeft, right - boxLeft);
    placeRow(840, artistLabel, labelLeft, mArtist, boxLeft, right - boxLeft);
    placeRow(1200, albumLabel, labelLeft, mAlbum, boxLeft, right - boxLeft);
    // Year and genre share a row, as designed.
    const int yearWidth = widthFor(615, "2000");
    placeRow(1560, yearLabel, labelLeft, mYear, boxLeft, yearWidth);
    const int genreLeft = std::max(TwipsToPixelsX(2280),
                                   boxLeft + yearWidth + apart + metrics.horizontalAdvance(genreLabel->text()) + gap);
    placeRow(1560, genreLabel, 0, mGenre, genreLeft, right - genreLeft);
    genreLabel->move(genreLeft - gap - genreLabel->width(), genreLabel->y());
    // The track number ends the comment row: ID3v1.1 keeps it in the comment's last bytes.
    const int trackWidth = widthFor(435, "255");
    placeRow(1920, trackLabel, 0, mTrack, right - trackWidth, trackWidth);
    trackLabel->move(mTrack->x() - gap - trackLabel->width(), trackLabel->y());
    placeRow(1920, commentLabel, labelLeft, mComment, boxLeft, trackLabel->x() - apart - boxLeft);
    mCommentGap = apart;
    // Beside a track number the comment has two bytes less.
    connect(mTrack, &QLineEdit::textChanged, this, &ID3Editor::updateLimits);

    auto *save = placed(new ReleaseButton(QStringLiteral("save"), this), "cmdEditSave", TwipsRect(960, 2280, 855, 255));
    auto *cancel = placed(new ReleaseButton(QStringLiteral("cancel"), this), "cmdEditCancel", TwipsRect(1920, 2280, 855, 255));
    auto *editButton = placed(new ReleaseButton(QStringLiteral("edit"), this), "cmdEdit", TwipsRect(2880, 2280, 855, 255));
    mSave = save;
    mCancel = cancel;
    mEdit = editButton;
    // Lies above the panel's visible area: it only takes the keyboard focus away from the
    // buttons after a mouse click.
    mDummy = placed(new QPushButton(QStringLiteral("dummy"), this), "cmdDummy", TwipsRect(0, -1000, 735, 255));

    // No visible button keeps the keyboard focus after a mouse click. "edit" released on
    // itself leaves the focus where its click put it: in the title box.
    save->released = [this](const QPoint &) { mDummy->setFocus(Qt::MouseFocusReason); };
    cancel->released = save->released;
    editButton->released = [this, editButton](const QPoint &pos) {
        if (pos.x() < 0 || pos.x() > editButton->width() || pos.y() < 0 || pos.y() > editButton->height())
            mDummy->setFocus(Qt::MouseFocusReason);
    };
    connect(mEdit, &QPushButton::clicked, this, &ID3Editor::GotoEditMode);
    connect(mSave, &QPushButton::clicked, this, [this] { GotoViewMode(true); });
    connect(mCancel, &QPushButton::clicked, this, [this] { GotoViewMode(false); });

    paintBox(mFilename, true);
    for (QLineEdit *edit : tagBoxes()) {
        paintBox(edit, false);
        edit->installEventFilter(this);
    }

    setMinimumSize(TwipsToPixelsX(3800), TwipsToPixelsY(2600));
    resize(TwipsToPixelsX(3855), TwipsToPixelsY(2595)); // raised to the smallest height

    ShowID3Tag();
}

void ID3Editor::setMP3File(CMP3FilePtr song)
{
    setMP3Files({std::move(song)});
}

void ID3Editor::setMP3Files(std::vector<CMP3FilePtr> songs)
{
    mSelection = CTagSelection(std::move(songs));
    GotoViewMode(false);
}

bool ID3Editor::editing() const
{
    return !mTitle->isReadOnly();
}

void ID3Editor::GotoEditMode()
{
    setBoxesLocked(false);
    mEdit->hide();
    mSave->show();
    mCancel->show();
    mTitle->setFocus(Qt::OtherFocusReason);
}

void ID3Editor::GotoViewMode(bool save)
{
    if (save) {
        // Nothing typed is lost when nothing was written: the boxes keep it and the panel
        // stays in edit mode.
        if (!StoreID3Tag())
            return;
        ShowID3Tag();
        emit ID3TagChanged();
    } else {
        ShowID3Tag();
    }
    setBoxesLocked(true);
    mEdit->show();
    mSave->hide();
    mCancel->hide();
}

void ID3Editor::ShowID3Tag()
{
    // The songs' values as they are now (a save has changed them).
    mSelection = CTagSelection(mSelection.songs());
    const bool several = mSelection.several();
    const CMP3File &song = *mSelection.songs().front();
    // A linked song shows where its tag is written.
    const QByteArray target = song.LinkTarget();
    mFilename->setText(ShownText(several            ? QStringLiteral("%1 songs").arg(mSelection.count())
                                 : target.isEmpty() ? song.DisplayFilename()
                                                    : song.DisplayFilename() + QStringLiteral(" \u2192 ") + DisplayPath(target)));
    mShown.clear();
    for (int field = 0; field < CTagSelection::FieldCount; ++field)
        mShown.append(mSelection.shared(CTagSelection::Field(field)).value_or(QString()));
    // The track is a song's own: not offered for several, whose comment box then takes
    // the row.
    mTrack->setVisible(!several);
    mTrackLabel->setVisible(!several);
    mComment->resize((several ? mTrack->geometry().right() + 1 : mTrackLabel->x() - mCommentGap) - mComment->x(),
                     mComment->height());
    // The limits first, so that every text read fits its box.
    mTrack->setText(mShown.constLast());
    updateLimits();
    const QList<QLineEdit *> boxes = tagBoxes();
    for (int i = 0; i < boxes.size(); ++i) {
        boxes[i]->setText(mShown[i]);
        const bool differ = several && !mSelection.shared(CTagSelection::Field(i));
        boxes[i]->setPlaceholderText(differ ? QStringLiteral("(several values)") : QString());
    }
    showTagNotes();
    // A long path shows from its start.
    mFilename->setCursorPosition(0);
    for (QLineEdit *edit : boxes)
        edit->setCursorPosition(0);
}

void ID3Editor::showTagNotes()
{
    const bool noFile = !mSelection.several() && mSelection.songs().front()->Filename().isEmpty();
    mTags->setText(noFile ? QString() : mSelection.tagSummary());
    mTags->setToolTip(mSelection.tagCounts());
    // Right-aligned inside the box's frame, with a character's room between it and the path.
    const int width = mTags->text().isEmpty() ? 0 : mTags->sizeHint().width();
    const int frame = (mFilename->height() - mFilename->fontMetrics().height()) / 2;
    mTags->setGeometry(mFilename->width() - width - frame, 0, width, mFilename->height());
    mFilename->setTextMargins(0, 0, width ? width + mFilename->fontMetrics().averageCharWidth() : 0, 0);
    const QList<QLineEdit *> boxes = tagBoxes();
    for (int field = 0; field < mV1Markers.size(); ++field) {
        const QString note = mSelection.v1Note(CTagSelection::Field(field));
        mV1Markers[field]->setToolTip(note);
        mV1Markers[field]->setVisible(!note.isEmpty());
        // A narrow box (the year) cuts its placeholder short: the tip says it whole.
        boxes[field]->setToolTip(note.isEmpty() ? boxes[field]->placeholderText() : note);
    }
}

bool ID3Editor::StoreID3Tag()
{
    // One write per song of the boxes that changed, into the song's own file (its path's
    // bytes, never the text shown in the path box). The other fields keep the bytes the
    // file holds (a file another program changed since is not written at all); an
    // unchanged genre box never alters the genre (a number without a name shows as "" and
    // would otherwise become 255). A box changed when its text differs from what was
    // shown; a "(several values)" box also when the user emptied it after typing, which
    // clears the field in every song.
    const bool several = mSelection.several();
    const QList<QLineEdit *> boxes = tagBoxes();
    CTagSelection::Changes changes;
    for (int i = 0; i < boxes.size(); ++i) {
        const bool cleared = several && boxes[i]->isModified() && !mSelection.shared(CTagSelection::Field(i));
        if ((boxes[i]->text() != mShown.value(i) || cleared) && !(several && boxes[i] == mTrack))
            changes[i] = boxes[i]->text();
    }
    if (const std::optional<QString> &genre = changes[CTagSelection::Genre]; genre && !mSelection.genreStorable(*genre)) {
        const QString which = several ? QStringLiteral("%1 of the songs have only an ID3v1 tag, which holds")
                                              .arg(mSelection.withoutID3v2())
                                      : QStringLiteral("This song has only an ID3v1 tag, which holds");
        MsgBox(this,
               QStringLiteral("\"%1\" is not a genre an ID3v1 tag can hold. %2 one of the 148 genres: choose one "
                              "of the names the genre box offers as you type, or leave the box empty.")
                   .arg(*genre, which),
               MessageIcon::Warning);
        return false;
    }
    if (const std::optional<QString> &track = changes[CTagSelection::Track]; track && track->toUInt() > 255) {
        MsgBox(this, QStringLiteral("Track %1 cannot be stored: a track is a number from 1 to 255.").arg(*track),
               MessageIcon::Warning);
        return false;
    }

    std::vector<CTagSaver::SongEdit> edits;
    for (const CMP3FilePtr &song : mSelection.songs())
        edits.push_back({song, CTagSelection::EditFor(*song, changes)});
    CTagSaver saver(std::move(edits));
    // A save too big to be undone asks first; without a yes nothing is written. (One that
    // changes no box writes nothing either way.)
    const bool anyChange = std::any_of(changes.begin(), changes.end(), [](const auto &c) { return c.has_value(); });
    if (anyChange && !ReserveUndo(this, saver, mUndo))
        return false;
    if (several) {
        RunTagSaver(this, saver, mUndo); // warns about the songs it could not write
        return saver.written() > 0 || saver.readAgain() > 0 || saver.failures().empty();
    }
    saver.writeAll();
    if (mUndo)
        saver.keepUndo(*mUndo);
    if (!saver.failures().empty()) {
        const CMP3File &song = *mSelection.songs().front();
        if (song.LastWriteError() == CMP3File::WriteError::ChangedOnDisk) {
            // Another program's tags win: the song shows them now, and so does the panel.
            MsgBox(this, QStringLiteral("%1 was changed on disk; its tags were read again").arg(song.DisplayFilename()),
                   MessageIcon::Warning);
            return true;
        }
        MsgBox(this,
               QStringLiteral("Unable to write ID3 tag!\n\n%1: %2").arg(song.DisplayFilename(), song.LastWriteReason()),
               MessageIcon::Warning);
        return false;
    }
    return true;
}

bool ID3Editor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && editing()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if ((enter || key->key() == Qt::Key_Escape) && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            GotoViewMode(enter);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ID3Editor::setBoxesLocked(bool locked)
{
    for (QLineEdit *edit : tagBoxes())
        paintBox(edit, locked);
}

QList<QLineEdit *> ID3Editor::tagBoxes() const
{
    return {mTitle, mArtist, mAlbum, mYear, mComment, mGenre, mTrack};
}

void ID3Editor::updateLimits()
{
    // mLimits holds the title's, artist's, album's, year's and comment's, in field order.
    for (int field = 0; field < mLimits.size(); ++field) {
        const CTagSelection::Limit limit = mSelection.limit(CTagSelection::Field(field), !mTrack->text().isEmpty());
        mLimits[field]->setCodePages(limit.codePages);
        mLimits[field]->setLimit(limit.bytes);
    }
}
