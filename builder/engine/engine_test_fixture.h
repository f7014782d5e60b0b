#pragma once
// A build engine over an image-backed source drive G: served on one system
// path, with a page that records what the engine shows and runs a test's
// action on every pump.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "builder/audio/audio_converter.h"
#include "builder/cd/cd_test_support.h"
#include "builder/cd/disc_analysis.h"
#include "builder/engine/build_engine.h"
#include "host/drives/cd_image.h"
#include "host/drives/dos_path.h"
#include "host/drives/drives.h"
#include "host/win/message_box.h"
#include "tests/test_support.h"

namespace builder::engine::testing {

inline constexpr char kLetter = 'G';
inline constexpr std::size_t kRaw = 2352;

class RecordingPage : public BuildPagePort {
public:
    std::function<void()> onPump;
    void pumpMessages() override {
        ++pumps;
        if (onPump) onPump();
    }
    void startJob(const BuildJob&) override { ++jobs; }
    void setDataStatus(std::string_view text) override { dataStatus.emplace_back(text); }
    void setAudioStatus(std::string_view text) override { audioStatus.emplace_back(text); }
    void showProgress(const BuildJob& job, bool) override {
        lastSectorsRead = job.sectorsRead;
        progress.push_back(job.sectorsRead);
    }
    void showComplete(const BuildJob& job) override {
        ++completed;
        cutTracks = job.cutTracks;
    }
    void startTrack(const BuildJob&, std::size_t k, int number) override { tracks.emplace_back(k, number); }
    void setTitle(std::string_view text) override { title = text; }
    void showSummary(const SummaryRecord& record) override { summaries.push_back(record); }

    int pumps = 0, jobs = 0, completed = 0;
    std::uint32_t lastSectorsRead = 0;
    std::vector<std::uint32_t> progress;  // sectors read, at every showProgress
    std::vector<std::string> dataStatus, audioStatus;
    std::vector<std::pair<std::size_t, int>> tracks;
    std::vector<SummaryRecord> summaries;
    std::vector<BuildJob::CutTrack> cutTracks;  // of the last job completed
    std::string title;
};

// A message box that runs an action before the scripted answer (a disc
// changed while the box is up).
class ActingMessageBox : public host::MessageBoxPort {
public:
    host::ScriptedMessageBox scripted;
    std::function<void()> onShow;
    int show(std::string_view text, std::string_view caption, host::UINT type) override {
        if (onShow) onShow();
        return scripted.show(text, caption, type);
    }
};

struct EngineFixture {
    std::filesystem::path cue;
    cd::testing::SystemPath path;
    ActingMessageBox messages;
    cd::FastClock clock;
    cd::CdAccess access{messages, clock};
    audio::ScriptedConversionProgress conversion;
    audio::CAudioConverter converter{messages, conversion};
    RecordingPage page;
    JobQueue queue;
    std::filesystem::path startDir = testsupport::scratch() / "start";
    BuildEngine engine;

    EngineFixture(bool nt, const std::string& kind, const std::vector<std::string>& args = {},
                  std::uint32_t flags = kAppendToLog | kStartImmediately)
        : cue(cd::testing::makeDisc(kind, args)),
          path(nt, kLetter),
          engine(EngineContext{queue, BuildOptions{flags}, access, converter, page, messages, clock, startDir}) {
        cd::testing::attach(kLetter, cue);
        std::filesystem::create_directories(startDir);
        host::Drives::ensureDefaults();
        std::filesystem::create_directories(*host::DosPath::toHost("C:\\IMAGES"));
    }

    // The job the wizard would queue for the disc in G:.
    BuildJob job(bool compress, bool binarySearch = false, const std::string& container = "C:\\IMAGES\\X.TWK") {
        BuildJob job = NewJob(false);
        job.disc.driveNumber = kLetter - 0x40;
        job.disc.binarySearch = binarySearch;
        cd::RecordingProgress progress;
        EXPECT_EQ(cd::AnalyseDisc(access, job.disc, progress), cd::AnalysisResult::Done);
        if (auto label = host::Drives::volumeLabel(kLetter)) job.disc.volumeLabel = *label;
        CountTracks(job);
        job.compression = compress && !job.rawDataTracks() ? 1 : 0;
        job.containerPath = container;
        job.description = job.disc.volumeLabel;
        return job;
    }

    std::filesystem::path hostPath(const std::string& dos) const { return *host::DosPath::toHost(dos); }
    // Sector lba of the source disc as its image holds it: the user data of
    // a data sector, the 2352 bytes of an audio sector, or the raw sector.
    std::string sector(std::uint32_t lba, host::cd::SectorFormat format = host::cd::SectorFormat::UserData) const {
        std::string error;
        const auto image = host::cd::CdImage::open(cue, &error);
        std::string out(kRaw, '\0');
        std::size_t bytes = 0;
        EXPECT_EQ(image->readSector(lba, format, reinterpret_cast<unsigned char*>(out.data()), out.size(), &bytes),
                  host::ERROR_SUCCESS)
            << error;
        out.resize(bytes);
        return out;
    }
    std::string sectors(std::uint32_t first, std::uint32_t end) const {
        std::string out;
        for (std::uint32_t lba = first; lba < end; ++lba) out += sector(lba);
        return out;
    }
};

}  // namespace builder::engine::testing
