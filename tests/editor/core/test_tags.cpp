// The tag editor's logic without a window: the songs shown together, saving many songs,
// and undoing saves.
#include "ctagsaver.h"
#include "ctagselection.h"
#include "cundostack.h"
#include "ctagwriter.h"
#include "id3v2bytes.h"
#include "tagfiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <string>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace {
using TagField = CTagSelection::Field;

QByteArray withField(QByteArray tag, int offset, const QByteArray &bytes)
{
    return tag.replace(offset, bytes.size(), bytes);
}

// Three ID3v1 songs of one album: artist and album shared, title, year and comment their
// own; the second has a track (ID3v1.1).
class ThreeSongs : public ::testing::Test
{
protected:
    void SetUp() override { makeFiles(); }
    // New files of the three songs (again for each case of a table).
    void makeFiles()
    {
        songs.clear();
        tags = {Tag("One", "Band", "Record", "1999", "first", 17),
                Tag("Two", "Band", "Record", "2000", V11Comment("second", 4), 17),
                Tag("Three", "Band", "Record", "1999", "", 17)};
        for (int i = 0; i < tags.size(); ++i)
            songs.push_back(SongFile(dir, QStringLiteral("%1.mp3").arg(i), Audio(300 + i) + tags[i]));
    }
    QByteArray bytes(int i) const { return ReadBytes(dir.file(QStringLiteral("%1.mp3").arg(i))); }
    QByteArray original(int i) const { return Audio(300 + i) + tags[i]; }

    CTagSaver saving(const CTagSelection::Changes &changes) const
    {
        std::vector<CTagSaver::SongEdit> edits;
        for (const CMP3FilePtr &song : songs)
            edits.push_back({song, CTagSelection::EditFor(*song, changes)});
        return CTagSaver(std::move(edits));
    }

    TestDir dir;
    QList<QByteArray> tags;
    std::vector<CMP3FilePtr> songs;
};
} // namespace

TEST_F(ThreeSongs, SelectionSharesWhatEverySongShows)
{
    const CTagSelection selection(songs);
    EXPECT_TRUE(selection.several());
    const struct
    {
        TagField field;
        std::optional<QString> shared;
    } cases[] = {
        {CTagSelection::Title, std::nullopt},          {CTagSelection::Artist, QStringLiteral("Band")},
        {CTagSelection::Album, QStringLiteral("Record")}, {CTagSelection::Year, std::nullopt},
        {CTagSelection::Comment, std::nullopt},        {CTagSelection::Genre, QStringLiteral("Rock")},
        {CTagSelection::Track, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(selection.shared(c.field), c.shared) << c.field;

    const CTagSelection one({songs[1]});
    EXPECT_EQ(one.shared(CTagSelection::Track), QStringLiteral("4"));
    EXPECT_EQ(one.shared(CTagSelection::Comment), QStringLiteral("second"));
    EXPECT_EQ(one.tagSummary(), QStringLiteral("ID3v1.1"));
    EXPECT_EQ(CTagSelection({songs[0]}).tagSummary(), QStringLiteral("ID3v1"));
    EXPECT_EQ(selection.tagSummary(), QStringLiteral("mixed tags"));
    EXPECT_EQ(selection.tagCounts(), QStringLiteral("ID3v1: 2 songs\nID3v1.1: 1 song"));
    EXPECT_TRUE(selection.v1Note(CTagSelection::Title).isEmpty()) << "no song has two tags";
}

// The strictest song sets each box's limit: its ID3v1 width, the comment 28 bytes where a
// song of several has a track (or one song's track box holds one), in every code page.
TEST_F(ThreeSongs, LimitsFollowTheStrictestSong)
{
    const CodePageId sjis = CodePageByName(u"Shift_JIS");
    songs[2]->setCodePage(sjis);
    const CTagSelection several(songs);
    const CTagSelection first({songs[0]});
    const struct
    {
        const char *label;
        const CTagSelection &selection;
        TagField field;
        bool trackShown;
        int bytes;
        QList<CodePageId> pages;
    } cases[] = {
        {"title of three", several, CTagSelection::Title, false, 30, {kWindows1252, sjis}},
        {"year of three", several, CTagSelection::Year, false, 4, {kWindows1252, sjis}},
        {"comment beside one song's track", several, CTagSelection::Comment, false, 28, {kWindows1252, sjis}},
        {"comment of one without a track", first, CTagSelection::Comment, false, 30, {kWindows1252}},
        {"comment of one with a track typed", first, CTagSelection::Comment, true, 28, {kWindows1252}},
        {"genre", several, CTagSelection::Genre, false, -1, {}},
    };
    for (const auto &c : cases) {
        const CTagSelection::Limit limit = c.selection.limit(c.field, c.trackShown);
        EXPECT_EQ(limit.bytes, c.bytes) << c.label;
        EXPECT_EQ(limit.codePages, c.pages) << c.label;
    }
}

// A changed field is written into every song; every other byte of each file stays.
TEST_F(ThreeSongs, ASaveWritesTheChangedFieldsIntoEverySongAndNothingElse)
{
    struct Case
    {
        const char *label;
        CTagSelection::Changes changes;
        QList<QByteArray> after;
    };
    CTagSelection::Changes artist;
    artist[CTagSelection::Artist] = QStringLiteral("Other Band");
    CTagSelection::Changes yearAndGenre;
    yearAndGenre[CTagSelection::Year] = QStringLiteral("2001");
    yearAndGenre[CTagSelection::Genre] = QStringLiteral("jazz");
    CTagSelection::Changes clearedComment;
    clearedComment[CTagSelection::Comment] = QString();
    const Case cases[] = {
        {"artist",
         artist,
         {withField(tags[0], 33, Field("Other Band", 30)), withField(tags[1], 33, Field("Other Band", 30)),
          withField(tags[2], 33, Field("Other Band", 30))}},
        {"year and genre",
         yearAndGenre,
         {withField(withField(tags[0], 93, "2001"), 127, "\x08"), withField(withField(tags[1], 93, "2001"), 127, "\x08"),
          withField(withField(tags[2], 93, "2001"), 127, "\x08")}},
        {"comment emptied, the track kept",
         clearedComment,
         {withField(tags[0], 97, Field("", 30)), withField(tags[1], 97, Field("", 28)), tags[2]}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        makeFiles();
        CTagSaver saver = saving(c.changes);
        saver.writeAll();
        EXPECT_TRUE(saver.failures().empty());
        EXPECT_EQ(saver.written(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bytes(i), Audio(300 + i) + c.after[i]) << i;
        EXPECT_TRUE(saver.failureMessage().isEmpty());
    }
}

TEST_F(ThreeSongs, AFileTurnedReadOnlyIsReportedAndTheOthersAreWritten)
{
    UnwritableFile readOnly(dir.file(QStringLiteral("1.mp3")));
    if (!readOnly.ok())
        GTEST_SKIP() << "cannot make a file read-only here";
    CTagSelection::Changes changes;
    changes[CTagSelection::Album] = QStringLiteral("New Record");
    CTagSaver saver = saving(changes);
    saver.writeAll();

    EXPECT_EQ(saver.written(), 2);
    ASSERT_EQ(saver.failures().size(), 1u);
    EXPECT_EQ(saver.failures()[0].song, songs[1]);
    EXPECT_EQ(bytes(1), original(1));
    EXPECT_EQ(bytes(0), Audio(300) + withField(tags[0], 63, Field("New Record", 30)));
    EXPECT_EQ(bytes(2), Audio(302) + withField(tags[2], 63, Field("New Record", 30)));
    EXPECT_EQ(songs[1]->ID3Album(), QStringLiteral("Record")) << "the song shows what its file holds";
    EXPECT_EQ(saver.failureMessage(), QStringLiteral("1 of 3 songs could not be written.\n"
                                                     "The file is read-only:\n")
                                          + dir.file(QStringLiteral("1.mp3")));
    EXPECT_EQ(saver.undoEntry().songs.size(), 2u) << "only what was written can be undone";
}

TEST_F(ThreeSongs, CancelStopsBeforeTheNextSong)
{
    CTagSelection::Changes changes;
    changes[CTagSelection::Title] = QStringLiteral("Same");
    CTagSaver saver = saving(changes);
    saver.writeNext();
    saver.cancel();
    saver.writeNext();
    EXPECT_TRUE(saver.finished());
    EXPECT_EQ(saver.position(), 1);
    EXPECT_EQ(saver.written(), 1);
    EXPECT_EQ(bytes(0), Audio(300) + withField(tags[0], 3, Field("Same", 30)));
    EXPECT_EQ(bytes(1), original(1));
    EXPECT_EQ(bytes(2), original(2));
    ASSERT_EQ(saver.undoEntry().songs.size(), 1u);
    EXPECT_EQ(saver.undoEntry().songs[0].song, songs[0]);
}

// The message names how many failed and the first 20 paths under their reasons, then "…".
TEST(TagSaver, TheFailureMessageListsTwentyPathsUnderTheirReasons)
{
    TestDir dir;
    CUndoStack::Entry entry;
    for (int i = 0; i < 24; ++i) {
        const QString name = QStringLiteral("s%1.mp3").arg(i, 2, 10, QLatin1Char('0'));
        CMP3FilePtr song = SongFile(dir, name, Audio(200) + Tag("T"));
        QFile::remove(dir.file(name));
        // Every other song has no earlier tag; the others have one, but their files are gone.
        entry.songs.push_back({song, i % 2 ? std::optional<CMP3File::TagBytes>(CMP3File::TagBytes{{}, Tag("T")}) : std::nullopt});
    }
    CTagSaver undo(std::move(entry));
    undo.writeAll();
    const QStringList lines = undo.failureMessage().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines[0], QStringLiteral("24 of 24 songs could not be put back."));
    EXPECT_EQ(lines[1], QStringLiteral("Its tag could not be read before the save:"));
    EXPECT_EQ(lines[2], dir.file(QStringLiteral("s00.mp3")));
    EXPECT_EQ(lines[11], dir.file(QStringLiteral("s18.mp3")));
    EXPECT_FALSE(lines[12].startsWith(u'/')) << "the second reason";
    EXPECT_TRUE(lines[12].endsWith(u':'));
    EXPECT_EQ(lines[13], dir.file(QStringLiteral("s01.mp3")));
    EXPECT_EQ(lines[22], dir.file(QStringLiteral("s19.mp3")));
    EXPECT_EQ(lines[23], QStringLiteral("…"));
}

// Each write error the song reports reads as its reason when nothing more is known; each
// system error of an open or a write has words of its own.
TEST(TagSaver, ReasonsNameEachWriteError)
{
    using E = CMP3File::WriteError;
    const std::pair<E, const char *> cases[] = {
        {E::None, ""},
        {E::NotTheFile, "the file is gone or was replaced"},
        {E::ChangedOnDisk, "the file was changed on disk; its tags were read again"},
        {E::LinkOutside, "a link to a file outside the music folder"},
        {E::Outside, "the file lies outside its music folder (a folder link or \"..\" on its path leads out of it), or is not an MP3 file"},
        {E::HardLinked, "the tag would have to grow and the file has several hard links"},
        {E::Failed, "the file could not be written"},
        {E::UnreadableTag, "the ID3v2 tag cannot be read"},
        {E::NotMp3, "not an MP3 file"},
    };
    for (const auto &[error, reason] : cases)
        EXPECT_EQ(CMP3File::WriteErrorReason(error), QString::fromUtf8(reason));

    const struct
    {
        int error;
        bool otherOwner;
        const char *reason;
    } system[] = {
        {EACCES, false, "the file is read-only"},
        {EPERM, false, "the file is read-only"},
        {EACCES, true, "the file is owned by another user"},
        {EPERM, true, "the file is owned by another user"},
        {EROFS, false, "the disk is read-only"},
        {ENOSPC, false, "the disk is full"},
        {EDQUOT, false, "the disk quota is used up"},
        {EFBIG, false, "the file would grow past the largest size allowed"},
    };
    for (const auto &c : system)
        EXPECT_EQ(CMP3File::SystemErrorReason(c.error, c.otherOwner), QString::fromUtf8(c.reason)) << c.error;
    EXPECT_EQ(CMP3File::SystemErrorReason(EIO), QStringLiteral("the file could not be written (%1)")
                                                    .arg(QString::fromLocal8Bit(std::strerror(EIO))));
}

// A refused write names its real reason, from the step that knew it: the open's error
// with the file's owner, the write's error, the tag writer's refusal. The message of a
// save of many songs lists each song under its own.
TEST(TagSaver, RefusedWritesNameTheirRealReasons)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "files of another user need root to be made";
    TestDir dir;
    const QByteArray noPadding = V23Tag({V23Frame("TIT2", "Short")}, 0) + Audio(300);
    // Bytes that are not padding after the frames: the writer cannot tell the frames apart.
    const QByteArray layout = V23Tag({V23Frame("TIT2", "Short"), QByteArray(8, '\0') + "leftover"}, 40) + Audio(300);
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString title;
        std::function<void(const QString &path)> prepare;
        std::function<QString(const QString &path)> reason; // the words expected
    } cases[] = {
        {"owned/a.mp3", Audio(300) + Tag("A"), QStringLiteral("New"),
         [](const QString &path) { ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0); },
         [](const QString &) { return QStringLiteral("the file is owned by another user"); }},
        {"locked/b.mp3", noPadding, QString(300, u'b'),
         [](const QString &path) {
             ASSERT_TRUE(QFile::setPermissions(QFileInfo(path).absolutePath(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
         },
         [](const QString &) { return QStringLiteral("the folder is not writable, so the tag could not grow"); }},
        {"layout/c.mp3", layout, QStringLiteral("New"), [](const QString &) {},
         [&](const QString &path) {
             // The writer's own words, as it gives them for this file.
             QFile copy(path + QStringLiteral(".copy"));
             if (!QFile::copy(path, copy.fileName()) || !copy.open(QIODevice::ReadWrite))
                 return QStringLiteral("<no copy>");
             TagWriteRequest request;
             request.fd = copy.handle();
             request.path = QFile::encodeName(copy.fileName());
             request.size = copy.size();
             request.v2Size = layout.size() - 300;
             request.v2.Title = QStringLiteral("New");
             return WriteTags(request).error;
         }},
        {"full/d.mp3", Audio(300), QStringLiteral("New"), [](const QString &) {},
         [](const QString &) { return QStringLiteral("the file would grow past the largest size allowed"); }},
    };
    std::vector<CTagSaver::SongEdit> edits;
    QStringList expected;
    for (const auto &c : cases) {
        const CMP3FilePtr song = SongFile(dir, QString::fromLatin1(c.name), c.bytes);
        const QString path = dir.file(QString::fromLatin1(c.name));
        c.prepare(path);
        const QString reason = c.reason(path);
        expected.append(reason.left(1).toUpper() + reason.mid(1) + QStringLiteral(":\n") + path);
        ID3TagEdit edit;
        edit.Title = c.title;
        edits.push_back({song, edit});
    }
    CTagSaver saver(std::move(edits));
    {
        const PermissionsHoldForRoot permissions;
        // The last song's ID3v1 tag would pass the file size limit, as on a full disk.
        WithFileSizeLimit(300, [&] { saver.writeAll(); });
    }
    QFile::setPermissions(dir.file(QStringLiteral("locked")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_EQ(saver.failures().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(saver.failures()[i].reason.compare(saver.failures()[i].song->LastWriteReason()), 0);
        EXPECT_NE(saver.failures()[i].reason, CMP3File::WriteErrorReason(CMP3File::WriteError::Failed));
        EXPECT_EQ(ReadBytes(dir.file(QString::fromLatin1(cases[i].name))), cases[i].bytes) << "the file as it was";
    }
    EXPECT_EQ(saver.failureMessage(),
              QStringLiteral("4 of 4 songs could not be written.\n") + expected.join(QLatin1Char('\n')));
}

TEST(UndoStack, KeepsTheLastTwentySavesNewestFirst)
{
    CUndoStack stack;
    EXPECT_FALSE(stack.canUndo());
    EXPECT_TRUE(stack.takeLast().empty());
    stack.push({}); // a save that wrote nothing
    EXPECT_FALSE(stack.canUndo());
    std::vector<CMP3FilePtr> songs;
    for (int i = 0; i < CUndoStack::kDepth + 5; ++i) {
        songs.push_back(std::make_shared<CMP3File>());
        stack.push({{{songs.back(), std::nullopt}}});
    }
    EXPECT_EQ(stack.count(), 20);
    for (int i = CUndoStack::kDepth + 4; i >= 5; --i) {
        const CUndoStack::Entry entry = stack.takeLast();
        ASSERT_EQ(entry.songs.size(), 1u);
        EXPECT_EQ(entry.songs[0].song, songs[std::size_t(i)]);
    }
    EXPECT_FALSE(stack.canUndo());
}

// The stack holds its saves within its byte budget: the oldest go first to make room; a
// save larger than the whole budget is not kept, and takes the saves before it along.
TEST(UndoStack, KeepsItsSavesWithinItsByteBudgetOldestFirst)
{
    const auto entry = [](int songs, int tagBytes) {
        CUndoStack::Entry e;
        for (int i = 0; i < songs; ++i)
            e.songs.push_back({std::make_shared<CMP3File>(), CMP3File::TagBytes{QByteArray(tagBytes, 'x'), {}}});
        return e;
    };
    const qint64 song = CUndoStack::Footprint(1000);
    CUndoStack stack(10 * song);
    EXPECT_EQ(entry(3, 1000).bytes(), 3 * song);
    stack.push(entry(3, 1000)); // a
    stack.push(entry(4, 1000)); // b
    EXPECT_EQ(stack.count(), 2);
    EXPECT_EQ(stack.bytes(), 7 * song);
    stack.push(entry(5, 1000)); // c: a goes
    EXPECT_EQ(stack.count(), 2);
    EXPECT_EQ(stack.bytes(), 9 * song);
    EXPECT_EQ(stack.takeLast().songs.size(), 5u);
    EXPECT_EQ(stack.bytes(), 4 * song);

    EXPECT_TRUE(stack.makeRoom(8 * song)) << "b goes";
    EXPECT_EQ(stack.count(), 0);
    stack.push(entry(2, 1000));
    EXPECT_FALSE(stack.makeRoom(11 * song));
    EXPECT_EQ(stack.count(), 1) << "nothing dropped for a save that can never fit";
    stack.push(entry(11, 1000));
    EXPECT_FALSE(stack.canUndo()) << "too big to keep: the saves before it go too";
    EXPECT_EQ(stack.bytes(), 0);
    EXPECT_EQ(CUndoStack().budget(), qint64(256) * 1024 * 1024);
}

// Saves of songs with 1 MB cover pictures: the old tags held for undo never pass the
// budget, however many saves, and the newest saves are the ones kept and undone.
TEST(TagSaver, SavesOfSongsWithBigPicturesStayWithinTheUndoBudget)
{
    TestDir dir;
    constexpr int kSongs = 4;
    constexpr int kSaves = 8;
    constexpr int kPicture = 1024 * 1024;
    std::vector<CMP3FilePtr> songs;
    for (int i = 0; i < kSongs; ++i) {
        id3v2::ID3v2Bytes tag;
        tag.frames = {id3v2::TextFrame(3, "TIT2", {QStringLiteral("Song")}), id3v2::PictureFrame(3, kPicture)};
        tag.padding = 256;
        songs.push_back(SongFile(dir, QStringLiteral("%1.mp3").arg(i), tag.bytes() + Audio(300)));
    }
    const qint64 saveBytes = CTagSaver(CTagSaver::Numbering(songs)).undoBytes();
    ASSERT_GT(saveBytes, kSongs * qint64(kPicture));
    CUndoStack stack(10 * 1024 * 1024); // room for two of these saves
    qint64 peak = 0;
    QByteArray beforeLast;
    for (int save = 0; save < kSaves; ++save) {
        std::vector<CTagSaver::SongEdit> edits;
        for (const CMP3FilePtr &song : songs) {
            ID3TagEdit edit;
            edit.Title = QStringLiteral("Save %1").arg(save);
            edits.push_back({song, edit});
        }
        if (save == kSaves - 1)
            beforeLast = ReadBytes(dir.file(QStringLiteral("0.mp3")));
        CTagSaver saver(std::move(edits));
        ASSERT_TRUE(saver.reserveUndo(stack));
        saver.writeAll();
        ASSERT_TRUE(saver.failures().empty()) << qPrintable(saver.failureMessage());
        // Held at once: the saves kept and this one's old tags.
        peak = std::max(peak, stack.bytes() + saver.undoEntry().bytes());
        saver.keepUndo(stack);
        peak = std::max(peak, stack.bytes());
    }
    std::printf("%d saves of %d songs with %d KiB pictures: at most %lld bytes held for undo (budget %lld; "
                "every save kept would be %lld)\n",
                kSaves, kSongs, kPicture / 1024, qlonglong(peak), qlonglong(stack.budget()),
                qlonglong(kSaves * saveBytes));
    RecordProperty("peak_undo_bytes", std::to_string(peak));
    EXPECT_LE(peak, stack.budget());
    EXPECT_EQ(stack.count(), 2);

    CTagSaver undo(stack.takeLast());
    undo.writeAll();
    EXPECT_TRUE(undo.failures().empty()) << qPrintable(undo.failureMessage());
    EXPECT_EQ(ReadBytes(dir.file(QStringLiteral("0.mp3"))), beforeLast) << "the newest save is undone";
    EXPECT_EQ(songs[0]->ID3Title(), QStringLiteral("Save %1").arg(kSaves - 2));
}

// A save whose old tags alone pass the budget keeps nothing for undo (nor reads the old
// tags): it is written all the same, and the saves before it can no longer be undone.
TEST_F(ThreeSongs, ASaveLargerThanTheBudgetKeepsNothingForUndo)
{
    CTagSelection::Changes changes;
    changes[CTagSelection::Title] = QStringLiteral("Second");
    CTagSaver saver = saving(changes);
    const qint64 bytes = saver.undoBytes();
    EXPECT_EQ(bytes, 3 * CUndoStack::Footprint(128)) << "three ID3v1 tags, known without a read";
    CUndoStack stack(bytes - 1);
    stack.push({{{songs[0], CMP3File::TagBytes{{}, tags[0]}}}}); // an earlier save
    ASSERT_EQ(stack.count(), 1);

    EXPECT_FALSE(saver.reserveUndo(stack));
    EXPECT_FALSE(saver.undoable());
    EXPECT_EQ(stack.count(), 1) << "nothing dropped before the save is written";
    saver.writeAll();
    EXPECT_EQ(saver.written(), 3);
    EXPECT_TRUE(saver.undoEntry().empty());
    saver.keepUndo(stack);
    EXPECT_FALSE(stack.canUndo()) << "the save before cannot be undone past this one";
    EXPECT_EQ(songs[0]->ID3Title(), QStringLiteral("Second"));

    // With room, the same save is kept.
    CUndoStack roomy(bytes);
    CTagSaver again = saving(changes);
    EXPECT_TRUE(again.reserveUndo(roomy));
    EXPECT_TRUE(again.undoable());
}

// A song whose earlier tag could not be read is not touched by the undo, and reported;
// the other songs are put back.
TEST_F(ThreeSongs, UndoReportsASongWhoseEarlierTagIsUnknown)
{
    CUndoStack::Entry entry;
    entry.songs.push_back({songs[0], std::nullopt});
    CTagSaver undo(std::move(entry));
    undo.writeAll();
    EXPECT_TRUE(undo.restoring());
    EXPECT_EQ(undo.written(), 0);
    EXPECT_EQ(bytes(0), original(0));
    EXPECT_EQ(undo.failureMessage(), QStringLiteral("1 of 1 song could not be put back.\n"
                                                    "Its tag could not be read before the save:\n")
                                         + dir.file(QStringLiteral("0.mp3")));
}

// Undo puts every song of a save (or a numbering) back byte for byte; a song changed on
// disk since is left alone and reported, and a cancelled undo keeps the rest for later.
TEST_F(ThreeSongs, UndoPutsTheFilesBackByteForByte)
{
    struct Case
    {
        const char *label;
        std::function<ID3TagEdit(int)> edit;
    };
    const Case cases[] = {
        {"a save of the artist", [](int) { ID3TagEdit e; e.Artist = QStringLiteral("Someone Else"); return e; }},
        {"numbered tracks", [this](int i) { return CTagSaver::Numbering(songs)[std::size_t(i)].edit; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        makeFiles();
        std::vector<CTagSaver::SongEdit> edits;
        for (int i = 0; i < 3; ++i)
            edits.push_back({songs[std::size_t(i)], c.edit(i)});
        CTagSaver save(std::move(edits));
        save.writeAll();
        ASSERT_EQ(save.written(), 3);
        ASSERT_NE(bytes(0), original(0));
        CUndoStack stack;
        stack.push(save.undoEntry());

        CTagSaver undo(stack.takeLast());
        undo.writeAll();
        EXPECT_TRUE(undo.failures().empty()) << qPrintable(undo.failureMessage());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bytes(i), original(i)) << i;
        EXPECT_EQ(songs[0]->ID3Title(), QStringLiteral("One")) << "the song reads its old tag again";
        EXPECT_EQ(songs[1]->ID3Track(), 4);
    }
}

TEST_F(ThreeSongs, UndoLeavesASongChangedOnDiskSinceTheSave)
{
    CTagSelection::Changes changes;
    changes[CTagSelection::Title] = QStringLiteral("Saved");
    CTagSaver save = saving(changes);
    save.writeAll();
    ASSERT_EQ(save.written(), 3);
    // Another program rewrites the second file after the save (same size, a new time).
    const QString second = dir.file(QStringLiteral("1.mp3"));
    QByteArray changed = ReadBytes(second);
    changed.replace(304, 5, "Other"); // the title
    QFile file(second);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.write(changed);
    file.close();
    const struct utimbuf later = {::time(nullptr) + 60, ::time(nullptr) + 60};
    ASSERT_EQ(::utime(QFile::encodeName(second).constData(), &later), 0);

    CTagSaver undo(save.undoEntry());
    undo.writeAll();
    EXPECT_EQ(bytes(0), original(0));
    EXPECT_EQ(bytes(2), original(2));
    EXPECT_EQ(bytes(1), changed) << "not touched";
    ASSERT_EQ(undo.failures().size(), 1u);
    EXPECT_EQ(undo.failures()[0].song, songs[1]);
    EXPECT_TRUE(undo.failureMessage().contains(QStringLiteral("The file was changed on disk; its tags were read again:\n") + second))
        << qPrintable(undo.failureMessage());
    EXPECT_EQ(undo.readAgain(), 1);
    EXPECT_EQ(songs[1]->ID3Title(), QStringLiteral("Other")) << "the song shows what its file holds now";

    // A cancelled undo keeps the songs it did not reach.
    CTagSaver again = saving(changes);
    again.writeAll();
    CTagSaver cancelled(again.undoEntry());
    cancelled.writeNext();
    cancelled.cancel();
    const CUndoStack::Entry rest = cancelled.undoEntry();
    ASSERT_EQ(rest.songs.size(), 2u);
    EXPECT_EQ(rest.songs[0].song, songs[1]);
}

// Genre and track turn into the edit each song's tags can take.
TEST_F(ThreeSongs, EditsFollowEachSongsTags)
{
    const CTagSelection selection(songs);
    EXPECT_TRUE(selection.genreStorable(QStringLiteral("Rock")));
    EXPECT_TRUE(selection.genreStorable(QStringLiteral("trip hop")));
    EXPECT_TRUE(selection.genreStorable(QString()));
    EXPECT_FALSE(selection.genreStorable(QStringLiteral("Shoegaze"))) << "ID3v1 songs hold the 148 names only";
    EXPECT_EQ(selection.withoutID3v2(), 3);

    CTagSelection::Changes changes;
    changes[CTagSelection::Genre] = QString();
    changes[CTagSelection::Track] = QStringLiteral("12");
    const ID3TagEdit edit = CTagSelection::EditFor(*songs[0], changes);
    EXPECT_EQ(edit.GenreID, std::optional<quint8>(255));
    EXPECT_EQ(edit.Track, std::optional<quint8>(12));
    EXPECT_FALSE(edit.Title);

    // With an ID3v2 tag: any genre text is kept as typed.
    const CMP3FilePtr v2 = SongFile(dir, QStringLiteral("v2.mp3"),
                                    V23Tag({V23Frame("TIT2", "A title longer than thirty bytes, whole")}) + Audio(300)
                                        + Tag("A title longer than thirty b"));
    changes[CTagSelection::Genre] = QStringLiteral("Shoegaze");
    EXPECT_EQ(CTagSelection::EditFor(*v2, changes).Genre, std::optional<QString>(QStringLiteral("Shoegaze")));
    EXPECT_TRUE(CTagSelection({v2}).genreStorable(QStringLiteral("Shoegaze")));
    EXPECT_FALSE(CTagSelection({v2, songs[0]}).genreStorable(QStringLiteral("Shoegaze")));
}

// A song with both tags: no ID3v1 width for its boxes, the tags it has named, and a note
// where its ID3v1 copy is cut or differs.
TEST(TagSelection, ASongWithBothTagsIsNotBoundByTheID3v1Widths)
{
    TestDir dir;
    const QByteArray title = "Lift Your Skinny Fists Like Antennas to Heaven";
    const CMP3FilePtr both = SongFile(
        dir, QStringLiteral("both.mp3"),
        V23Tag({V23Frame("TIT2", title), V23Frame("TPE1", "Godspeed"), V23Frame("TALB", "Fists")}) + Audio(300)
            + Tag(title.left(30), "Godspeed", "Other Album", "2000", V11Comment("", 3)));
    const CTagSelection selection({both});
    EXPECT_EQ(selection.tagSummary(), QStringLiteral("ID3v2.3 + ID3v1.1"));
    EXPECT_EQ(selection.limit(CTagSelection::Title, true).bytes, -1);
    EXPECT_EQ(selection.limit(CTagSelection::Comment, true).bytes, -1);
    EXPECT_EQ(selection.limit(CTagSelection::Year, true).bytes, 4);
    EXPECT_EQ(selection.v1Note(CTagSelection::Title), QStringLiteral("The ID3v1 tag holds \"Lift Your Skinny Fists Like An\" (cut)."));
    EXPECT_EQ(selection.v1Note(CTagSelection::Album), QStringLiteral("The ID3v1 tag holds \"Other Album\" (differs)."));
    EXPECT_TRUE(selection.v1Note(CTagSelection::Artist).isEmpty());

    const CMP3FilePtr v1 = SongFile(dir, QStringLiteral("v1.mp3"), Audio(300) + Tag("Short"));
    const CTagSelection mixed({both, v1});
    EXPECT_EQ(mixed.limit(CTagSelection::Title, false).bytes, 30) << "the ID3v1-only song is the strictest";
    EXPECT_EQ(mixed.v1Note(CTagSelection::Title), QStringLiteral("The ID3v1 tag of 1 of the 2 songs holds a cut or other value."));
}

// Numbering sets track n of N: the ID3v1.1 byte, and "n/N" in an ID3v2 tag; a file with an
// ID3v2 tag alone gets no ID3v1 tag.
TEST(TagSaver, NumberingWritesTheTrackIntoEveryTagTheFileHas)
{
    TestDir dir;
    const std::vector<CMP3FilePtr> songs = {
        SongFile(dir, QStringLiteral("a.mp3"), Audio(300) + Tag("A")),
        SongFile(dir, QStringLiteral("b.mp3"), V23Tag({V23Frame("TIT2", "B")}) + Audio(300)),
        SongFile(dir, QStringLiteral("c.mp3"), V23Tag({V23Frame("TIT2", "C")}) + Audio(300) + Tag("C")),
    };
    CTagSaver saver(CTagSaver::Numbering(songs));
    saver.writeAll();
    ASSERT_TRUE(saver.failures().empty()) << qPrintable(saver.failureMessage());
    const QByteArray a = ReadBytes(dir.file(QStringLiteral("a.mp3")));
    const QByteArray b = ReadBytes(dir.file(QStringLiteral("b.mp3")));
    const QByteArray c = ReadBytes(dir.file(QStringLiteral("c.mp3")));
    EXPECT_EQ(a, Audio(300) + Tag("A", "", "", "", V11Comment("", 1, ' ')));
    EXPECT_EQ(c.right(128), Tag("C", "", "", "", V11Comment("", 3, ' ')));
    for (const auto &[bytes, text] : {std::pair{b, QByteArray("2/3")}, std::pair{c, QByteArray("3/3")}}) {
        const qsizetype frame = bytes.indexOf("TRCK");
        ASSERT_GE(frame, 0);
        EXPECT_EQ(bytes.mid(frame + 11, 3), text); // after the frame header and the encoding byte
    }
    EXPECT_NE(b.right(128).left(3), QByteArray("TAG")) << "no ID3v1 tag added";
    EXPECT_EQ(songs[1]->ID3Track(), 2);
}

// A save whose ID3v2 tag had to grow (a new file renamed over the old one) is undone as well:
// the file is back byte for byte.
TEST(TagSaver, UndoPutsBackAFileWhoseTagGrew)
{
    TestDir dir;
    const QByteArray before = V23Tag({V23Frame("TIT2", "Short"), V23Frame("TPE1", "Band")}, 0) + Audio(400) + Tag("Short", "Band");
    const CMP3FilePtr song = SongFile(dir, QStringLiteral("grow.mp3"), before);
    ID3TagEdit edit;
    edit.Title = QString(300, u't');
    CTagSaver save({{song, edit}});
    save.writeAll();
    ASSERT_TRUE(save.failures().empty()) << qPrintable(save.failureMessage());
    ASSERT_GT(ReadBytes(dir.file(QStringLiteral("grow.mp3"))).size(), before.size());
    ASSERT_EQ(song->ID3Title(), QString(300, u't'));

    CTagSaver undo(save.undoEntry());
    undo.writeAll();
    EXPECT_TRUE(undo.failures().empty()) << qPrintable(undo.failureMessage());
    EXPECT_EQ(ReadBytes(dir.file(QStringLiteral("grow.mp3"))), before);
    EXPECT_EQ(song->ID3Title(), QStringLiteral("Short"));
}
