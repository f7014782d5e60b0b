#include "builder/engine/build_engine.h"

#include <algorithm>
#include <system_error>

#include "builder/audio/audio_strings.h"
#include "builder/cd/cd_strings.h"
#include "builder/engine/autorun_icon.h"
#include "builder/engine/engine_strings.h"
#include "builder/engine/register_container.h"
#include "common/build_temps.h"
#include "common/container_files.h"
#include "host/drives/dos_path.h"
#include "host/win/process.h"

namespace builder::engine {

namespace {

using Clock = std::chrono::steady_clock;

// Removes a temporary the build wrote; one that is already gone is fine.
void removeTemp(std::filesystem::path& path) {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    path.clear();
}

}  // namespace

BuildEngine::BuildEngine(EngineContext context) : m_ctx(std::move(context)) {
    m_ctx.converter.setMessagePump([this] { pump(); });
}

PageResult BuildEngine::BuildAll() {
    m_cancelled = m_back = m_paused = false;
    if (!m_ctx.options.has(kStartImmediately)) waitForStartTime();
    const int priority = host::GetThreadPriority();
    const bool lowered = !m_cancelled && m_ctx.options.has(kLowerPriority) &&
                         host::SetThreadPriority(priority + host::THREAD_PRIORITY_LOWEST);
    while (!m_cancelled && !m_ctx.queue.empty()) {
        if (!buildJob(m_ctx.queue.front())) break;
        m_ctx.queue.removeFront();
    }
    m_job = nullptr;
    m_ctx.page.setTitle(kProductName);
    if (lowered) host::SetThreadPriority(priority);
    if (m_back) return PageResult::Back;
    return m_cancelled ? PageResult::Cancelled : PageResult::Finished;
}

bool BuildEngine::buildJob(BuildJob& job) {
    m_job = &job;
    m_source = job.disc;  // control bytes as read, before the build gives tracks their types
    m_typesSet = m_created = false;
    job.sectorsRead = job.containerPosition = job.bytesWritten = job.audioBytesDone = 0;
    job.cutTracks.clear();
    m_dataSectorsRead = 0;
    m_ctx.converter.resetCounters();
    m_ctx.page.startJob(job);
    m_ctx.access.IsNt();  // asked once here, before the read-ahead thread shares the access
    if (job.multiTrack() && !planWavFiles(job)) return false;
    makeOwnFolder(job);
    planTempFiles(job);
    CheckSourceDisc(job);
    m_start = Clock::now();
    m_pausedFor = {};
    if (!m_cancelled) {
        if (job.multiTrack()) WriteMultiTrackContainer(job);
        else WriteSingleTrackContainer(job);
    }
    if (m_cancelled) {
        cleanUpCancelled(job);
        return false;
    }
    // A job left with nothing to build (its audio could not be captured and
    // its data was not asked for) ends without a file to register.
    if (m_created) {
        m_writer.reset();
        if (!commitFiles(job)) {
            cleanUpCancelled(job);
            return false;
        }
        finishJob(job);
    }
    return true;
}

void BuildEngine::makeOwnFolder(BuildJob& job) {
    // The image's own folder (create folder on) went with a cancelled build
    // of the job: it comes back, one level only, as the destination page made it.
    if (!job.createFolder) return;
    const auto container = host::DosPath::toHost(job.containerPath);
    std::error_code ec;
    if (container && std::filesystem::create_directory(container->parent_path(), ec)) job.madeFolder = true;
}

void BuildEngine::planTempFiles(const BuildJob& job) {
    m_tempContainer.clear();
    for (auto& wav : m_tempWavs) wav.clear();
    const auto container = host::DosPath::toHost(job.containerPath);
    if (!container) return;  // createContainer reports the path
    // A build killed with SIGKILL left its temporaries here.
    common::removeStaleTemps(container->parent_path());
    // Should this one be killed, the service's next start finds what it left.
    common::noteBuildFolder(container->parent_path());
    m_tempContainer = common::tempPathFor(*container);
    for (std::size_t k = 0; k < m_tempWavs.size(); ++k) {
        if (job.wavPaths[k].empty()) continue;
        const auto wav = host::DosPath::toHost(job.wavPaths[k]);
        if (!wav) continue;
        m_tempWavs[k] = common::tempPathFor(*wav);
        if (wav->parent_path() != container->parent_path()) common::noteBuildFolder(wav->parent_path());
    }
}

bool BuildEngine::commitFiles(const BuildJob& job) {
    // The WAV files first: the container's rename is the moment the new
    // image takes the name.
    for (std::size_t k = 0; k <= m_tempWavs.size(); ++k) {
        const bool container = k == m_tempWavs.size();
        std::filesystem::path& temp = container ? m_tempContainer : m_tempWavs[k];
        std::error_code ec;
        if (temp.empty() || (!container && !std::filesystem::exists(temp, ec))) continue;
        const std::string& dos = container ? job.containerPath : job.wavPaths[k];
        const auto final = host::DosPath::toHost(dos);
        if (final) std::filesystem::rename(temp, *final, ec);
        if (!final || ec) {
            m_ctx.messages.show(audio::kAudioStrings.format(108, {dos}), cd::kBuilderCaption,
                                host::MB_OK | host::MB_ICONSTOP);
            Cancel();
            return false;
        }
        temp.clear();
    }
    return true;
}

bool BuildEngine::planWavFiles(BuildJob& job) {
    if (auto tooLong = WavPathTooLong(job)) {
        m_ctx.messages.show(kEngineStrings.format(901, {*tooLong}), cd::kBuilderCaption,
                            host::MB_OK | host::MB_ICONSTOP);
        Cancel();
        return false;
    }
    for (std::size_t k = 0; k < job.disc.trackCount && k < cd::kMaxTracks; ++k)
        job.wavPaths[k] = cd::isDataControl(job.disc.tracks[k].type) ? std::string() : WavPath(job, k);
    return true;
}

void BuildEngine::noteSearchedEnds(BuildJob& job) {
    // The binary search ended these tracks before the table of contents'
    // end: the image holds less than the disc, as when a read ends a track.
    for (std::size_t k = 0; k < job.disc.trackCount && k < cd::kMaxTracks; ++k) {
        const container::TrackEntry& t = m_source.tracks[k];
        const std::uint32_t toc = m_source.tocEnds[k];
        const bool built = cd::isDataControl(t.type) ? !job.multiTrack() || job.buildData : job.buildAudio;
        if (toc > t.end && built) job.cutTracks.push_back({k + 1, t.end - t.start, toc - t.start});
    }
    std::stable_sort(job.cutTracks.begin(), job.cutTracks.end(),
                     [](const auto& a, const auto& b) { return a.number < b.number; });
}

void BuildEngine::finishJob(BuildJob& job) {
    m_writer.reset();
    noteSearchedEnds(job);
    SaveAutorunIcon(job.letter(), job.containerPath);
    RegisterContainer(job.containerPath);
    if (!job.buildAudio) job.audioTrackCount = 0;
    m_ctx.page.showComplete(job);
    const SummaryRecord record = MakeSummary(job, elapsedSeconds());
    if (m_ctx.options.has(kAppendToLog) && !AppendLog(record, m_ctx.startDir)) {
        const std::string log = (m_ctx.startDir / kLogFileName).string();
        m_ctx.messages.show(audio::kAudioStrings.format(108, {log}), cd::kBuilderCaption,
                            host::MB_OK | host::MB_ICONEXCLAMATION);
    }
    if (m_ctx.options.has(kDisplaySummary)) m_ctx.page.showSummary(record);
}

void BuildEngine::cleanUpCancelled(BuildJob& job) {
    m_writer.reset();
    removeTemp(m_tempContainer);
    for (auto& wav : m_tempWavs) removeTemp(wav);
    if (job.madeFolder) {
        // Only an empty folder goes; the job keeps its path, and the next
        // build of it makes the folder again.
        std::error_code ec;
        if (const auto container = host::DosPath::toHost(job.containerPath);
            container && std::filesystem::is_empty(container->parent_path(), ec) && !ec &&
            std::filesystem::remove(container->parent_path(), ec))
            job.madeFolder = false;
    }
    if (!m_typesSet) return;
    for (std::size_t k = 0; k < job.disc.trackCount && k < cd::kMaxTracks; ++k) {
        container::TrackEntry& t = job.disc.tracks[k];
        if (t.isAudio()) {
            t.type = 0;
        } else {
            t.type = 0x40;
        }
        t.name.clear();
    }
}

void BuildEngine::Cancel(bool back) {
    if (m_cancelled) return;
    m_cancelled = true;
    m_back = back;
    m_ctx.converter.stop();
    if (m_capture) m_capture->abort();
}

void BuildEngine::Pause() {
    if (m_paused) return;
    m_paused = true;
    ++m_discGeneration;
    m_pauseStart = Clock::now();
    if (m_audioState == 2) m_ctx.converter.pause();
    if (m_audioState == 3 && m_capture) m_capture->pause();
}

void BuildEngine::Resume() {
    if (!m_paused) return;
    m_pausedFor += Clock::now() - m_pauseStart;
    if (m_job) {
        m_ctx.page.showProgress(*m_job, true);
        CheckSourceDisc(*m_job);
    }
    m_paused = false;
    m_ctx.converter.resume();
    if (m_capture) m_capture->resume();
}

std::uint32_t BuildEngine::elapsedSeconds() const {
    auto elapsed = Clock::now() - m_start - m_pausedFor;
    if (m_paused) elapsed -= Clock::now() - m_pauseStart;
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
}

void BuildEngine::pump() {
    if (m_job && m_audioState == 2)
        m_job->sectorsRead = m_dataSectorsRead + static_cast<std::uint32_t>(m_ctx.converter.sectorsRead());
    if (m_job && m_audioState == 3) m_job->sectorsRead = m_trackBase + capturedInTrack();
    m_ctx.page.pumpMessages();
    if (m_job && !m_paused) m_ctx.page.showProgress(*m_job, false);
}

bool BuildEngine::waitWhilePaused() {
    pump();
    while (m_paused && !m_cancelled) {
        m_ctx.clock.sleep(std::chrono::milliseconds(20));
        pump();
    }
    return !m_cancelled;
}

void BuildEngine::waitForStartTime() {
    m_ctx.page.setTitle(DelayedTitle(m_ctx.options));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::uint32_t minutes =
        StartDelayMinutes(local, m_ctx.options.day, m_ctx.options.hour, m_ctx.options.minute);
    const auto deadline = Clock::now() + std::chrono::minutes(minutes);
    // Counted in one-second steps so a test clock can run the wait at once;
    // the real clock also stops at the deadline.
    for (std::uint32_t s = 0; s < minutes * 60u && !m_cancelled && Clock::now() < deadline; ++s) {
        m_ctx.clock.sleep(std::chrono::seconds(1));
        m_ctx.page.pumpMessages();
    }
}

}  // namespace builder::engine
