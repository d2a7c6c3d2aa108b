// The save dialog's ten arguments: what they ask of the desktop and what they give back.
#include "mcommondialog.h"
#include "testuserinteraction.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <optional>

namespace {
// Answers the dialog instead of the user while it lives; the real dialog comes back after.
struct DialogRoutine : TestUserInteraction
{
    // The routine is moved into the inherited saveFile member, so its captures live as long as
    // this object.
    explicit DialogRoutine(decltype(saveFile) routine) { saveFile = std::move(routine); }
};
} // namespace

// Each case sets only Filter and FilterIndex, then checks the request the dialog made. For
// "Songs|*.mp3|Lists|*.m3u" with index 7, the two pairs become two name filters and the index is
// clamped to 2, the number of pairs. For the colon case, "Audio:MP3" splits into a description and
// a pattern, so the later items pair up shifted by one. An empty filter yields no name filters and
// index 0.
TEST(SaveDialog, FilterListBecomesNameFilters)
{
    struct Case { const char *label; QString filter; int index; QStringList nameFilters; int askedIndex; };
    const Case cases[] = {
        {"one pair", "Playlists|*.m3u", 1, {"Playlists (*.m3u)"}, 1},
        {"pattern already in the description", "M3U Files (*.m3u)|*.m3u", 1, {"M3U Files (*.m3u)"}, 1},
        {"two pairs, second selected", "Songs|*.mp3|Lists|*.m3u", 2, {"Songs (*.mp3)", "Lists (*.m3u)"}, 2},
        {"several patterns", "Audio|*.mp3;*.ogg", 1, {"Audio (*.mp3 *.ogg)"}, 1},
        {"a colon separates too", "Audio:MP3|*.mp3|Any|*", 1, {"Audio (MP3)", "*.mp3 (Any)"}, 1},
        {"index out of range", "Songs|*.mp3|Lists|*.m3u", 7, {"Songs (*.mp3)", "Lists (*.m3u)"}, 2},
        {"list ends at an empty item", "Songs|*.mp3||Lists|*.m3u", 1, {"Songs (*.mp3)"}, 1},
        {"no filter", "", 1, {}, 0},
    };
    for (const Case &c : cases) {
        SaveDialogRequest asked;
        DialogRoutine routine([&](const SaveDialogRequest &request) {
            asked = request;
            // An empty optional is the cancel answer, so only the captured request matters here.
            return std::optional<SaveDialogAnswer>();
        });
        SaveDialogArgs args;
        args.Filter = c.filter;
        args.FilterIndex = c.index;
        ShowSaveDialog(args);
        EXPECT_EQ(asked.nameFilters, c.nameFilters) << c.label;
        EXPECT_EQ(asked.filterIndex, c.askedIndex) << c.label;
    }
}

// One routine answers all three calls. It captures answer by reference, so changing answer changes
// the next reply.
TEST(SaveDialog, ConfirmedAndCancelledOutputs)
{
    SaveDialogRequest asked;
    // The user picks this path and the second filter pair, counted from 1.
    std::optional<SaveDialogAnswer> answer = SaveDialogAnswer{QStringLiteral("/music/lists/party.m3u"), 2};
    DialogRoutine routine([&](const SaveDialogRequest &request) {
        asked = request;
        return answer;
    });

    SaveDialogArgs args;
    args.FileName = QStringLiteral("start.m3u");
    args.Filter = QStringLiteral("Songs|*.mp3|Lists|*.m3u");
    args.FilterIndex = 1;
    args.InitialDir = QStringLiteral("/music");
    args.Title = QStringLiteral("Export");
    args.DefaultExt = QStringLiteral("m3u");
    args.OverwritePrompt = false;
    // On the confirmed call, 0x60 is cleared, 0x1000 is kept and 0x4 is added.
    args.Flags = 0x60 | 0x1000;
    ASSERT_TRUE(ShowSaveDialog(args));
    EXPECT_EQ(asked.fileName, "start.m3u");
    EXPECT_EQ(asked.directory, "/music");
    EXPECT_EQ(asked.title, "Export");
    EXPECT_EQ(asked.defaultSuffix, "m3u");
    EXPECT_FALSE(asked.confirmOverwrite);
    // FileName becomes the full chosen path and FileTitle its last component. Filter is cut down
    // to the chosen pair, with description and pattern joined by a NUL character.
    EXPECT_EQ(args.FileName, "/music/lists/party.m3u");
    EXPECT_EQ(args.FileTitle, "party.m3u");
    EXPECT_EQ(args.FilterIndex, 2);
    EXPECT_EQ(args.Filter, QStringLiteral("Lists") + QChar(0) + QStringLiteral("*.m3u"));
    EXPECT_EQ(args.Flags, 0x1000 | 0x4) << "hook and template bits dropped, read-only box hidden";

    // This call reuses the outputs of the first one as its inputs. With OverwritePrompt now true,
    // 0x2 is added alongside 0x4.
    args.OverwritePrompt = true;
    args.Flags = 0;
    ASSERT_TRUE(ShowSaveDialog(args));
    EXPECT_TRUE(asked.confirmOverwrite);
    EXPECT_EQ(args.Flags, 0x4 | 0x2);

    answer.reset(); // the user cancels: every output is cleared
    // A non-empty title makes the clearing on cancel observable.
    args.FileTitle = QStringLiteral("title");
    EXPECT_FALSE(ShowSaveDialog(args));
    EXPECT_EQ(args.FileName, "");
    EXPECT_EQ(args.FileTitle, "");
    EXPECT_EQ(args.Filter, "");
    EXPECT_EQ(args.FilterIndex, 0);
    EXPECT_EQ(args.Flags, 0);
}
