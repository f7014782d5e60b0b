#include "builder/batch/batch.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "builder/audio/audio_converter.h"
#include "builder/batch/command_line.h"
#include "builder/batch/job_setup.h"
#include "builder/batch/terminal_page.h"
#include "builder/engine/build_engine.h"
#include "builder/wizard/destination.h"
#include "common/drive_service.h"
#include "common/driver_requests.h"
#include "host/device.h"
#include "host/system.h"
#include "host/sound/sound_card.h"

namespace builder::batch {

namespace {

constexpr int kUsageError = 2;
constexpr int kBuildFailed = 1;

// Prepares every job before anything is built, so a mistake in the last
// job does not leave the first ones half done. Exit status 0 when all are
// queued.
int prepareQueue(const BatchCommand& command, host::MessageBoxPort& messages, cd::Clock& clock,
                 engine::JobQueue& queue) {
    const std::vector<char> drives = wizard::DestinationDrives();
    const char chosenDrive = drives.empty() ? 0 : drives.front();
    std::vector<std::string> paths;
    for (const JobRequest& request : command.jobs) {
        std::fprintf(stderr, "%c: analysing the disc\n", request.letter);
        PreparedJob prepared = PrepareJob(request, messages, clock, chosenDrive);
        if (!prepared.job) {
            std::fprintf(stderr, "solbuild: %s\n", prepared.error.c_str());
            return prepared.usageError ? kUsageError : kBuildFailed;
        }
        for (const std::string& path : paths) {
            if (strcasecmp(path.c_str(), prepared.job->containerPath.c_str()) == 0) {
                std::fprintf(stderr, "solbuild: %s: two jobs would write this image\n", path.c_str());
                return kUsageError;
            }
        }
        paths.push_back(prepared.job->containerPath);
        if (prepared.job->audioMethod == engine::AudioMethod::Analog && prepared.job->buildAudio) {
            std::string card;
            host::sound::soundCard(&card);
            std::fprintf(stderr, "%c: audio tracks are recorded through %s\n", request.letter, card.c_str());
        }
        queue.add(std::move(*prepared.job));
    }
    return 0;
}

// The source drives are reached through the drive service (\\.\solmount on
// Windows 95, each drive's own device on NT); it is started when a device
// the jobs need is not there.
void ensureSourceDevices(const BatchCommand& command) {
    const bool nt = host::System::kind() == host::VER_PLATFORM_WIN32_NT;
    for (const JobRequest& job : command.jobs) {
        const std::string name = nt ? std::string("\\\\.\\") + job.letter + ":" : std::string(common::kWin95Device);
        host::HANDLE device = host::CreateFile(name, 0, 0, nullptr, host::OPEN_EXISTING, 0, nullptr);
        if (device != host::INVALID_HANDLE_VALUE) {
            host::CloseHandle(device);
            continue;
        }
        std::string message;
        if (common::ensureServiceRunning({}, std::chrono::seconds(15), &message) != host::ERROR_SUCCESS)
            std::fprintf(stderr, "solbuild: the drive service did not start: %s\n", message.c_str());
        return;
    }
}

int build(const BatchCommand& command) {
    ensureSourceDevices(command);
    std::error_code ec;
    const std::filesystem::path startDir = std::filesystem::current_path(ec);
    host::ConsoleMessageBox messages(0, 2);
    cd::SystemClock clock;
    engine::JobQueue queue;
    if (int status = prepareQueue(command, messages, clock, queue)) return status;

    const std::size_t jobs = queue.size();
    cd::CdAccess access(messages, clock);
    audio::ConsoleConversionProgress conversion(2);
    audio::CAudioConverter converter(messages, conversion);
    TerminalPage page(messages, 2, 1, ::isatty(0) == 1);
    engine::BuildEngine engine({queue, command.options, access, converter, page, messages, clock, startDir});
    page.attach(engine);
    InstallCancelHandlers();
    const engine::PageResult result = engine.BuildAll();
    RestoreCancelHandlers();
    const std::size_t built = jobs - queue.size();
    if (result == engine::PageResult::Finished && queue.empty()) {
        std::fprintf(stderr, "solbuild: %zu of %zu images built\n", built, jobs);
        return 0;
    }
    std::fprintf(stderr, "solbuild: build cancelled; %zu of %zu images built, %s not built\n", built, jobs,
                 queue.front().containerPath.c_str());
    return kBuildFailed;
}

}  // namespace

bool DisplayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

int RunSolbuild(const std::vector<std::string>& args, bool hasDisplay) {
    ParseOutcome parsed = ParseCommandLine(args);
    std::fputs(parsed.out.c_str(), stdout);
    std::fputs(parsed.err.c_str(), stderr);
    if (!parsed.command) return parsed.exitCode;
    if (!parsed.command->batch && hasDisplay) {
        std::fputs("solbuild: the build wizard is not available yet; solbuild --batch builds from the command line "
                   "(see solbuild --help)\n",
                   stderr);
        return kUsageError;
    }
    std::fflush(stdout);
    return build(*parsed.command);
}

}  // namespace builder::batch
