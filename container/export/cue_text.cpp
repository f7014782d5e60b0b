/*
 * Builds the cue sheet text for an export plan. cueSheetText walks the plan's tracks in order and
 * writes, for each, an optional session remark, the TRACK line with modeName's mode, the FLAGS
 * line from flags, an optional PREGAP and the INDEX points, each time formatted by cueTime. A
 * running sector position makes every INDEX relative to the start of the one binary file.
 */
#include "container/export/cue_text.h"

#include <cstdio>

namespace container::exporting {

// Example: 4651 sectors gives 4651/4500 = 1 minute, 4651/75 = 62 seconds and 62 % 60 = 2, then
// 4651 % 75 = 1 frame, so "01:02:01".
std::string cueTime(std::uint64_t sectors) {
    char text[24];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", static_cast<unsigned>(sectors / 4500),
                  static_cast<unsigned>(sectors / 75 % 60), static_cast<unsigned>(sectors % 75));
    return text;
}

namespace {

const char* modeName(const ExportTrack& t) {
    switch (t.mode) {
        case ExportMode::Audio: return "AUDIO";
        // With userData both data modes are labelled MODE1/2048, since the file then holds only
        // 2048 bytes of user data per sector.
        case ExportMode::Mode1: return t.userData ? "MODE1/2048" : "MODE1/2352";
        case ExportMode::Mode2: return t.userData ? "MODE1/2048" : "MODE2/2352";
    }
    return "AUDIO";
}

// FLAGS from the control nibble: 0x80 four channels, 0x20 digital copy
// permitted, 0x10 pre-emphasis (audio tracks only).
std::string flags(const ExportTrack& t) {
    if (t.mode != ExportMode::Audio) return {};
    std::string out;
    if (t.control & 0x20) out += " DCP";
    if (t.control & 0x80) out += " 4CH";
    if (t.control & 0x10) out += " PRE";
    return out.empty() ? out : "    FLAGS" + out + "\n";
}

}  // namespace

std::string cueSheetText(const ExportPlan& plan, const std::string& binName) {
    std::string cue = "FILE \"" + binName + "\" BINARY\n";
    int session = 0;
    std::uint64_t position = 0;  // sectors of the file before the track, whatever their size
    for (const ExportTrack& t : plan.tracks) {
        // `session` starts at 0, so when the plan names sessions the first track always gets a
        // remark, and later tracks get one only when their session changes.
        if (plan.sessions && t.session != session) {
            char line[24];
            std::snprintf(line, sizeof line, "REM SESSION %02d\n", t.session);
            cue += line;
        }
        session = t.session;
        char line[48];
        std::snprintf(line, sizeof line, "  TRACK %02d %s\n", t.number, modeName(t));
        cue += line;
        cue += flags(t);
        if (t.pregap) cue += "    PREGAP " + cueTime(t.pregap) + "\n";
        // INDEX 00 appears only when the file holds sectors before index1. Example: from 0 and
        // index1 150 at position 0 give INDEX 00 00:00:00 and INDEX 01 00:02:00.
        if (t.from < t.index1) cue += "    INDEX 00 " + cueTime(position) + "\n";
        cue += "    INDEX 01 " + cueTime(position + (t.index1 - t.from)) + "\n";
        position += t.sectors();
    }
    return cue;
}

}  // namespace container::exporting
