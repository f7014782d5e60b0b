#pragma once
// "Export as cue/bin…" of the container list: a catalogued container written
// as a cue sheet and its binary file by the export `twk export` runs
// (container/export), on a thread of its own, so that the window stays alive
// and Cancel is answered at once. A cancelled or failed export leaves no
// file of its own behind and earlier files of those names as they were.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "container/result.h"

namespace mount {

// The command's texts.
inline constexpr const char* kExportMenuText = "E&xport as cue/bin\u2026";
inline constexpr const char* kExportDialogTitle = "Export as cue/bin";
inline constexpr const char* kExportFilter = "Cue sheets (*.cue)";

// The cue sheet offered for the container at `containerPath` (a host path):
// beside it, named like it with ".cue".
std::filesystem::path DefaultCuePath(const std::filesystem::path& containerPath);

// The cue sheet a name typed into the dialog stands for: ".cue" is added
// unless the name ends in it (any case).
std::filesystem::path CuePathFor(const std::filesystem::path& typed);

// The files an export to `cue` would replace, of the cue sheet and its
// binary file: those that exist.
std::vector<std::filesystem::path> ExistingExportFiles(const std::filesystem::path& cue);

// The question before replacing `file`, and the text of a failed export.
std::string ReplaceQuestion(const std::filesystem::path& file);
std::string ExportFailedText(const std::filesystem::path& cue, const std::string& why);
// The progress dialog's label.
std::string ExportProgressText(std::string_view container, const std::filesystem::path& cue);

class ContainerExport {
public:
    // Starts exporting `container` (a host path) to `cue`; `replace` lets it
    // replace existing files of those names.
    ContainerExport(std::filesystem::path container, std::filesystem::path cue, bool replace);
    // Cancels an export still running and waits for it.
    ~ContainerExport();
    ContainerExport(const ContainerExport&) = delete;
    ContainerExport& operator=(const ContainerExport&) = delete;

    // Sectors written, sectors in all (0 until the export has counted them).
    std::pair<std::uint64_t, std::uint64_t> progress() const { return {m_done.load(), m_total.load()}; }
    bool finished() const { return m_finished.load(); }
    // The export stops after the piece it is writing.
    void cancel() { m_cancel = true; }
    bool cancelled() const { return m_cancel.load(); }
    // Waits for the end; the outcome (a cancelled export fails with "the
    // export was cancelled").
    const container::Status& wait();

private:
    std::atomic<std::uint64_t> m_done{0}, m_total{0};
    std::atomic<bool> m_cancel{false}, m_finished{false};
    container::Status m_status;
    std::thread m_thread;
};

}  // namespace mount
