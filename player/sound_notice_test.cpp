// Without a sound device the person is told once per run that the tracks
// play silently, and why; a device that plays says nothing.

#include "player/sound_notice.h"

#include <gtest/gtest.h>

#include "player/strings.h"

namespace player {
namespace {

TEST(SoundNotice, ASilentStandInIsToldOnceWithTheReason) {
    struct Case {
        bool silent;
        std::size_t boxesAfterTwoOpens;
    };
    for (const Case c : {Case{true, 1}, Case{false, 0}}) {
        host::ScriptedMessageBox boxes;
        boxes.answer(host::IDOK);
        int opened = 0;
        auto open = soundOpenerTellingOnce(&boxes, [&](std::string* note, bool* silent) {
            ++opened;
            *note = "ALSA device default cannot be opened";
            *silent = c.silent;
            return host::sound::openNullDevice();
        });
        EXPECT_TRUE(open());
        EXPECT_TRUE(open());
        EXPECT_EQ(opened, 2) << "each playback opens its device";
        ASSERT_EQ(boxes.shown().size(), c.boxesAfterTwoOpens);
        if (!c.silent) continue;
        EXPECT_EQ(boxes.shown()[0].caption, "solplay");
        EXPECT_EQ(boxes.shown()[0].buttons(), host::MB_OK);
        EXPECT_EQ(boxes.shown()[0].text,
                  "solplay finds no sound device, so the audio tracks play without sound.\n\nALSA device default "
                  "cannot be opened.\n\nConnect a sound card or start the sound server (PipeWire or PulseAudio), "
                  "then play the track again.");
    }
}

}  // namespace
}  // namespace player
