/*
 * Tests WinampCommand and WinampWindow against fake MPRIS players on a private D-Bus bus. The
 * fixture starts the bus, connects a client, and sets PlayerEXE. addPlayer registers a
 * FakePlayerHost under a bus name on its own connection, and that host records the methods called
 * on it. WinampCommand takes a Winamp command number from kWinampPrevious to kWinampNext, calls
 * the matching method on the chosen player and returns 1, or returns 0. WinampWindow names the
 * player chosen: the one matching PlayerEXE, else the first by name.
 */
#include "fakeplayer.h"
#include "msettings.h"
#include "mwinamp.h"
#include "privatebus.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
const QString kAudacious = QStringLiteral("org.mpris.MediaPlayer2.audacious");

// Each test runs its own bus; players are added to it as the test needs them.
class RemoteControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP inside SetUp skips the test body as well.
        if (!bus.ok())
            GTEST_SKIP() << "dbus-daemon could not be started";
        client = bus.connect();
        ASSERT_TRUE(client.isConnected());
        // The default setting matches the kAudacious bus name.
        SetAppSetting(PlayerEXE, QStringLiteral("/usr/bin/audacious"));
    }
    // Clears settings so one test's PlayerEXE does not carry over into the next test.
    void TearDown() override { AppSettings().ClearSettings(); }

    // Hosts are held through unique_ptr, so the returned reference stays valid when the vector
    // grows.
    FakePlayerHost &addPlayer(const QString &name, const FakePlayer::Options &options = {})
    {
        players.push_back(std::make_unique<FakePlayerHost>(bus.connect(), name, options));
        EXPECT_TRUE(players.back()->ok()) << qPrintable(name);
        return *players.back();
    }

    PrivateBus bus;
    // Starts unconnected, with an empty name, until SetUp assigns the bus client.
    QDBusConnection client{QString()};
    std::vector<std::unique_ptr<FakePlayerHost>> players;
};
} // namespace

TEST_F(RemoteControl, EachButtonReachesItsMethod)
{
    FakePlayer::Options paused;
    paused.status = QStringLiteral("Paused");
    FakePlayerHost &player = addPlayer(kAudacious, paused);
    // The expected call list grows with each command, so the loop also checks that every command
    // makes exactly one call, in order.
    const struct { int command; const char *method; } cases[] = {
        {kWinampPrevious, "Previous"}, {kWinampPlay, "Play"}, {kWinampPause, "Pause"},
        {kWinampStop, "Stop"}, {kWinampNext, "Next"},
    };
    QStringList expected;
    for (const auto &c : cases) {
        EXPECT_EQ(WinampCommand(c.command, client), 1) << c.method;
        expected.append(QString::fromLatin1(c.method));
        EXPECT_EQ(player.calls(), expected) << c.method;
    }
    // The command numbers form the range 40044 to 40048, which the loop in
    // NoPlayerMeansNothingHappens walks.
    EXPECT_EQ(kWinampPrevious, 40044);
    EXPECT_EQ(kWinampNext, 40048);
}

TEST_F(RemoteControl, UnknownNumberSendsNothing)
{
    FakePlayerHost &player = addPlayer(kAudacious);
    // Numbers just below and above the range, zero and negative values all return 0 and make no
    // call.
    for (int command : {0, 40043, 40049, 273, -40045})
        EXPECT_EQ(WinampCommand(command, client), 0) << command;
    EXPECT_TRUE(player.calls().isEmpty());
}

TEST_F(RemoteControl, NoPlayerMeansNothingHappens)
{
    // A bus with other names on it, but no player.
    FakePlayerHost other(bus.connect(), QStringLiteral("org.example.NotAPlayer"));
    // A bus name outside the org.mpris.MediaPlayer2 prefix is not taken for a player.
    EXPECT_EQ(WinampWindow(client), QString());
    for (int command = kWinampPrevious; command <= kWinampNext; ++command)
        EXPECT_EQ(WinampCommand(command, client), 0) << command;
    EXPECT_TRUE(other.calls().isEmpty());

    // No bus at all.
    const QDBusConnection none(QStringLiteral("never-connected"));
    EXPECT_EQ(WinampWindow(none), QString());
    EXPECT_EQ(WinampCommand(kWinampPlay, none), 0);
}

TEST_F(RemoteControl, PlayPauseStandsInWhereThePlayerLacksPlayOrPause)
{
    // The cases show the rule. A player reporting CanPlay or CanPause false gets PlayPause. So
    // does a Play or Pause answered with NotSupported, UnknownMethod, or Failed with a "Not
    // Implemented" message. Other errors return 0. PlayPause is not sent when it would toggle away
    // from the wanted state, and Stop is never replaced.
    const QString notSupported = QStringLiteral("org.freedesktop.DBus.Error.NotSupported");
    const QString unknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
    const QString failed = QStringLiteral("org.freedesktop.DBus.Error.Failed");
    // What the player offers, what it is doing, and how Play and Pause answer.
    const struct Case {
        const char *what;
        bool canPlay;
        bool canPause;
        const char *status;
        QString playError;
        QString pauseError;
        const char *pauseMessage;
        int command;
        QStringList calls;
        int result;
    } cases[] = {
        {"CanPlay false", false, true, "Stopped", "", "", "", kWinampPlay, {"PlayPause"}, 1},
        {"CanPause false", true, false, "Playing", "", "", "", kWinampPause, {"PlayPause"}, 1},
        {"Play answers NotSupported", true, true, "Stopped", notSupported, "", "", kWinampPlay,
         {"Play", "PlayPause"}, 1},
        {"Pause answers UnknownMethod", true, true, "Playing", "", unknownMethod, "", kWinampPause,
         {"Pause", "PlayPause"}, 1},
        {"Pause says not implemented", true, true, "Playing", "", failed, "Pause is Not Implemented",
         kWinampPause, {"Pause", "PlayPause"}, 1},
        {"another error is no case for a stand-in", true, true, "Playing", "", failed, "busy",
         kWinampPause, {"Pause"}, 0},
        // PlayPause toggles: standing in for Play it would pause a playing player.
        {"Play while already playing", false, true, "Playing", "", "", "", kWinampPlay, {}, 1},
        {"Play refused while playing", true, true, "Playing", notSupported, "", "", kWinampPlay, {"Play"}, 1},
        {"Pause while paused toggles back", true, false, "Paused", "", "", "", kWinampPause, {"PlayPause"}, 1},
        {"Stop is never replaced", false, false, "Playing", "", "", "", kWinampStop, {"Stop"}, 1},
    };
    // Each case removes the earlier hosts and registers a new one under a new name, with PlayerEXE
    // pointed at it so that it is the one chosen.
    int serial = 0;
    for (const Case &c : cases) {
        // A fresh player under a new name each time; the configured one is preferred.
        players.clear();
        SetAppSetting(PlayerEXE, QStringLiteral("/usr/bin/player%1").arg(++serial));
        FakePlayer::Options options;
        options.canPlay = c.canPlay;
        options.canPause = c.canPause;
        options.status = QString::fromLatin1(c.status);
        options.playError = c.playError;
        options.pauseError = c.pauseError;
        options.pauseErrorMessage = QString::fromLatin1(c.pauseMessage);
        FakePlayerHost &player = addPlayer(QStringLiteral("org.mpris.MediaPlayer2.player%1").arg(serial), options);
        EXPECT_EQ(WinampCommand(c.command, client), c.result) << c.what;
        EXPECT_EQ(player.calls(), c.calls) << c.what;
    }
}

TEST_F(RemoteControl, TheConfiguredPlayerIsPreferred)
{
    FakePlayerHost &audacious = addPlayer(kAudacious);
    FakePlayerHost &vlc = addPlayer(QStringLiteral("org.mpris.MediaPlayer2.vlc.instance4242"));
    FakePlayerHost &mpv = addPlayer(QStringLiteral("org.mpris.MediaPlayer2.mpv"));
    // "/opt/MPV" selects the mpv name and "/usr/bin/vlc" the vlc name with its instance suffix, so
    // the directory, the letter case and that suffix do not prevent a match.
    const struct { const char *playerEXE; QString expected; } cases[] = {
        {"/usr/bin/audacious", kAudacious},
        {"/usr/bin/vlc", QStringLiteral("org.mpris.MediaPlayer2.vlc.instance4242")},
        {"/opt/MPV", QStringLiteral("org.mpris.MediaPlayer2.mpv")},
        // No configured player runs: the first by name.
        {"/usr/bin/rhythmbox", kAudacious},
        {"", kAudacious},
    };
    for (const auto &c : cases) {
        SetAppSetting(PlayerEXE, QString::fromLatin1(c.playerEXE));
        EXPECT_EQ(WinampWindow(client), c.expected) << c.playerEXE;
    }

    // A command goes only to the preferred player; the others receive nothing.
    SetAppSetting(PlayerEXE, QStringLiteral("/usr/bin/vlc"));
    EXPECT_EQ(WinampCommand(kWinampNext, client), 1);
    EXPECT_EQ(vlc.calls(), QStringList{QStringLiteral("Next")});
    EXPECT_TRUE(audacious.calls().isEmpty());
    EXPECT_TRUE(mpv.calls().isEmpty());
}
