// The builder's WAV header layout, byte for byte.
#include <gtest/gtest.h>

#include "builder/audio/wav_writer.h"
#include "host/audio/format_catalog.h"
#include "tests/test_support.h"

namespace builder::audio {
namespace {

using namespace host::audio;

// Returns the four header bytes starting at `at` as text; the caller keeps at + 4 within the
// header.
std::string tagAt(const std::vector<BYTE>& h, std::size_t at) {
    return std::string(h.begin() + static_cast<long>(at), h.begin() + static_cast<long>(at) + 4);
}

TEST(WavHeader, PcmHeaderIs58BytesWithAFactChunk) {
    // CD audio is 44100 Hz, 2 channels and 16 bits, so the test expects 176400 bytes a second, a
    // block of 4 bytes and a cb field of 0 at offset 36.
    const std::vector<BYTE> h = wavHeader(cdAudioFormat(), 1000);
    ASSERT_EQ(h.size(), 58u);
    EXPECT_EQ(tagAt(h, 0), "RIFF");
    EXPECT_EQ(loadLe32(&h[4]), 58u + 1000 - 8);
    EXPECT_EQ(tagAt(h, 8), "WAVE");
    EXPECT_EQ(tagAt(h, 12), "fmt ");
    EXPECT_EQ(loadLe32(&h[16]), 18u);
    EXPECT_EQ(loadLe16(&h[20]), 1u);
    EXPECT_EQ(loadLe16(&h[22]), 2u);
    EXPECT_EQ(loadLe32(&h[24]), 44100u);
    EXPECT_EQ(loadLe32(&h[28]), 176400u);
    EXPECT_EQ(loadLe16(&h[32]), 4u);
    EXPECT_EQ(loadLe16(&h[34]), 16u);
    EXPECT_EQ(loadLe16(&h[36]), 0u);
    EXPECT_EQ(tagAt(h, 38), "fact");
    EXPECT_EQ(loadLe32(&h[42]), 4u);
    EXPECT_EQ(loadLe32(&h[46]), 0u);
    EXPECT_EQ(tagAt(h, 50), "data");
    EXPECT_EQ(loadLe32(&h[54]), 1000u);
}

TEST(WavHeader, ThirtyTwoExtraBytesGiveA90ByteHeader) {
    // With 32 extra bytes the fmt chunk grows to 18 + 32 = 50, and the extra bytes sit at offsets
    // 38 to 69. Every later chunk moves back 32 bytes: fact at 70, data at 82. The RIFF size is 90
    // + 7 - 8 = 89.
    const WaveFormat ms = msAdpcmFormat(44100, 2);
    ASSERT_EQ(ms.cbSize(), 32);
    const std::vector<BYTE> h = wavHeader(ms, 7);
    ASSERT_EQ(h.size(), 90u);
    EXPECT_EQ(loadLe32(&h[16]), 50u);
    EXPECT_EQ(std::vector<BYTE>(h.begin() + 38, h.begin() + 70), ms.extra);
    EXPECT_EQ(tagAt(h, 70), "fact");
    EXPECT_EQ(tagAt(h, 82), "data");
    EXPECT_EQ(loadLe32(&h[86]), 7u);
    EXPECT_EQ(loadLe32(&h[4]), 32u + 7 + 50);
}

TEST(WavFileWriter, HeaderFirstWithZeroLengthsThenRewritten) {
    const auto path = testsupport::scratch() / "t.wav";
    WavFileWriter w;
    ASSERT_TRUE(w.create(path));
    ASSERT_TRUE(w.writeHeader(cdAudioFormat()));
    const std::vector<BYTE> audio(10, 0x5A);
    ASSERT_TRUE(w.append(audio));
    const std::string before = testsupport::readFile(path);
    // Before complete the header still holds zero lengths, although the 10 audio bytes are already
    // on disk.
    EXPECT_EQ(loadLe32(reinterpret_cast<const BYTE*>(before.data()) + 4), 50u);  // 58 + 0 - 8
    EXPECT_EQ(loadLe32(reinterpret_cast<const BYTE*>(before.data()) + 54), 0u);
    ASSERT_TRUE(w.complete());
    w.close();
    const std::string after = testsupport::readFile(path);
    // 58 header bytes plus 10 audio bytes: the rewrite neither moved nor truncated the audio.
    ASSERT_EQ(after.size(), 68u);
    const std::vector<BYTE> expected = wavHeader(cdAudioFormat(), 10);
    EXPECT_EQ(after.substr(0, 58), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(after.substr(58), std::string(10, 0x5A));
}

TEST(WavFileWriter, CannotCreateInAMissingFolder) {
    WavFileWriter w;
    // A failed create leaves no descriptor, so writeHeader refuses as well.
    EXPECT_FALSE(w.create(testsupport::scratch() / "missing" / "t.wav"));
    EXPECT_FALSE(w.writeHeader(cdAudioFormat()));
}

}  // namespace
}  // namespace builder::audio
