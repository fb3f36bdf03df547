// Clips played through the desktop's sound server: real speech starts, undecodable bytes fail.
#include "platform/audio/MediaClipPlayer.h"
#include "support/EventLoop.h"
#include "support/SpeechClip.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The outcome of play() and playFile() is awaited on the event loop, which either returns once the
// clip has started or throws AudioClipPlayer::Error.
TEST(MediaClipPlayer, PlaysSpeechUntilStopped)
{
    QTemporaryDir dir;
    const QByteArray clip = SpeechClip::bytes(QStringLiteral("hello there"), dir.path());
    ASSERT_FALSE(clip.isEmpty());
    MediaClipPlayer player;
    EventLoop::await(player.play(clip));
    // Awaiting covers the start of the clip, not its end, so it still plays here; stop() takes
    // effect without another turn of the event loop.
    EXPECT_TRUE(player.isPlaying());
    player.stop();
    EXPECT_FALSE(player.isPlaying());
}

TEST(MediaClipPlayer, BytesThatAreNoAudioFail)
{
    MediaClipPlayer player;
    EXPECT_THROW(EventLoop::await(player.play(QByteArray("<html>not audio</html>")), 20000), AudioClipPlayer::Error);
    EXPECT_FALSE(player.isPlaying());
}

TEST(MediaClipPlayer, AMissingFileFails)
{
    MediaClipPlayer player;
    EXPECT_THROW(EventLoop::await(player.playFile(QStringLiteral("/nonexistent/ff.mp3")), 20000),
                 AudioClipPlayer::Error);
}

} // namespace
