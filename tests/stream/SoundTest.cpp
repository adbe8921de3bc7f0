#include "DaxopenALsound.h"
#include "TestUtil.h"

#include <gtest/gtest.h>
#include <vector>

// OpenAL Soft's null driver: real source states, no sound card.
namespace {
std::vector<qint16> tone(int frames)
{
    std::vector<qint16> pcm(static_cast<size_t>(frames) * 2, 1000);
    return pcm;
}
}

TEST(SoundTest, FirstBufferStartsPlaybackAtOnce)
{
    DaxopenALsound sound;
    sound.initOpenAL();
    ASSERT_TRUE(sound.isOpen());
    EXPECT_EQ(sound.sourceState(), AL_INITIAL);
    const auto pcm = tone(4800);
    sound.openAudioFromQueue(pcm.data(), static_cast<quint32>(pcm.size() * 2));
    EXPECT_EQ(sound.sourceState(), AL_PLAYING);   // no wait for the timer
    sound.cleanUpOpenAL();
}

TEST(SoundTest, GapStopsTheSourceAndTheNextFrameRestartsIt)
{
    DaxopenALsound sound;
    sound.initOpenAL();
    const auto shortFrame = tone(480);   // 10 ms
    sound.openAudioFromQueue(shortFrame.data(), static_cast<quint32>(shortFrame.size() * 2));
    // Played out, then removed by the housekeeping timer.
    ASSERT_TRUE(
        testutil::waitUntil([&] { return sound.sourceState() == AL_STOPPED && sound.queuedBuffers() == 0; }, 3000));
    // Nothing queued: the timer does not replay what was already heard.
    testutil::spin(350);
    EXPECT_EQ(sound.sourceState(), AL_STOPPED);
    const auto frame = tone(4800);
    sound.openAudioFromQueue(frame.data(), static_cast<quint32>(frame.size() * 2));
    EXPECT_EQ(sound.sourceState(), AL_PLAYING);
    EXPECT_EQ(sound.queuedBuffers(), 1);
}

TEST(SoundTest, OpenAndCloseAreRepeatable)
{
    DaxopenALsound sound;
    sound.cleanUpOpenAL();   // idle: harmless
    EXPECT_FALSE(sound.isOpen());
    const auto pcm = tone(480);
    sound.openAudioFromQueue(pcm.data(), static_cast<quint32>(pcm.size() * 2));   // closed: ignored
    EXPECT_FALSE(sound.updataQueueBuffer());
    sound.initOpenAL();
    sound.initOpenAL();
    EXPECT_TRUE(sound.isOpen());
    EXPECT_TRUE(sound.hasTimer());
    sound.openAudioFromQueue(pcm.data(), static_cast<quint32>(pcm.size() * 2));
    EXPECT_EQ(sound.queuedBuffers(), 1);
    sound.stopSound();
    sound.cleanUpOpenAL();
    EXPECT_FALSE(sound.isOpen());
    EXPECT_FALSE(sound.hasTimer());
}
