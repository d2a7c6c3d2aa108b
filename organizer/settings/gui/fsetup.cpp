#include "fsetup.h"

#include "cuserinteraction.h"
#include "mbrowseforfolder.h"
#include "mcodepage.h"
#include "mmessage.h"
#include "mnativepath.h"
#include "msettings.h"
#include "mshowntext.h"
#include "mtwips.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The code page box tells when its list closes: the preview then goes back from the
// entry highlighted last to the one chosen.
class CodePageBox : public QComboBox
{
public:
    using QComboBox::QComboBox;
    std::function<void()> popupHidden;

    void hidePopup() override
    {
        QComboBox::hidePopup();
        if (popupHidden)
            popupHidden();
    }
};

template <typename T>
T *named(T *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}
} // namespace

FSetup::FSetup(QWidget *parent, PreviewReader preview) : FSetup(parent, std::move(preview), InstalledPlayerPresets())
{
}

FSetup::FSetup(QWidget *parent, PreviewReader preview, QList<PlayerPreset> players)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), mPreview(std::move(preview)),
      mPlayers(std::move(players))
{
    setObjectName(QStringLiteral("FSetup"));
    setWindowTitle(QStringLiteral("Setup"));
    setModal(true);
    setFixedSize(TwipsToPixelsX(5610), TwipsToPixelsY(4140));
    // The twip places are made for an 8-point dialog font; larger text would run together.
    setFont(DesignFont(font()));

    mTab = named(new QTabWidget(this), "tabSetup");
    mTab->setGeometry(TwipsRect(120, 0, 5415, 3615));

    auto *directories = new QWidget;
    mDirPath = named(new QLineEdit(directories), "txtDirPath");
    placeInTab(mDirPath, 120, 600, 3975, 285);
    auto *dirBrowse = named(new QPushButton(QStringLiteral("..."), directories), "cmdDirBrowse");
    placeInTab(dirBrowse, 4200, 600, 255, 255);
    auto *dirAdd = named(new QPushButton(QStringLiteral("+"), directories), "cmdDirAdd");
    placeInTab(dirAdd, 4560, 600, 255, 255);
    auto *dirRemove = named(new QPushButton(QStringLiteral("x"), directories), "cmdDirRemove");
    placeInTab(dirRemove, 4920, 600, 255, 255);
    mDirList = named(new QListWidget(directories), "lstDirPath");
    placeInTab(mDirList, 120, 960, 5055, 2055);
    mRereadTags = named(new QCheckBox(QStringLiteral("&Refresh reads every tag again"), directories), "chkDirRereadTags");
    mRereadTags->setToolTip(QStringLiteral("Otherwise only new and changed files are read; Shift+click on refresh reads every tag once."));
    placeInTab(mRereadTags, 120, 3105, 5055, 255);
    mTab->addTab(directories, QStringLiteral("Directories"));

    // The Interface tab: the code page of the tags above the display format, each frame as
    // wide as the page. Laid out by the frames' own layouts, so that their contents keep
    // below the legends whatever the style draws.
    auto *interface = new QWidget;
    auto *encoding = named(new QGroupBox(QStringLiteral("ID3 Tag Code Page"), interface), "frIntID3Encoding");
    auto *codePages = named(new CodePageBox(encoding), "cboIntID3Encoding");
    mID3Encoding = codePages;
    for (int id = 0; id < CodePageCount(); ++id)
        mID3Encoding->addItem(CodePageLabel(CodePageId(id)));
    mID3Encoding->setMaxVisibleItems(CodePageCount());
    // Below the box, the song's title and artist as read with the code page shown or
    // highlighted in the box.
    auto *previewInfo = named(new QLabel(encoding), "lblIntID3Preview");
    previewInfo->setText(mPreview ? QStringLiteral("The selected song reads:")
                                  : QStringLiteral("Select a song to see its tag read here."));
    auto *previewLines = new QGridLayout;
    previewLines->setContentsMargins(TwipsToPixelsX(120), 0, 0, 0);
    previewLines->setColumnStretch(1, 1);
    const auto previewLine = [encoding, previewLines](const char *captionName, const QString &caption, const char *name) {
        const int row = previewLines->rowCount();
        previewLines->addWidget(named(new QLabel(caption, encoding), captionName), row, 0);
        auto *value = named(new QLabel(encoding), name);
        value->setTextFormat(Qt::PlainText);
        previewLines->addWidget(value, row, 1);
        return value;
    };
    mPreviewTitle = previewLine("lblIntID3PreviewTitleCaption", QStringLiteral("Title:"), "lblIntID3PreviewTitle");
    mPreviewArtist = previewLine("lblIntID3PreviewArtistCaption", QStringLiteral("Artist:"), "lblIntID3PreviewArtist");
    auto *encodingLayout = new QVBoxLayout(encoding);
    encodingLayout->addWidget(mID3Encoding);
    encodingLayout->addWidget(previewInfo);
    encodingLayout->addLayout(previewLines);

    auto *frame = named(new QGroupBox(QStringLiteral("Display Format"), interface), "frIntDisplayFormat");
    mDisplayFormat = named(new QLineEdit(frame), "txtIntDisplayFormat");
    // Three placeholders to a row.
    auto *infos = new QGridLayout;
    infos->setHorizontalSpacing(TwipsToPixelsX(240));
    const char *infoTexts[] = {"%1 - Artist", "%2 - Title", "%3 - Album", "%4 - Track", "%5 - Year"};
    for (int i = 0; i < 5; ++i) {
        auto *info = new QLabel(QString::fromLatin1(infoTexts[i]), frame);
        info->setObjectName(QStringLiteral("lblIntDisplayFormatInfo(%1)").arg(i));
        infos->addWidget(info, i / 3, i % 3);
    }
    infos->setColumnStretch(3, 1);
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(mDisplayFormat);
    frameLayout->addLayout(infos);

    auto *page = new QVBoxLayout(interface);
    page->setContentsMargins(TwipsToPixelsX(120), TwipsToPixelsY(120), TwipsToPixelsX(120), TwipsToPixelsY(120));
    page->addWidget(encoding);
    page->addWidget(frame);
    page->addStretch();
    mTab->addTab(interface, QStringLiteral("Interface"));

    auto *player = new QWidget;
    placeInTab(named(new QLabel(QStringLiteral("EXE Filename:"), player), "lblPlayerEXE"), 120, 480);
    mPlayerEXE = named(new QLineEdit(player), "txtSPlayerEXE");
    placeInTab(mPlayerEXE, 120, 720, 4815, 285);
    auto *playerBrowse = named(new QPushButton(QStringLiteral("..."), player), "cmdPlayerBrowse");
    placeInTab(playerBrowse, 5040, 720, 255, 255);
    placeInTab(named(new QLabel(QStringLiteral("Parameters:"), player), "lblPlayerParam"), 120, 1200);
    placeInTab(named(new QLabel(QStringLiteral("Play:"), player), "lblPlayerParamPlay"), 120, 1440);
    mParamPlay = named(new QLineEdit(player), "txtPlayerParamPlay");
    placeInTab(mParamPlay, 120, 1680, 2415, 285);
    placeInTab(named(new QLabel(QStringLiteral("Enqueue:"), player), "lblPlayerParamEnqueue"), 2760, 1440);
    mParamEnqueue = named(new QLineEdit(player), "txtPlayerParamEnqueue");
    placeInTab(mParamEnqueue, 2760, 1680, 2415, 285);
    placeInTab(named(new QLabel(QStringLiteral("Preset:"), player), "lblPlayerPreset"), 120, 2160);
    mPlayerPreset = named(new QComboBox(player), "cboPlayerPreset");
    placeInTab(mPlayerPreset, 120, 2400, 2415, 315);
    for (const PlayerPreset &preset : mPlayers)
        mPlayerPreset->addItem(preset.name);
    mPlayerPreset->addItem(QStringLiteral("Custom"));
    mTab->addTab(player, QStringLiteral("Player"));
    mTab->setCurrentIndex(0);

    auto *ok = named(new QPushButton(QStringLiteral("OK"), this), "cmdDone(0)");
    ok->setGeometry(TwipsRect(3480, 3720, 975, 375));
    ok->setDefault(true);
    auto *cancel = named(new QPushButton(QStringLiteral("Cancel"), this), "cmdDone(1)");
    cancel->setGeometry(TwipsRect(4560, 3720, 975, 375));

    connect(dirAdd, &QPushButton::clicked, this, &FSetup::cmdDirAddClick);
    // Enter in the folder box adds the folder instead of closing the dialog.
    mDirPath->installEventFilter(this);
    connect(dirBrowse, &QPushButton::clicked, this, &FSetup::cmdDirBrowseClick);
    connect(dirRemove, &QPushButton::clicked, this, &FSetup::cmdDirRemoveClick);
    connect(mDirList, &QListWidget::itemDoubleClicked, this, &FSetup::cmdDirRemoveClick);
    connect(playerBrowse, &QPushButton::clicked, this, &FSetup::cmdPlayerBrowseClick);
    connect(ok, &QPushButton::clicked, this, &FSetup::cmdOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The values as stored right now (or the table's defaults).
    for (const QByteArray &folder : MusicFolders())
        insertFolderRow(mDirList->count(), folder);
    mRereadTags->setChecked(RefreshReadsEveryTag());
    mDisplayFormat->setText(GetAppSettingText(InterfaceDisplayFormat));
    mPlayerEXE->setText(GetAppSettingText(PlayerEXE));
    mParamEnqueue->setText(GetAppSettingText(PlayerParamEnqueue));
    mParamPlay->setText(GetAppSettingText(PlayerParamPlay));
    // The list follows the three boxes; a player chosen fills them.
    showPlayerPreset();
    for (QLineEdit *box : {mPlayerEXE, mParamPlay, mParamEnqueue})
        connect(box, &QLineEdit::textChanged, this, &FSetup::showPlayerPreset);
    connect(mPlayerPreset, &QComboBox::activated, this, &FSetup::choosePlayer);
    // A name not in the list shows (and is read as) Windows-1252.
    connect(mID3Encoding, &QComboBox::currentIndexChanged, this, &FSetup::showPreview);
    connect(mID3Encoding, &QComboBox::highlighted, this, &FSetup::showPreview);
    codePages->popupHidden = [this] { showPreview(mID3Encoding->currentIndex()); };
    mID3Encoding->setCurrentIndex(CodePageByName(GetAppSettingText(ID3Encoding)));
    showPreview(mID3Encoding->currentIndex());

    layoutTabPages();
    // The keyboard starts in the folder box: a typed path and Enter add it.
    mDirPath->setFocus(Qt::OtherFocusReason);
}

QString FSetup::DirectoryRefusal(QByteArrayView path)
{
    if (path.contains('\n') || path.contains('\r'))
        return QStringLiteral("This folder cannot be added: its name contains a line break, "
                              "which the settings file cannot store.");
    if (path.contains('|'))
        return QStringLiteral("This folder cannot be added: its name contains \"|\", "
                              "which the settings file uses to separate folders.");
    return QString();
}

namespace {
// The folder without the "/"s after its name; "/" stays itself.
QByteArray withoutTrailingSlashes(QByteArray folder)
{
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    return folder;
}

// A relative folder from the working directory as it is now, "." and ".." taken away.
QByteArray absoluteFolder(const QByteArray &folder)
{
    if (folder.startsWith('/'))
        return folder;
    char *cwd = ::getcwd(nullptr, 0);
    if (!cwd)
        return folder;
    const QByteArray joined = QByteArray(cwd) + '/' + folder;
    ::free(cwd);
    // Read as Latin-1, one character a byte, so that cleaning the path keeps every byte.
    return QDir::cleanPath(QString::fromLatin1(joined)).toLatin1();
}

bool isDirectory(const QByteArray &folder)
{
    struct stat st {};
    return ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder as compared with others: where it exists, its real path (links resolved),
// else the name itself.
QByteArray comparable(const QByteArray &folder)
{
    char *real = ::realpath(folder.constData(), nullptr);
    if (!real)
        return withoutTrailingSlashes(folder);
    const QByteArray canonical(real);
    ::free(real);
    return canonical;
}

// Whether inner is outer or lies below it.
bool within(const QByteArray &inner, const QByteArray &outer)
{
    if (inner == outer || outer == "/")
        return true;
    return inner.startsWith(outer) && inner.at(outer.size()) == '/';
}
} // namespace

FSetup::DirectoryAddition FSetup::DirectoryToAdd(const QByteArray &typed, const QByteArrayList &entries)
{
    DirectoryAddition addition;
    addition.refusal = DirectoryRefusal(typed);
    if (!addition.refusal.isEmpty())
        return addition;
    // A relative folder is taken from the working directory now and kept absolute, so the
    // library finds it wherever vamlox starts next.
    addition.folder = absoluteFolder(withoutTrailingSlashes(typed));
    for (qsizetype row = 0; row < entries.size(); ++row) {
        if (withoutTrailingSlashes(entries[row]) == addition.folder) {
            addition.existingRow = int(row);
            return addition;
        }
    }
    if (!isDirectory(addition.folder)) {
        addition.refusal =
            QStringLiteral("This folder cannot be added: it does not exist.\n\n%1").arg(DisplayPath(addition.folder));
        return addition;
    }
    // A folder inside one listed adds nothing but every song twice; one around listed ones
    // takes their places.
    const QByteArray folder = comparable(addition.folder);
    QStringList inside;
    for (qsizetype row = 0; row < entries.size(); ++row) {
        if (entries[row].isEmpty())
            continue;
        const QByteArray entry = comparable(entries[row]);
        if (within(folder, entry)) {
            addition.existingRow = int(row);
            addition.refusal = QStringLiteral("This folder is not added: it lies inside %1, which is listed already.")
                                   .arg(DisplayPath(entries[row]));
            return addition;
        }
        if (within(entry, folder)) {
            addition.replacedRows.append(int(row));
            inside.append(DisplayPath(entries[row]));
        }
    }
    if (!inside.isEmpty())
        addition.notice = QStringLiteral("%1 holds folders listed already, which it replaces:\n\n%2")
                              .arg(DisplayPath(addition.folder), inside.join(QLatin1Char('\n')));
    return addition;
}

QString FSetup::PickExecutable(QWidget *owner, const QString &current)
{
    return UserInteraction().askProgram(owner, QStringLiteral("Select Player"), current);
}

void FSetup::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    layoutTabPages();
}

bool FSetup::cmdDirAddClick()
{
    // Taken as typed (not trimmed, not checked for existence) but for trailing "/"s, and
    // once: a folder already listed is selected instead of added again.
    if (mDirPath->text().isEmpty()) {
        mDirPath->setFocus(Qt::OtherFocusReason);
        return true;
    }
    const DirectoryAddition addition = DirectoryToAdd(typedFolder(), listedFolders());
    if (!addition.refusal.isEmpty()) {
        MsgBox(this, addition.refusal, MessageIcon::Warning);
        if (addition.existingRow >= 0)
            mDirList->setCurrentRow(addition.existingRow); // the folder that holds it
        mDirPath->setFocus(Qt::OtherFocusReason); // the text stays to be corrected
        return false;
    }
    int row = addition.existingRow;
    if (row < 0) {
        for (qsizetype i = addition.replacedRows.size() - 1; i >= 0; --i)
            delete mDirList->takeItem(addition.replacedRows[i]);
        row = mDirList->count();
        insertFolderRow(row, addition.folder);
        if (!addition.notice.isEmpty())
            MsgBox(this, addition.notice);
    }
    mDirList->setCurrentRow(row);
    mDirList->scrollToItem(mDirList->item(row));
    // Ready for the next folder.
    mDirPath->clear();
    mDirPath->setFocus(Qt::OtherFocusReason);
    return true;
}

bool FSetup::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mDirPath && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !mDirPath->text().isEmpty()) {
            cmdDirAddClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FSetup::cmdDirBrowseClick()
{
    // In the folder typed in the box when there is one (and Qt can name it), else in the
    // music folder or home.
    const QByteArray typed = mDirPath->text().isEmpty() ? QByteArray() : absoluteFolder(typedFolder());
    const QString start = isDirectory(typed) && QByteArrayView(typed).isValidUtf8() ? QString::fromUtf8(typed) : QString();
    const QByteArray folder = BrowseForFolder(this, QStringLiteral("Select Folder"), start);
    if (folder.isEmpty())
        return;
    mBrowsedFolder = folder;
    mDirPath->setText(DisplayPath(folder));
}

void FSetup::cmdDirRemoveClick()
{
    const QList<QListWidgetItem *> selected = mDirList->selectedItems();
    if (!selected.isEmpty())
        delete selected.constFirst();
}

void FSetup::cmdPlayerBrowseClick()
{
    const QString program = PickExecutable(this, mPlayerEXE->text());
    if (!program.isEmpty())
        mPlayerEXE->setText(program);
}

void FSetup::cmdOKClick()
{
    // A folder typed but not yet added goes in first; a refused one keeps the dialog open.
    if (!cmdDirAddClick())
        return;
    setMusicFolders(listedFolders());
    SetAppSetting(InterfaceDisplayFormat, mDisplayFormat->text());
    SetAppSetting(PlayerEXE, mPlayerEXE->text());
    SetAppSetting(PlayerParamEnqueue, mParamEnqueue->text());
    SetAppSetting(PlayerParamPlay, mParamPlay->text());
    SetAppSetting(ID3Encoding, CodePageName(CodePageId(std::max(0, mID3Encoding->currentIndex()))));
    setRefreshReadsEveryTag(mRereadTags->isChecked());
    // The values hold for this session either way; a folder that cannot be written to
    // is named, so the user knows the next start will not have them.
    if (!SaveAppSettings())
        MsgBox(this,
               QStringLiteral("Unable to save the settings in %1!")
                   .arg(QDir::toNativeSeparators(QFileInfo(AppSettingsFile()).absolutePath())),
               MessageIcon::Warning);
    accept();
}

void FSetup::showPreview(int codePage)
{
    if (!mPreview || codePage < 0)
        return;
    const SongPreview song = mPreview(CodePageId(codePage));
    mPreviewTitle->setText(ShownText(song.title));
    mPreviewArtist->setText(ShownText(song.artist));
}

void FSetup::choosePlayer(int index)
{
    if (index < 0 || index >= mPlayers.size())
        return; // "Custom" keeps what the boxes hold
    const PlayerPreset preset = mPlayers[index];
    mPlayerEXE->setText(preset.program);
    mParamPlay->setText(preset.play);
    mParamEnqueue->setText(preset.enqueue);
}

void FSetup::showPlayerPreset()
{
    const int preset = MatchingPlayerPreset(mPlayers, mPlayerEXE->text(), mParamPlay->text(), mParamEnqueue->text());
    mPlayerPreset->setCurrentIndex(preset < 0 ? mPlayerPreset->count() - 1 : preset);
}

QByteArrayList FSetup::listedFolders() const
{
    QByteArrayList folders;
    folders.reserve(mDirList->count());
    for (int row = 0; row < mDirList->count(); ++row)
        folders.append(mDirList->item(row)->data(Qt::UserRole).toByteArray());
    return folders;
}

void FSetup::insertFolderRow(int row, const QByteArray &folder)
{
    auto *item = new QListWidgetItem(ShownText(DisplayPath(folder)));
    item->setData(Qt::UserRole, folder);
    mDirList->insertItem(row, item);
}

QByteArray FSetup::typedFolder() const
{
    const QString text = mDirPath->text();
    return !mBrowsedFolder.isEmpty() && text == DisplayPath(mBrowsedFolder) ? mBrowsedFolder : NativePath(text);
}

void FSetup::placeInTab(QWidget *control, int left, int top, int width, int height)
{
    mTabPlaces.append({control, QRect(left, top, width, height)});
}

void FSetup::layoutTabPages()
{
    for (const auto &[control, place] : mTabPlaces) {
        const QPoint page = control->parentWidget()->mapTo(mTab, QPoint(0, 0));
        const QSize size = place.width() < 0
            ? control->sizeHint()
            : QSize(TwipsToPixelsX(place.width()), TwipsToPixelsY(place.height()));
        control->setGeometry(QRect(QPoint(TwipsToPixelsX(place.left()), TwipsToPixelsY(place.top())) - page, size));
    }
}
