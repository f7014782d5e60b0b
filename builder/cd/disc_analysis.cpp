/*
 * Builds a DiscDescription from the disc in a drive and sums its track sizes for the wizard.
 * AnalyseDisc reads the table of contents through CdAccess. setEnds then derives each track's end
 * from the next track's start, classify picks the disc kind, and sizeTracks can narrow every end
 * with a binary search while reporting progress. setEnds must run before the searches, which start
 * from those table-of-contents ends and record in tocEnds where a found end falls short. Every
 * loop stops at usedTracks, so at most kMaxTracks entries are read.
 */
#include "builder/cd/disc_analysis.h"

#include <cstdio>
#include <cstring>

#include "builder/cd/cd_strings.h"
#include "host/drives/cd_image.h"
#include "host/drives/drives.h"
#include "host/win/format_message.h"

namespace builder::cd {

namespace {

constexpr const char* kCdiBridgeSystem = "CD-RTOS CD-BRIDGE";

// Caps the count at kMaxTracks so no loop indexes past the track table, whatever trackCount holds.
std::size_t usedTracks(const DiscDescription& disc) { return std::min<std::size_t>(disc.trackCount, kMaxTracks); }

// The binary search's end of track k; where it is before the table of
// contents' end (and not at a session's end), that end is kept so the build
// can say the track is short.
void searchEnd(CdAccess& access, DiscDescription& disc, std::size_t k, ReadMode mode) {
    auto& t = disc.tracks[k];
    const std::uint32_t toc = t.end;
    t.end = access.FindTrackEnd(disc.letter(), t.start, t.end, mode);
    const bool audioThenData =
        k + 1 < usedTracks(disc) && !isDataControl(t.type) && isDataControl(disc.tracks[k + 1].type);
    // For example, a table end of 1000 and a found end of 900 store 1000; a found end of 1000, or
    // an audio track before a data track that stops within the session gap, store 0.
    disc.tocEnds[k] = t.end < toc && !EndsAtSessionGap(audioThenData, toc, t.end) ? toc : 0;
}

std::string text(unsigned id) { return std::string(*kCdStrings.find(id)); }

void setEnds(DiscDescription& disc) {
    const std::size_t n = usedTracks(disc);
    for (std::size_t j = 1; j < n; ++j) {
        // Each end is one sector before the next start (next start 5000 gives end 4999), taken
        // before that start may be raised to 16 below.
        disc.tracks[j - 1].end = disc.tracks[j].start - 1;
        if (isDataControl(disc.tracks[j].type) && disc.tracks[j].start < 16) disc.tracks[j].start = 16;
    }
    if (n > 0 && isDataControl(disc.tracks[0].type) && disc.tracks[0].start < 16) disc.tracks[0].start = 16;
    // A reversed first/last pair (CD-Extra) leaves the last end as ReadToc set it.
    if (n > 0 && disc.firstTrack <= disc.lastTrack) disc.tracks[n - 1].end = disc.leadOut;
}

bool isCdiBridge(CdAccess& access, const DiscDescription& disc) {
    unsigned char sector[2048];
    if (!access.ReadSectors(disc.letter(), 16, 1, sector, ReadMode::Data)) return false;
    // Sector 16 is read as an ISO 9660 volume descriptor, with its identifier at byte 1 and its
    // system identifier at byte 8; a failed read means no bridge.
    return std::memcmp(sector + 1, "CD001", 5) == 0 &&
           std::memcmp(sector + 8, kCdiBridgeSystem, std::strlen(kCdiBridgeSystem)) == 0;
}

// Kind and, for a single data track, its end. True when the track sizing
// steps that follow apply.
bool classify(CdAccess& access, DiscDescription& disc) {
    const std::size_t n = usedTracks(disc);
    disc.discKind = container::kDiscUnknown;
    // An empty track list or a lone data track skips the sizing step; totalSectors is then 0 or
    // that track's end.
    if (n == 0) {
        disc.totalSectors = 0;
        return false;
    }
    auto& first = disc.tracks[0];
    if (n == 1 && isDataControl(first.type)) {
        disc.discKind = container::kDiscSingleData;
        if (disc.binarySearch) searchEnd(access, disc, 0, ReadMode::Data);
        disc.totalSectors = first.end;
        return false;
    }
    bool data = HasDataTrack(disc), audio = HasAudioTrack(disc);
    // Several data tracks with no audio keep kDiscUnknown unless the bridge check below matches.
    if (!data) disc.discKind = container::kDiscAudio;
    else if (audio) disc.discKind = container::kDiscMixed;
    if (isDataControl(first.type)) {
        if (isCdiBridge(access, disc)) disc.discKind = container::kDiscCdiBridge;
    } else if (disc.firstTrack > disc.lastTrack) {
        disc.discKind = container::kDiscCdExtra;
    }
    return true;
}

void sizeTracks(CdAccess& access, DiscDescription& disc, AnalysisProgress& progress) {
    progress.openSizingBox(kSizingBoxText);
    const std::size_t n = usedTracks(disc);
    // Bridge and CD-Extra discs search their data tracks in raw mode.
    const bool raw = disc.discKind == container::kDiscCdiBridge || disc.discKind == container::kDiscCdExtra;
    for (std::size_t k = 0; k < n; ++k) {
        char counter[32];
        std::snprintf(counter, sizeof counter, kTrackCounterFormat, static_cast<int>(k + 1), static_cast<int>(n));
        progress.setSizeField(counter);
        auto& t = disc.tracks[k];
        if (isDataControl(t.type)) {
            if (disc.binarySearch) searchEnd(access, disc, k, raw ? ReadMode::RawData : ReadMode::Data);
            // Called after every data track, searched or not.
            access.WaitForDisc(disc);
        } else if (disc.binarySearch) {
            searchEnd(access, disc, k, ReadMode::Audio);
        }
    }
    progress.closeSizingBox();
}

}  // namespace

AnalysisResult AnalyseDisc(CdAccess& access, DiscDescription& disc, AnalysisProgress& progress) {
    progress.setWaitCursor(true);
    progress.setSizeField(text(155));
    // Cleared so no earlier disc's tracks or recorded ends remain.
    disc.tracks = {};
    disc.tocEnds = {};
    int tracksOnDisc = 0;
    TocResult toc = access.ReadToc(disc.letter(), disc, &tracksOnDisc);
    if (toc != TocResult::Ok) {
        std::string message = toc == TocResult::TooManyTracks
                                  ? host::FormatMessage(text(900), {tracksOnDisc})
                                  : text(156);
        // A zero count makes the track helpers see an empty disc after the refusal.
        disc.trackCount = 0;
        progress.setWaitCursor(false);
        access.messages().show(message, kBuilderCaption, host::MB_OK | host::MB_ICONEXCLAMATION);
        return AnalysisResult::Cancel;
    }
    setEnds(disc);
    if (classify(access, disc)) {
        const auto kind = disc.discKind;
        if (access.IsNt() && (kind == container::kDiscCdi || kind == container::kDiscCdiBridge ||
                              kind == container::kDiscCdExtra)) {
            std::string question =
                host::FormatMessage(text(203), {kind == container::kDiscCdExtra ? "CDExtra" : "CDI"});
            // Any answer other than Yes skips sizing and sends the wizard back to the source page.
            if (access.messages().show(question, kBuilderCaption, host::MB_YESNO) != host::IDYES) {
                progress.setWaitCursor(false);
                return AnalysisResult::BackToSource;
            }
        }
        sizeTracks(access, disc, progress);
    }
    progress.setWaitCursor(false);
    progress.setSizeField(text(154));
    return AnalysisResult::Done;
}

std::uint32_t SelectedSectors(const DiscDescription& disc, bool data, bool audio) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < usedTracks(disc); ++i) {
        const auto& t = disc.tracks[i];
        // Inclusive range: start 16 and end 1015 count 1000 sectors.
        if (isDataControl(t.type) ? data : audio) sum += t.end - t.start + 1;
    }
    return sum;
}

std::uint32_t SelectedBytes(const DiscDescription& disc, bool data, bool audio) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < usedTracks(disc); ++i) {
        const auto& t = disc.tracks[i];
        const bool isData = isDataControl(t.type);
        if (!(isData ? data : audio)) continue;
        const bool raw = !isData || disc.discKind == container::kDiscCdExtra ||
                         (disc.discKind == container::kDiscCdiBridge && i > 0);
        // For example, 1000 raw sectors add 2,352,000 bytes.
        sum += (t.end - t.start + 1) * (raw ? 2352u : 2048u);
    }
    return sum;
}

bool EndsAtSessionGap(bool audioThenData, std::uint32_t tocEnd, std::uint32_t end) {
    // Sectors between two sessions: the lead-out and lead-in, then the pregap.
    constexpr std::uint32_t kSessionPregap = 150;
    // False when the found end lies past the table end; otherwise true only if it lies within
    // kSessionGap plus 150 sectors before it.
    return audioThenData && end <= tocEnd && tocEnd - end <= host::cd::kSessionGap + kSessionPregap;
}

bool HasDataTrack(const DiscDescription& disc) {
    for (std::size_t i = 0; i < usedTracks(disc); ++i)
        if (isDataControl(disc.tracks[i].type)) return true;
    return false;
}

bool HasAudioTrack(const DiscDescription& disc) {
    for (std::size_t i = 0; i < usedTracks(disc); ++i)
        if (!isDataControl(disc.tracks[i].type)) return true;
    return false;
}

std::uint64_t FreeBytes(std::string_view path) {
    std::string root;
    // For a UNC path the root runs to the last backslash, so \\SERVER\SHARE\DIR\X.TWK gives
    // \\SERVER\SHARE\DIR\; otherwise it runs to the first, so C:\IMAGES\X.TWK gives C:\.
    if (path.find("\\\\") != std::string_view::npos) {
        auto last = path.find_last_of('\\');
        root = std::string(path.substr(0, last + 1));
    } else {
        auto first = path.find('\\');
        // A path with no backslash has no root to query.
        if (first == std::string_view::npos) return 0;
        root = std::string(path.substr(0, first + 1));
    }
    std::uint64_t available = 0;
    // A failed query reports 0, the same as an unfindable volume.
    if (!host::GetDiskFreeSpaceEx(root, &available, nullptr, nullptr)) return 0;
    return available;
}

}  // namespace builder::cd
