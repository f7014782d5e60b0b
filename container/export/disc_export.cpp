/*
 * Runs a whole export. exportDisc checks the target names and folder, opens one container reader
 * per worker, plans the layout and probes every WAV source before creating any file. It then
 * writes each track into a temporary binary file, writes the cue sheet into a second temporary
 * file, and renames both only when both are complete. An early return destroys the PendingFile
 * objects, which delete their temporary files. Progress and cancellation pass through one step
 * callback per track, which adds the sectors of earlier tracks.
 */
#include "container/export/disc_export.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "container/export/cue_text.h"
#include "container/export/export_plan.h"
#include "container/export/track_writers.h"
#include "container/export/wav_audio_source.h"
#include "container/ordered_workers.h"

namespace container::exporting {

namespace fs = std::filesystem;

fs::path binPathFor(const fs::path& cue) {
    fs::path bin = cue;
    bin.replace_extension(".bin");
    return bin;
}

namespace {

using Outcome = Result<ExportSummary>;

bool isCueName(const fs::path& cue) {
    std::string ext = cue.extension().string();
    // The extension is compared in lower case, so DISC.CUE passes as well.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".cue" && !cue.stem().empty();
}

// A name the FILE line can quote: no quote marks, no control characters.
bool quotable(const std::string& name) {
    // Bytes are taken as unsigned, so UTF-8 bytes above 0x7F pass, and only quote marks, bytes
    // below 0x20 and 0x7F fail.
    return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c == '"' || c < 0x20 || c == 0x7F; });
}

Status checkTargets(const ExportOptions& o, const fs::path& bin) {
    if (!isCueName(o.cue)) return Status::failure(o.cue.string() + ": the cue sheet's name must end in .cue");
    if (!quotable(bin.filename().string()))
        return Status::failure(o.cue.string() + ": the name may not hold quote marks or control characters");
    // A cue path without a folder is checked against the current folder.
    const fs::path folder = o.cue.parent_path().empty() ? fs::path(".") : o.cue.parent_path();
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return Status::failure(folder.string() + ": no such folder");
    // Both outputs are refused if they are folders. Existing files are refused unless force is
    // set, and a check that errors leaves ec set and counts as absent.
    for (const fs::path& p : {o.cue, bin}) {
        if (fs::is_directory(p, ec)) return Status::failure(p.string() + " is a folder");
        if (!o.force && fs::exists(p, ec))
            return Status::failure(p.string() + " already exists; add --force to replace it");
    }
    return {};
}

// Every WAV file opens and decodes its first bytes, before anything is written.
Status checkAudioSources(const ContainerReader& reader, const ExportPlan& plan) {
    for (const ExportTrack& t : plan.tracks) {
        if (t.mode != ExportMode::Audio) continue;
        auto path = reader.wavPath(t.entry);
        if (!path) return path.status();
        auto source = WavAudioSource::open(*path);
        if (!source) return Status::failure("track " + std::to_string(t.number) + ": " + path->string() + ": " + source.message());
        // One raw sector's worth is read as a probe, so a file that opens but fails on its first
        // decode is refused before any output exists.
        std::uint8_t probe[kRawSectorBytes];
        if (auto got = (*source)->read(probe, sizeof probe); !got)
            return Status::failure("track " + std::to_string(t.number) + ": " + path->string() + ": " + got.message());
    }
    return {};
}

// A file written under a temporary name beside its final one; removed unless committed.
class PendingFile {
public:
    explicit PendingFile(fs::path final) : m_final(std::move(final)) {
        m_temp = m_final;
        // The process id in the temporary name keeps exports of the same name by different
        // processes apart.
        m_temp += ".part-" + std::to_string(::getpid());
    }
    // The file is closed before removal. Without commit the temporary file is deleted, so any
    // early return in exportDisc leaves no partial output.
    ~PendingFile() {
        m_file.close();
        if (!m_committed) {
            std::error_code ec;
            fs::remove(m_temp, ec);
        }
    }
    Status create() {
        if (!m_file.create(m_temp)) return Status::failure("cannot create " + m_temp.string() + ": " + File::errorText());
        return {};
    }
    File& file() { return m_file; }
    // Syncs and then closes, so the later rename makes visible only data that has already been
    // flushed.
    Status finish() {
        if (!m_file.sync() || !m_file.close())
            return Status::failure("cannot write " + m_temp.string() + ": " + File::errorText());
        return {};
    }
    // The rename replaces any existing file of the final name. Only after it succeeds is the file
    // marked committed, so the destructor keeps it.
    Status commit() {
        std::error_code ec;
        fs::rename(m_temp, m_final, ec);
        if (ec) return Status::failure("cannot rename " + m_temp.string() + " to " + m_final.string() + ": " + ec.message());
        m_committed = true;
        return {};
    }

private:
    fs::path m_final, m_temp;
    File m_file;
    bool m_committed = false;
};

}  // namespace

Status cancelledStatus() { return Status::failure("the export was cancelled"); }

Outcome exportDisc(const ExportOptions& o, const ExportProgress& progress) {
    const fs::path bin = binPathFor(o.cue);
    if (Status s = checkTargets(o, bin); !s) return s;
    std::vector<std::unique_ptr<ContainerReader>> readers;
    // A workers value of 0 means defaultWorkerCount(). Each reader opens the container on its own,
    // and a failure to open aborts before any output.
    for (unsigned w = 0; w < (o.workers ? o.workers : defaultWorkerCount()); ++w) {
        auto reader = ContainerReader::open(o.container);
        if (!reader) return reader.status();
        readers.push_back(std::move(*reader));
    }
    // The first reader plans, checks the audio and writes the audio tracks, while all readers
    // share the data tracks.
    ContainerReader& reader = *readers[0];
    if (reader.tracks().empty()) return Status::failure(o.container.string() + ": the container holds no tracks");
    auto plan = planExport(reader, o.userData);
    if (!plan) return Status::failure(o.container.string() + ": " + plan.message());
    if (Status s = checkAudioSources(reader, *plan); !s) return s;

    PendingFile binFile(bin), cueFile(o.cue);
    if (Status s = binFile.create(); !s) return s;
    const std::uint64_t total = plan->totalSectors();
    std::uint64_t before = 0;
    for (const ExportTrack& t : plan->tracks) {
        // Adds the sectors of earlier tracks, so progress counts across the whole file. It returns
        // false once cancel is set, which stops the track writer.
        auto step = [&](std::uint64_t done) {
            if (progress) progress(before + done, total);
            return !(o.cancel && o.cancel->load());
        };
        Status s = t.mode == ExportMode::Audio ? writeAudioTrack(reader, t, binFile.file(), step)
                                               : writeDataTrack(readers, t, binFile.file(), step);
        if (!s) return s;
        before += t.sectors();
    }
    if (Status s = binFile.finish(); !s) return s;
    // Cancel is checked again after the last track, so a cancellation after the final progress
    // call still discards both files.
    if (o.cancel && o.cancel->load()) return cancelledStatus();
    const std::string text = cueSheetText(*plan, bin.filename().string());
    if (Status s = cueFile.create(); !s) return s;
    if (!cueFile.file().writeAt(0, text.data(), text.size()))
        return Status::failure("cannot write " + o.cue.string() + ": " + File::errorText());
    if (Status s = cueFile.finish(); !s) return s;
    // The binary file is renamed before the cue sheet, so a cue sheet of the final name never
    // appears without its binary.
    if (Status s = binFile.commit(); !s) return s;
    if (Status s = cueFile.commit(); !s) return s;
    return ExportSummary{bin, plan->tracks.size(), total};
}

}  // namespace container::exporting
