// The container-writing steps of a job: the two layouts, the data tracks
// block by block, and the audio tracks through digital extraction.
#include <optional>

#include "builder/audio/audio_strings.h"
#include "builder/cd/cd_strings.h"
#include "builder/cd/disc_analysis.h"
#include "builder/engine/build_engine.h"
#include "builder/engine/engine_strings.h"
#include "builder/engine/read_ahead.h"
#include "common/container_files.h"
#include "host/drives/dos_path.h"

namespace builder::engine {

// The source drive as the writer's sector source: pumps and waits out a
// pause before every block, then hands out the block. Blocks come from a
// read-ahead thread that reads 256 sectors a request while the engine
// compresses and writes; a stretch the read-ahead cannot read goes block by
// block through ReadBlock with its error handling, and after a pause or an
// error box (the disc may have been changed) reading starts anew, so the
// sectors stored are those block-by-block reads would give.
class BuildEngine::DriveSource : public container::SectorSource {
public:
    // The disc generation is taken at construction, so a later pause or error box that bumps it is
    // noticed on the next read.
    DriveSource(BuildEngine& engine, BuildJob& job, std::uint32_t trackEnd)
        : m_engine(engine), m_job(job), m_end(trackEnd), m_generation(engine.m_discGeneration) {}

    std::uint32_t readSectors(std::uint32_t lba, std::uint32_t count, std::uint32_t sectorBytes,
                              std::uint8_t* out) override {
        // A cancel during the pause makes the writer stop with no sectors read.
        if (!m_engine.waitWhilePaused()) return 0;
        // Raw-size sectors are read in raw mode; any other size reads plain data.
        const cd::ReadMode mode = sectorBytes == container::kRawSectorBytes ? cd::ReadMode::RawData : cd::ReadMode::Data;
        if (!m_ahead) {
            cd::CdAccess& access = m_engine.m_ctx.access;
            const char letter = m_job.letter();
            // The read-ahead is created on the first read, using this call's sector size and mode,
            // and reads no further than the track's end; its reader captures the access object by
            // reference, so that object must outlive this source.
            m_ahead.emplace([&access, letter, mode](std::uint32_t first, std::uint32_t n, std::uint8_t* into) {
                return access.ReadSectors(letter, first, n, into, mode);
            }, sectorBytes, m_end);
        }
        // A changed generation means the disc may have been swapped, so sectors buffered before it
        // are thrown away and read again.
        if (m_generation != m_engine.m_discGeneration) {
            m_generation = m_engine.m_discGeneration;
            m_ahead->discard();
        }
        const std::uint32_t got =
            m_ahead->take(lba, count, out) ? count : m_engine.ReadBlock(m_job, lba, count, out, mode);
        // A cancel leaves the counters untouched and returns 0, even if the block was read.
        if (m_engine.m_cancelled) return 0;
        m_job.sectorsRead += got;
        // The engine-wide data count is later added to the converter's count to give the job's
        // total sectors read.
        m_engine.m_dataSectorsRead += got;
        return got;
    }

private:
    BuildEngine& m_engine;
    BuildJob& m_job;
    // Last sector the read-ahead may request for this track.
    std::uint32_t m_end;
    unsigned m_generation;
    // Empty until the first read.
    std::optional<ReadAhead> m_ahead;
};

container::WriteRetry BuildEngine::writeRetry(const BuildJob& job) {
    // Called by the writer on a write error: it shows the container path, checks the source disc,
    // and returns true to retry the write or false once cancelled.
    return [this, &job](const std::string&) {
        ErrorBox(job, audio::kAudioStrings.format(136, {job.containerPath}));
        if (!m_cancelled) CheckSourceDisc(job);
        return !m_cancelled;
    };
}

bool BuildEngine::createContainer(BuildJob& job, const container::Header& header,
                                  const container::TrackTable& table) {
    // A failed create is retried after an error box; only a cancel ends the loop, so false always
    // means cancelled.
    while (!m_cancelled) {
        // With no temporary path there is nothing to create, and the loop goes straight to the
        // error box.
        if (!m_tempContainer.empty()) {
            auto writer = container::ContainerWriter::create(m_tempContainer, header, table, writeRetry(job));
            // A cancel here came from the header's write-error box: the file exists.
            m_created = writer.ok() || m_cancelled;
            if (m_cancelled) return false;
            if (writer) {
                m_writer = std::move(*writer);
                return true;
            }
        }
        ErrorBox(job, audio::kAudioStrings.format(108, {job.containerPath}));
    }
    return false;
}

void BuildEngine::WriteSingleTrackContainer(BuildJob& job) {
    container::Header header;
    header.format = job.compression ? container::kFormatCompressed : container::kFormatPlain;
    // The image size counts every sector of the disc at the plain sector size.
    header.imageSize = job.disc.totalSectors * container::kSectorBytes;
    header.description = job.description;
    header.firstTrack = job.disc.firstTrack;
    header.lastTrack = job.disc.lastTrack;
    header.leadOut = job.disc.leadOut;
    header.firstStoredSector = container::kFirstStoredSector;
    header.control = job.disc.tracks[0].type;
    // An empty track table is passed here, since the single-track layout keeps its track in the
    // header.
    if (!createContainer(job, header, {})) return;
    job.containerPosition = container::kHeaderBytes;
    // The job's disc is cut down to the one stored track, from the first stored sector to the
    // disc's end, with its type set to the container format.
    job.disc.trackCount = 1;
    container::TrackEntry& track = job.disc.tracks[0];
    track.start = container::kFirstStoredSector;
    track.end = job.disc.totalSectors;
    track.type = static_cast<std::uint8_t>(header.format);
    // Marks that the job's track types no longer hold the disc's control bytes.
    m_typesSet = true;
    m_ctx.page.setDataStatus(kEngineStrings.format(199, {1, job.dataTrackCount}));
    // m_audioState is 1 while a data track is written, 2 while an audio track is extracted, and 0
    // otherwise.
    m_audioState = 1;
    job.bytesWritten += WriteDataTrack(job, 0);
    m_audioState = 0;
    if (m_cancelled) return;
    m_ctx.page.setDataStatus(kEngineStrings.text(201));
    // Finishing is skipped after a cancel; any finish failure cancels the build.
    finishContainer();
}

void BuildEngine::finishContainer() {
    if (auto finished = m_writer->finish(); !finished) {
        // The writer's own failure text is shown, then the build is cancelled so the job counts as
        // not done.
        m_ctx.messages.show(finished.message(), cd::kBuilderCaption, host::MB_OK | host::MB_ICONSTOP);
        Cancel();
    }
}

container::TrackTable BuildEngine::setTrackTypes(BuildJob& job) {
    const bool raw = job.rawDataTracks();
    // The table starts as a copy, so entries at or past trackCount keep their values.
    container::TrackTable table = job.disc.tracks;
    for (std::size_t k = 0; k < job.disc.trackCount && k < cd::kMaxTracks; ++k) {
        container::TrackEntry& t = job.disc.tracks[k];
        // The test reads the disc's control byte, so this must run before the type is overwritten,
        // and only once per job.
        if (!cd::isDataControl(t.type)) {
            t.type = static_cast<std::uint8_t>(container::TrackType::Audio);
            // The table carries the plain name; the job keeps the full path.
            t.name = job.wavPaths[k].substr(common::containerFolder(job.wavPaths[k]).size());
        } else {
            // Data tracks become raw, or else compressed (1) or plain (0), following the job's
            // compression setting.
            t.type = raw ? static_cast<std::uint8_t>(container::TrackType::Raw) : (job.compression ? 1 : 0);
        }
        table[k] = t;
    }
    m_typesSet = true;
    return table;
}

void BuildEngine::WriteMultiTrackContainer(BuildJob& job) {
    // When the analog source cannot be opened, the job continues with its data only.
    if (job.buildAudio && job.audioMethod == AudioMethod::Analog && !openAnalog(job)) job.buildAudio = false;
    job.disc.totalSectors = cd::SelectedSectors(job.disc, job.buildData, job.buildAudio);
    job.dataSectors = job.buildData ? cd::SelectedSectors(job.disc, true, false) : 0;
    job.audioSectors = job.buildAudio ? cd::SelectedSectors(job.disc, false, true) : 0;
    // With nothing left to build, no container is created.
    if (!job.buildData && !job.buildAudio) return;

    container::Header header;
    header.format = container::kFormatMultiTrack;
    header.discKind = job.disc.discKind;
    // On a CD-Extra disc the data session's start is the last track's start.
    if (job.disc.discKind == container::kDiscCdExtra && job.disc.trackCount > 0)
        header.extraStart = job.disc.tracks[job.disc.trackCount - 1].start;
    header.description = job.description;
    header.firstTrack = job.disc.firstTrack;
    header.lastTrack = job.disc.lastTrack;
    header.leadOut = container::packRedBook(job.disc.leadOut);
    // The TOC is filled from the disc's control bytes before setTrackTypes replaces them; swapping
    // these steps would store container types in the TOC.
    for (std::size_t k = 0; k < container::kTrackCount; ++k)
        header.toc[k] = {container::packRedBook(job.disc.tracks[k].start), job.disc.tracks[k].type};
    const container::TrackTable table = setTrackTypes(job);
    if (!createContainer(job, header, table)) return;
    // Track data in the multi-track layout starts at this offset, and the summary reports it as
    // header bytes.
    job.containerPosition = container::kMultiDataOffset;

    if (job.buildData) {
        // Counts data tracks only, for the "n of total" status text.
        int number = 0;
        for (std::size_t k = 0; k < job.disc.trackCount && !m_cancelled; ++k) {
            if (!job.disc.tracks[k].isData()) continue;
            m_ctx.page.setDataStatus(kEngineStrings.format(199, {++number, job.dataTrackCount}));
            m_audioState = 1;
            // Waits for the source disc before each track, since an error box may have had it
            // changed.
            m_ctx.access.WaitForDisc(m_source);
            job.bytesWritten += WriteDataTrack(job, k);
            m_audioState = 0;
            if (!m_cancelled) m_ctx.page.setDataStatus(kEngineStrings.text(201));
        }
    }
    if (job.buildAudio && !m_cancelled) {
        if (job.audioMethod == AudioMethod::Analog) captureAudioTracks(job);
        else extractAudioTracks(job);
    }
    if (!m_cancelled) finishContainer();
}

void BuildEngine::extractAudioTracks(BuildJob& job) {
    int number = 0;
    for (std::size_t k = 0; k < job.disc.trackCount && !m_cancelled; ++k) {
        const container::TrackEntry& t = job.disc.tracks[k];
        if (!t.isAudio()) continue;
        m_ctx.access.WaitForDisc(m_source);
        m_ctx.page.setAudioStatus(kEngineStrings.format(200, {++number, job.audioTrackCount}));
        m_ctx.page.startTrack(job, k, number);
        if (!m_ctx.access.TestDigitalRead(job.letter(), t.start)) {
            m_ctx.messages.show(audio::kAudioStrings.text(150), cd::kBuilderCaption, host::MB_OK | host::MB_ICONSTOP);
            Cancel();
            break;
        }
        // An empty temporary path means the WAV file could not be prepared: the message is shown,
        // extraction is skipped, and the build is cancelled below.
        const std::filesystem::path& target = m_tempWavs[k];
        if (target.empty())
            m_ctx.messages.show(audio::kAudioStrings.format(108, {job.wavPaths[k]}), cd::kBuilderCaption,
                                host::MB_OK | host::MB_ICONSTOP);
        m_audioState = 2;
        // The converter's count keeps growing across tracks, so this track's sectors are the
        // difference from this snapshot.
        const std::uint64_t before = m_ctx.converter.sectorsRead();
        const bool extracted = !target.empty() &&
                               m_ctx.converter.ExtractTrack(m_ctx.access, job.letter(), job.targetFormat, target,
                                                            t.start, t.end, job.binarySearch(), job.wavPaths[k]);
        m_audioState = 0;
        if (!extracted) Cancel();
        if (m_cancelled) break;
        // An unreadable sector (a lost drive) or Cancel on the read question
        // ends the track early: the WAV file holds what was read.
        const auto stored = static_cast<std::uint32_t>(m_ctx.converter.sectorsRead() - before);
        // On a CD-Extra disc the last audio track's table-of-contents end
        // takes in the gap before the data session: ending there loses nothing.
        const bool audioThenData = k + 1 < job.disc.trackCount && job.disc.tracks[k + 1].isData();
        // A track that reached its session gap counts in full; otherwise it counts what was
        // stored, capped at its length. Storing 84 of 169 sectors counts 84 and records a cut
        // track.
        const std::uint32_t counted = cd::EndsAtSessionGap(audioThenData, t.end, t.start + stored)
                                          ? t.end - t.start
                                          : std::min(stored, t.end - t.start);
        job.audioBytesDone += std::uint64_t{counted} * container::kRawSectorBytes;
        // The cut-track number is the 1-based position in the table, matching the data path.
        if (counted < t.end - t.start) job.cutTracks.push_back({k + 1, stored, t.end - t.start});
        // The total read is the data sectors plus everything the converter has read so far.
        job.sectorsRead = m_dataSectorsRead + static_cast<std::uint32_t>(m_ctx.converter.sectorsRead());
    }
    // Audio is reported complete only when every track ran uncancelled.
    if (!m_cancelled) m_ctx.page.setAudioStatus(kEngineStrings.text(202));
}

std::uint32_t BuildEngine::WriteDataTrack(BuildJob& job, std::size_t k) {
    // The source reads no further than the track's end sector.
    DriveSource source(*this, job, job.disc.tracks[k].end);
    // Redraws are skipped while paused; returning false tells the writer to stop.
    auto progress = [this, &job](std::uint64_t, std::uint64_t) {
        if (!m_paused) m_ctx.page.showProgress(job, false);
        return !m_cancelled;
    };
    m_writer->setCompressWorkers(m_compressWorkers);
    auto written = m_writer->writeDataTrack(k, source, progress);
    if (!written) {
        // After a cancel the writer's failure is expected and is not shown.
        if (!m_cancelled) {
            m_ctx.messages.show(written.message(), cd::kBuilderCaption, host::MB_OK | host::MB_ICONSTOP);
            Cancel();
        }
        return 0;
    }
    container::TrackEntry& track = job.disc.tracks[k];
    // Takes the track's data offset from the writer's table so the job's entry agrees with the
    // file.
    track.dataOffset = m_writer->tracks()[k].dataOffset;
    // A track the source stopped short is recorded as cut, and its end moves to the last stored
    // sector so later steps see only what was written.
    if (written->stoppedEarly) {
        job.cutTracks.push_back({k + 1, written->storedEnd - track.start, track.end - track.start});
        track.end = written->storedEnd;
    }
    // Forced so the display shows the finished track even if it was skipping redraws.
    m_ctx.page.showProgress(job, true);
    return static_cast<std::uint32_t>(written->bytes);
}

}  // namespace builder::engine
