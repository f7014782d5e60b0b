/*
 * Builds the export command's paths and texts, and runs one export per ContainerExport object. The
 * constructor starts a thread that calls exportDisc. Its progress callback stores the counts in
 * atomics that progress() reads, and at the end the thread stores the status before setting the
 * finished flag. The destructor cancels and then joins, so destroying the object does not leave
 * the thread running.
 */
#include "mount/container_export.h"

#include <algorithm>
#include <cctype>

#include "container/export/disc_export.h"

namespace mount {

namespace fs = std::filesystem;

fs::path DefaultCuePath(const fs::path& containerPath) {
    fs::path cue = containerPath;
    cue.replace_extension(".cue");
    return cue;
}

fs::path CuePathFor(const fs::path& typed) {
    std::string ext = typed.extension().string();
    // The extension is lower-cased only for the comparison, so "A.CUE" is kept as typed and "A"
    // becomes "A.cue".
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".cue") return typed;
    fs::path cue = typed;
    cue += ".cue";
    return cue;
}

std::vector<fs::path> ExistingExportFiles(const fs::path& cue) {
    std::vector<fs::path> existing;
    std::error_code ec;
    for (const fs::path& file : {cue, container::exporting::binPathFor(cue)})
        if (fs::exists(fs::symlink_status(file, ec))) existing.push_back(file);
    return existing;
}

std::string ReplaceQuestion(const fs::path& file) {
    return file.string() + " already exists.\nDo you want to replace it?";
}

std::string ExportFailedText(const fs::path& cue, const std::string& why) {
    return "The export to " + cue.string() + " failed:\n" + why;
}

std::string ExportProgressText(std::string_view container, const fs::path& cue) {
    return "Exporting " + std::string(container) + "\nto " + cue.string() + " and " +
           container::exporting::binPathFor(cue).filename().string();
}

ContainerExport::ContainerExport(fs::path container, fs::path cue, bool replace) {
    container::exporting::ExportOptions options;
    options.container = std::move(container);
    options.cue = std::move(cue);
    options.force = replace;
    options.cancel = &m_cancel;
    // The options, including the pointer to m_cancel, are copied into the thread, which may read
    // them after the constructor has returned.
    m_thread = std::thread([this, options] {
        auto outcome = container::exporting::exportDisc(options, [this](std::uint64_t done, std::uint64_t total) {
            m_total = total;
            m_done = done;
        });
        m_status = outcome.status();
        m_finished = true;
    });
}

ContainerExport::~ContainerExport() {
    cancel();
    if (m_thread.joinable()) m_thread.join();
}

const container::Status& ContainerExport::wait() {
    if (m_thread.joinable()) m_thread.join();
    return m_status;
}

}  // namespace mount
