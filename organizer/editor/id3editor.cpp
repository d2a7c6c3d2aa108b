#include "id3editor.h"

#include "mmessage.h"
#include "mtwips.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <functional>

namespace {

template <typename Widget>
Widget *placed(Widget *widget, const char *name, const QRect &place)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(place);
    return widget;
}

// A label sized to its text, with a transparent background.
QLabel *label(QWidget *parent, const char *name, const QString &caption, int left, int top)
{
    auto *lbl = placed(new QLabel(caption, parent), name, TwipsRect(left, top, 495, 195));
    lbl->adjustSize();
    return lbl;
}

QLineEdit *box(QWidget *parent, const char *name, const QRect &place, int maxLength)
{
    auto *edit = placed(new QLineEdit(parent), name, place);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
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

    mFilename = box(this, "txtFilename", TwipsRect(120, 120, 3615, 285), 0);
    label(this, "lblTitle", QStringLiteral("Title:"), 120, 480);
    mTitle = box(this, "txtTitle", TwipsRect(960, 480, 2775, 285), CMP3File::kTextWidth);
    label(this, "lblArist", QStringLiteral("Artist:"), 120, 840);
    mArtist = box(this, "txtArtist", TwipsRect(960, 840, 2775, 285), CMP3File::kTextWidth);
    label(this, "lblAlbum", QStringLiteral("Album:"), 120, 1200);
    mAlbum = box(this, "txtAlbum", TwipsRect(960, 1200, 2775, 285), CMP3File::kTextWidth);
    label(this, "lblYear", QStringLiteral("Year:"), 120, 1560);
    mYear = box(this, "txtYear", TwipsRect(960, 1560, 615, 285), CMP3File::kYearWidth);
    auto *genreLabel = placed(new QLabel(QStringLiteral("Genre:"), this), "lblID3Genre", TwipsRect(1560, 1560, 615, 255));
    genreLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    mGenre = box(this, "txtGenre", TwipsRect(2280, 1560, 1455, 285), 0);
    label(this, "lblComment", QStringLiteral("Comment:"), 120, 1920);
    mComment = box(this, "txtComment", TwipsRect(960, 1920, 2775, 285), CMP3File::kTextWidth);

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
    for (QLineEdit *edit : {mTitle, mArtist, mAlbum, mYear, mComment, mGenre})
        paintBox(edit, false);

    setMinimumSize(TwipsToPixelsX(3800), TwipsToPixelsY(2600));
    resize(TwipsToPixelsX(3855), TwipsToPixelsY(2595)); // raised to the smallest height

    mMP3File = std::make_shared<CMP3File>();
    ShowID3Tag();
}

void ID3Editor::setMP3File(CMP3FilePtr song)
{
    mMP3File = song ? std::move(song) : std::make_shared<CMP3File>();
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
        if (!StoreID3Tag()) {
            // Nothing typed is lost: the boxes keep it and the panel stays in edit mode.
            MsgBox(this, QStringLiteral("Unable to write ID3 tag!"), QMessageBox::Warning);
            return;
        }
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
    mFilename->setText(mMP3File->DisplayFilename());
    mTitle->setText(mMP3File->ID3Title());
    mArtist->setText(mMP3File->ID3Artist());
    mAlbum->setText(mMP3File->ID3Album());
    mYear->setText(mMP3File->ID3Year());
    mComment->setText(mMP3File->ID3Comment());
    mShownGenre = mMP3File->ID3Genre();
    mGenre->setText(mShownGenre);
    // A long path shows from its start.
    for (QLineEdit *edit : {mFilename, mTitle, mArtist, mAlbum, mYear, mComment, mGenre})
        edit->setCursorPosition(0);
}

bool ID3Editor::StoreID3Tag()
{
    // One write of every box into the song's own file (its path's bytes, never the text
    // shown in the path box). A field left out keeps what the file holds at that moment,
    // also what another holder of the file wrote meanwhile.
    ID3TagEdit edit;
    edit.Title = mTitle->text();
    edit.Artist = mArtist->text();
    edit.Album = mAlbum->text();
    edit.Year = mYear->text();
    edit.Comment = mComment->text();
    // An unchanged genre box never alters the genre byte (a number without a name shows
    // as "" and would otherwise become 255).
    if (mGenre->text() != mShownGenre)
        edit.GenreID = CMP3File::GetGenreID(mGenre->text());
    return mMP3File->setID3Tag(edit);
}

void ID3Editor::setBoxesLocked(bool locked)
{
    for (QLineEdit *edit : {mTitle, mArtist, mAlbum, mYear, mComment, mGenre})
        paintBox(edit, locked);
}
