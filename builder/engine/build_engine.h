#pragma once
// The build engine: turns the queued build jobs into containers. For each
// job it checks that the right disc is in the drive, writes the header and
// track table, copies the data tracks (plain or compressed, 16 sectors a
// block), has the audio tracks extracted into WAV files beside the
// container, then registers the container with the mount manager and saves
// the disc's autorun icon beside it.
//
// Single-threaded: the engine runs on the page's thread and calls the page's
// message pump between blocks; Cancel, Back and Pause only set flags that the
// engine polls (cancelled after every pump and read, paused before every block).
//
// Decisions where the rules leave a gap or would go wrong:
//  - The track table names each audio track's WAV file by its plain name
//    from the start (the build-time full path stays in the job for the
//    clean-up), so even a container left by a crash never names a file
//    outside its folder.
//  - A WAV path longer than the 127 characters of a track name refuses the
//    job before anything is written (message 901); the job stays queued.
//  - The container and its WAV files are written under temporary names in
//    the destination folder (common/build_temps.h) and renamed into place when the
//    whole image is written: the WAV files first, the container last, so
//    the container under its name always has its audio files beside it. A
//    cancelled or failed build removes its temporaries and never a file
//    under the image's names.
//  - With create folder on, the image's folder is the job's own: a cancelled
//    build removes it when it is empty and was made for the job, and the
//    next build of the job makes it again.
//  - After a cancel only the tracks the build had given a type get their
//    control byte back, so an audio track never comes back as a data track.
//  - With the binary search option off, a block is first read in one request;
//    only when that fails is it read sector by sector with two attempts each
//    (the same sectors come out, at the drive's speed instead of one request
//    per sector).
//  - Analog capture plays each track with the source drive's CD player into
//    the sound card's input (the simulated card where there is no card);
//    where the capture cannot start the job's audio tracks are dropped. The
//    track played is the disc's first track number + the table index, the
//    same as index + 1 on every disc that starts with track 1.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "builder/audio/analog_capture.h"
#include "builder/audio/audio_converter.h"
#include "builder/cd/cd_access.h"
#include "container/writer.h"
#include "builder/engine/build_job.h"
#include "builder/engine/build_options.h"
#include "builder/engine/build_ports.h"
#include "host/win/message_box.h"

namespace builder::engine {

// How the progress page ends.
enum class PageResult : int { Finished = 1, Back = -1, Cancelled = 255 };

// What the engine works with, owned by the caller.
struct EngineContext {
    JobQueue& queue;
    BuildOptions options;
    cd::CdAccess& access;
    audio::CAudioConverter& converter;
    BuildPagePort& page;
    host::MessageBoxPort& messages;
    cd::Clock& clock;
    std::filesystem::path startDir;  // where the build log goes
    // The sound card analog builds record through (null: the system's).
    std::shared_ptr<host::sound::SoundCard> card = nullptr;
};

class BuildEngine {
public:
    explicit BuildEngine(EngineContext context);
    ~BuildEngine();

    // Builds the queue's jobs in order, each removed once built. Ends with
    // Finished, Back (Back was chosen) or Cancelled; a cancelled build leaves
    // the unfinished jobs queued, restored so they can be built again.
    PageResult BuildAll();

    // The page's buttons. Cancel stops a running extraction too; with
    // `back` the page then returns to the previous page.
    void Cancel(bool back = false);
    void Pause();
    // Ends a pause: checks the source disc first, as the disc may have been changed.
    void Resume();
    bool cancelled() const { return m_cancelled; }
    bool paused() const { return m_paused; }
    // Whole seconds the current job has been building, pauses not counted.
    std::uint32_t elapsedSeconds() const;
    // 1 data copy, 2 digital extraction, 3 analog capture, 0 none.
    int audioState() const { return m_audioState; }
    // Threads that compress the blocks of a compressed track (0, the default:
    // one per processor). Reading, the boxes and the progress stay on the
    // engine's thread; the container is the same whatever the number.
    void setCompressionWorkers(unsigned workers) { m_compressWorkers = workers; }

    // The steps of one job (public for the page and for tests).
    void WriteSingleTrackContainer(BuildJob& job);
    void WriteMultiTrackContainer(BuildJob& job);
    // Copies data track k into the open container; the bytes it took.
    std::uint32_t WriteDataTrack(BuildJob& job, std::size_t k);
    // Reads `count` sectors from `start` in `mode`; the sectors read.
    std::uint32_t ReadBlock(BuildJob& job, std::uint32_t start, std::uint32_t count, unsigned char* buffer,
                            cd::ReadMode mode);
    // Shows `text` with Retry/Cancel (Abort/Retry/Ignore with the
    // ignore-errors option); Cancel and Abort cancel the build. The button.
    int ErrorBox(const BuildJob& job, const std::string& text);
    // Waits (through the error box) until the job's disc is in its drive.
    void CheckSourceDisc(const BuildJob& job);

private:
    class DriveSource;
    class CaptureWindow;
    bool openAnalog(BuildJob& job);
    void captureAudioTracks(BuildJob& job);
    bool captureOne(BuildJob& job, std::size_t k);
    // CD frames the capture of the current track has recorded, at most the track's length.
    std::uint32_t capturedInTrack() const;
    bool buildJob(BuildJob& job);
    bool planWavFiles(BuildJob& job);
    void planTempFiles(const BuildJob& job);
    void makeOwnFolder(BuildJob& job);
    // Renames the temporaries into place; false (after a box naming the
    // file) when one cannot be.
    bool commitFiles(const BuildJob& job);
    bool createContainer(BuildJob& job, const container::Header& header, const container::TrackTable& table);
    container::TrackTable setTrackTypes(BuildJob& job);
    void extractAudioTracks(BuildJob& job);
    // Writes the final track table, flushes and closes the container.
    void finishContainer();
    void finishJob(BuildJob& job);
    void noteSearchedEnds(BuildJob& job);
    void cleanUpCancelled(BuildJob& job);
    bool sourceDiscMatches(const BuildJob& job);
    bool waitWhilePaused();
    void pump();
    void waitForStartTime();
    container::WriteRetry writeRetry(const BuildJob& job);
    std::uint32_t readOneByOne(BuildJob& job, std::uint32_t start, std::uint32_t count, unsigned char* buffer,
                               cd::ReadMode mode, bool zeroFill);

    EngineContext m_ctx;
    BuildJob* m_job = nullptr;  // the job being built (for pump's progress)
    std::unique_ptr<container::ContainerWriter> m_writer;
    // The temporaries of the job being built (empty: none for that file).
    std::filesystem::path m_tempContainer;
    std::array<std::filesystem::path, cd::kMaxTracks> m_tempWavs;
    bool m_cancelled = false;
    bool m_back = false;
    bool m_paused = false;
    cd::DiscDescription m_source;  // the job's disc as analysed, control bytes intact
    bool m_typesSet = false;
    bool m_created = false;
    int m_audioState = 0;
    unsigned m_discGeneration = 0;  // counts pauses and error boxes: the disc may have changed
    std::uint32_t m_dataSectorsRead = 0;
    // Analog capture: the job's sectors read when the current track began,
    // the capture's frames then, and the track's length in sectors.
    std::uint32_t m_trackBase = 0;
    std::uint64_t m_captureBase = 0;
    std::uint32_t m_trackLength = 0;
    unsigned m_compressWorkers = 0;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_pauseStart;
    std::chrono::steady_clock::duration m_pausedFor{};
    std::shared_ptr<CaptureWindow> m_captureWindow;  // shared: complete only in analog_steps.cpp
    std::unique_ptr<audio::CAnalogCapture> m_capture;
};

}  // namespace builder::engine
