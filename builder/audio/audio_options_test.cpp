// The audio options page's arithmetic: sliders both ways, the size texts
// and the test file's path.
#include "builder/audio/audio_options.h"

#include <gtest/gtest.h>

namespace builder::audio {
namespace {

TEST(AudioOptions, SlidersMapMixerValuesUpsideDownAndBack) {
    struct Case { host::DWORD steps, value, position; };
    const Case cases[] = {{64, 0xFFFF, 0}, {64, 0, 64}, {64, 0x8000, 32}, {64, 0x4000, 48}, {100, 0x7FFF, 50},
                          {65535, 0xFFFF, 0}, {65535, 1, 65534}, {8, 0x0FFF, 8}, {8, 0x1000, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "steps " << c.steps << " value " << c.value);
        EXPECT_EQ(SliderPosition(c.value, c.steps), c.position);
    }
    // Every position survives a round trip through the mixer.
    for (host::DWORD steps : {1u, 8u, 31u, 64u, 65535u})
        for (host::DWORD p = 0; p <= steps; p += std::max(1u, steps / 17))
            EXPECT_EQ(SliderPosition(SliderValue(p, steps), steps), p) << steps << " " << p;
    EXPECT_EQ(SliderValue(0, 64), 0xFFFFu);
    EXPECT_EQ(SliderValue(64, 64), 0u);
}

TEST(AudioOptions, SizeTexts) {
    // CD audio: 2352 bytes a frame, so both sizes agree.
    EXPECT_EQ(ActualAudioSizeText(75 * 60 * 10), CompressedSizeText(2352, 75 * 60 * 10));
    EXPECT_EQ(ActualAudioSizeText(75 * 60 * 10), "101 MB");
    EXPECT_EQ(CompressedSizeText(1176, 75 * 60 * 10), "51 MB");
    EXPECT_EQ(ActualAudioSizeText(0), "1 MB");
    // Audio not built: the data alone; below 1 MiB it shows 0.
    EXPECT_EQ(TotalSizeText(true, 300, 2048, false, 2352, 45000), "   0 MB");
    EXPECT_EQ(TotalSizeText(true, 1024, 2048, false, 2352, 45000), "   3 MB");
    EXPECT_EQ(TotalSizeText(true, 1024, 2048, true, 1176, 45000), "  53 MB");
}

TEST(AudioOptions, TheTestFileLiesInTheContainersFolder) {
    EXPECT_EQ(TestFilePath("C:\\IMAGES\\GAMES.TWK"), "C:\\IMAGES\\test.wav");
    EXPECT_EQ(TestFilePath("D:GAMES.TWK"), "D:test.wav");
    EXPECT_EQ(TestFilePath("GAMES.TWK"), "test.wav");
}

}  // namespace
}  // namespace builder::audio
