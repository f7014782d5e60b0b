/*
 * Checks the byte layouts that the driver-request encoders produce and that their decoders accept.
 * Each test builds a request and compares fixed slices against expected little-endian bytes. It
 * then decodes the request back, and finally flips or truncates bytes to confirm the decoder
 * refuses them. The helpers bytes and slice turn literal lists and array ranges into vectors, so
 * gtest can compare and print them; the tests share no state.
 */
#include "common/driver_requests.h"

#include <gtest/gtest.h>

#include <vector>

using namespace common;

namespace {

// Each int is narrowed to uint8_t, so the literals must stay within 0..255 to mean what they say.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    return std::vector<std::uint8_t>(values.begin(), values.end());
}

template <size_t N>
std::vector<std::uint8_t> slice(const std::array<std::uint8_t, N>& a, size_t from, size_t count) {
    return std::vector<std::uint8_t>(a.begin() + from, a.begin() + from + count);
}

// Pins the four control codes to their literal values, so any edit to their definitions shows up
// here.
TEST(DriverRequests, CodesAreTheDeviceControlValues) {
    EXPECT_EQ(IOCTL_SOLMOUNT_RESCAN, 0x00020080u);
    EXPECT_EQ(IOCTL_SOLMOUNT_CD_INFO, 0x0002009Cu);
    EXPECT_EQ(IOCTL_SCSI_MINIPORT, 0x0004D008u);
    EXPECT_EQ(SMP_RETURN_3F, 0x001B0506u);
}

TEST(DriverRequests, MiniportRescanBufferLayout) {
    // The last slice shows these three values stored as bytes 28, 29 and 30; the decode below
    // reads the second back as targetId and the third as present.
    auto b = encodeMiniportRescan({2, 3, true});
    EXPECT_EQ(slice(b, 0, 4), bytes({28, 0, 0, 0}));
    EXPECT_EQ(slice(b, 4, 8), bytes({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(slice(b, 12, 4), bytes({0x10, 0x27, 0, 0}));  // 10000 seconds
    // These are SMP_RETURN_3F (0x001B0506) in little-endian byte order.
    EXPECT_EQ(slice(b, 16, 4), bytes({0x06, 0x05, 0x1B, 0x00}));
    EXPECT_EQ(slice(b, 20, 4), bytes({0, 0, 0, 0}));
    EXPECT_EQ(slice(b, 24, 4), bytes({4, 0, 0, 0}));
    EXPECT_EQ(slice(b, 28, 4), bytes({2, 3, 1, 0}));
    auto back = decodeMiniportRescan(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->targetId, 3);
    EXPECT_TRUE(back->present);
    // Any field out of place makes the buffer invalid.
    for (size_t at : {0u, 16u, 24u}) {
        auto bad = b;
        bad[at] ^= 1;
        EXPECT_FALSE(decodeMiniportRescan(bad)) << at;
    }
    // 31 bytes is one short of the 32 the slices above cover.
    EXPECT_FALSE(decodeMiniportRescan(std::span(b.data(), 31)));
}

TEST(DriverRequests, ScsiAddressAndSlots) {
    auto b = encodeScsiAddress({2, 1, 0, 0});
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.end()), bytes({8, 0, 0, 0, 2, 1, 0, 0}));
    EXPECT_EQ(decodeScsiAddress(b)->portNumber, 2);
    struct Case {
        int path, target, slot;
    } cases[] = {{1, 0, 0}, {2, 3, 11}, {1, 7, 7}, {3, 7, 23}, {0, 0, -1}, {4, 0, -1}};
    for (auto c : cases)
        EXPECT_EQ(ntAssignmentSlot({0, std::uint8_t(c.path), std::uint8_t(c.target), 0}), c.slot)
            << c.path << "/" << c.target;
}

TEST(DriverRequests, CdRequestsOfTheBuilder) {
    auto info = encodeCdInfoRequest({3, CD_INFO_DISC});
    // Byte 12 is the reply length: 24 for disc information here and 16 for track information on
    // the next line.
    EXPECT_EQ(slice(info, 0, 16), bytes({3, 0, 0, 0, 0x0B, 0xCD, 0, 0, 0, 0, 0, 0, 24, 0, 0, 0}));
    EXPECT_EQ(encodeCdInfoRequest({3, CD_INFO_TRACK})[12], 16);
    auto bad = info;
    bad[12] = 16;  // disc information needs 24 bytes
    EXPECT_FALSE(decodeCdInfoRequest(bad));

    auto disc = discInfoRequestBlock();
    // The block comes preset, and encodeDiscInfo below fills only its own fields.
    EXPECT_EQ(disc[18], 0xFF);
    encodeDiscInfo({1, 12, {70, 2, 33}, 0x1234}, disc);
    EXPECT_EQ(slice(disc, 4, 1), bytes({1}));
    EXPECT_EQ(slice(disc, 8, 1), bytes({12}));
    EXPECT_EQ(slice(disc, 12, 3), bytes({33, 2, 70}));  // frame, second, minute
    // 0x1234 lands little-endian at 20..23.
    EXPECT_EQ(slice(disc, 20, 4), bytes({0x34, 0x12, 0, 0}));

    auto track = trackInfoRequestBlock(5);
    EXPECT_EQ(trackInfoRequestedTrack(track), 5u);
    // The start {0, 2, 16} is stored reversed at 8..10 as frame 16, second 2, minute 0, and 0x04
    // follows at 12.
    encodeTrackInfo({{0, 2, 16}, 0x04}, track);
    EXPECT_EQ(slice(track, 8, 5), bytes({16, 2, 0, 0, 4}));
    // 0:02:16 is LBA 16 because two seconds (150 frames) is LBA 0.
    EXPECT_EQ(msfToLba(decodeTrackInfo(track).start), 16);

    auto read = encodeReadSector({4, 0x10203, 2352, true});
    // Sector 0x10203 is little-endian at 4..7, 2352 = 0x0930 at 12..13, and true becomes 1 at 14.
    EXPECT_EQ(slice(read, 0, 16), bytes({4, 0, 0, 0, 3, 2, 1, 0, 0, 0, 0, 0, 0x30, 0x09, 1, 0}));
    read[12] = 0;  // sector size 2304
    EXPECT_FALSE(decodeReadSector(read));
}

TEST(DriverRequests, MsfArithmetic) {
    EXPECT_EQ(msfToLba({0, 2, 0}), 0);
    // One minute is 60 × 75 = 4500 frames, less the 150-frame offset, giving 4350.
    EXPECT_EQ(msfToLba({1, 0, 0}), 4350);
    Msf m = lbaToMsf(4350);
    EXPECT_EQ(m.minute, 1);
    EXPECT_EQ(m.second, 0);
    EXPECT_EQ(m.frame, 0);
}

TEST(DriverRequests, AudioRecordAndPositionReport) {
    // Layout: 8-byte header, path field at 8..135 (128 bytes), start frame at 136..143.
    std::array<std::uint8_t, 144> record{};
    ASSERT_TRUE(encodeAudioRequest({AudioPlay, 77, "C:\\IMAGES\\GAME_2.WAV", 150}, record));
    EXPECT_EQ(slice(record, 0, 8), bytes({0, 0, 0, 0, 77, 0, 0, 0}));
    EXPECT_EQ(record[8], 'C');
    // The path is 20 characters, so its terminating NUL sits at 8 + 20.
    EXPECT_EQ(record[8 + 20], 0);
    EXPECT_EQ(slice(record, 136, 8), bytes({150, 0, 0, 0, 0, 0, 0, 0}));
    auto back = decodeAudioRequest(record);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->trackPath, "C:\\IMAGES\\GAME_2.WAV");
    EXPECT_EQ(back->startFrame, 150u);

    // 128 characters leave no room for the NUL inside the 128-byte field, so encoding fails.
    EXPECT_FALSE(encodeAudioRequest({AudioPlay, 0, std::string(128, 'x'), 0}, record));
    std::fill(record.begin() + 8, record.begin() + 136, 'x');  // no NUL in the path field
    EXPECT_FALSE(decodeAudioRequest(record));

    auto report = encodePositionReport({9, 4500});
    // 4500 = 0x1194, stored as 0x94 0x11.
    EXPECT_EQ(slice(report, 0, 12), bytes({9, 0, 0, 0, 0x94, 0x11, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(decodePositionReport(report)->position, 4500u);
    EXPECT_EQ(decodePositionReport(report)->error, 0u);
    // A track the player could not play: position 0 with the reason in the reserved field.
    auto failed = encodePositionReport({9, 0, 50});
    EXPECT_EQ(slice(failed, 0, 12), bytes({9, 0, 0, 0, 0, 0, 0, 0, 50, 0, 0, 0}));
    EXPECT_EQ(decodePositionReport(failed)->error, 50u);
}

TEST(DriverRequests, NtAudioWaitBuffer) {
    auto b = encodeAudioWait(2);
    EXPECT_EQ(slice(b, 0, 9), bytes({44, 0, 0, 0, 5, 0, 10, 24, 1}));  // target 3 + 2
    EXPECT_EQ(slice(b, 12, 16), bytes({192, 0, 0, 0, 0xD8, 0x9E, 0x01, 0, 80, 0, 0, 0, 48, 0, 0, 0}));
    EXPECT_EQ(slice(b, 28, 10), bytes({0x3C, 1, 0, 0, 0, 0, 0, 0, 0, 0}));

    // nothingPendingAnswer decodes to no request; audioWaitAnswer puts the request type at byte
    // 48.
    auto none = nothingPendingAnswer();
    EXPECT_FALSE(decodeAudioWaitAnswer(none));
    auto answer = audioWaitAnswer({AudioPause, 5, "D:\\X_3.WAV", 0});
    auto request = decodeAudioWaitAnswer(answer);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->type, AudioPause);
    EXPECT_EQ(answer[48], AudioPause);
}

TEST(DriverRequests, NtWriteBufferRequests) {
    // An 80-byte header followed by a 60-byte data block; 300 = 0x12C, whose low byte 0x2C is at
    // 80 + 52, and the error value goes at 80 + 56.
    std::string progress = encodePositionReportNt({7, 300});
    ASSERT_EQ(progress.size(), 80u + 60u);
    auto* p = reinterpret_cast<const std::uint8_t*>(progress.data());
    EXPECT_EQ(p[4], 1);          // TargetId 1
    EXPECT_EQ(p[8], 0);          // data out
    EXPECT_EQ(p[12], 60);        // data length
    EXPECT_EQ(p[16], 5);         // 5 s
    EXPECT_EQ(p[28], 0x3B);
    EXPECT_EQ(p[80 + 8], 0xE1);  // MP_AUDIO_PROGRESS
    EXPECT_EQ(p[80 + 9], 0x55);
    EXPECT_EQ(p[80 + 48], 7);
    EXPECT_EQ(p[80 + 52], 0x2C);  // 300
    auto decoded = decodeWriteBuffer(std::span(p, progress.size()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->code, MP_AUDIO_PROGRESS);
    EXPECT_EQ(decoded->report.position, 300u);
    EXPECT_EQ(decoded->report.error, 0u);
    std::string failed = encodePositionReportNt({7, 0, 11});
    EXPECT_EQ(static_cast<std::uint8_t>(failed[80 + 56]), 11);
    EXPECT_EQ(decodeWriteBuffer(std::span(reinterpret_cast<const std::uint8_t*>(failed.data()), failed.size()))
                  ->report.error,
              11u);

    std::string release = encodeReleaseWaitsNt();
    auto* r = reinterpret_cast<const std::uint8_t*>(release.data());
    // The release request carries a 48-byte data block with its code at 80 + 8.
    EXPECT_EQ(release.size(), 80u + 48u);
    EXPECT_EQ(r[4], 0);
    EXPECT_EQ(decodeWriteBuffer(std::span(r, release.size()))->code, MP_RELEASE_WAITS);
    // A truncated data block or a code that does not fit its length is refused.
    EXPECT_FALSE(decodeWriteBuffer(std::span(r, release.size() - 1)));
    std::string wrong = release;
    // 0xE1 is the progress code's byte, and that code needs a 60-byte block, so this 48-byte block
    // no longer fits it.
    wrong[80 + 8] = static_cast<char>(0xE1);
    EXPECT_FALSE(decodeWriteBuffer(std::span(reinterpret_cast<const std::uint8_t*>(wrong.data()), wrong.size())));
}

}  // namespace
