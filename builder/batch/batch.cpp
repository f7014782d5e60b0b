#include "builder/batch/batch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "builder/audio/audio_converter.h"
#include "builder/batch/command_line.h"
#include "builder/batch/job_setup.h"
#include "builder/batch/terminal_page.h"
#include "builder/engine/build_engine.h"
#include "builder/engine/build_targets.h"
#include "builder/wizard/destination.h"
#include "common/drive_service.h"
#include "common/driver_requests.h"
#include "host/drives/device.h"
#include "host/registry/system.h"
#include "host/sound/sound_card.h"

namespace builder::batch {

namespace {

constexpr int kUsageError = 2;
constexpr int kBuildFailed = 1;
constexpr int kTracksCut = 3;

// What became of the jobs; the exit status names the worst: a usage error,
// then a job not built, then an image with a track cut short.
struct Tally {
    std::size_t jobs = 0;
    std::size_t built = 0;
    std::vector<std::string> notBuilt;
    bool usage = false;

    int status(std::size_t cutTracks) const {
        if (usage) return kUsageError;
        if (!notBuilt.empty()) return kBuildFailed;
        return cutTracks ? kTracksCut : 0;
    }
};

// Prepares every job before anything is built, so a mistake in any job
// shows at once, not when its turn comes. A job that cannot be prepared is
// left out; the others are queued.
void prepareQueue(const BatchCommand& command, host::MessageBoxPort& messages, cd::Clock& clock,
                  engine::JobQueue& queue, Tally& tally) {
    const std::vector<char> drives = wizard::DestinationDrives();
    const char chosenDrive = drives.empty() ? 0 : drives.front();
    for (const JobRequest& request : command.jobs) {
        // "G: analysing the disc", "/dumps/game.cue: analysing the disc"
        const std::string source = request.image.empty() ? std::string(1, request.letter) : request.image.string();
        std::fprintf(stderr, "%s: analysing the disc\n", source.c_str());
        PreparedJob prepared = PrepareJob(request, messages, clock, chosenDrive);
        bool duplicate = false;
        // An image, or an audio track file (GAME.V1 and GAME.V2 both make GAME_2.WAV).
        if (const std::string shared = prepared.job ? engine::QueuedTarget(*prepared.job, queue) : std::string();
            !shared.empty()) {
            const bool image = shared == prepared.job->containerPath;
            prepared = {std::nullopt, shared + ": two jobs would write this " + (image ? "image" : "file"), true};
            duplicate = true;
        }
        if (!prepared.job) {
            std::fprintf(stderr, "solbuild: %s; %s\n", prepared.error.c_str(),
                         duplicate ? "the later job is not built" : "this job is not built");
            tally.usage = tally.usage || prepared.usageError;
            tally.notBuilt.push_back(request.path);
            continue;
        }
        if (prepared.job->audioMethod == engine::AudioMethod::Analog && prepared.job->buildAudio) {
            std::string card;
            host::sound::soundCard(&card);
            std::fprintf(stderr, "%s: audio tracks are recorded through %s\n", source.c_str(), card.c_str());
        }
        queue.add(std::move(*prepared.job));
    }
}

// The source drives are reached through the drive service (\\.\solmount on
// Windows 95, each drive's own device on NT); it is started when a device
// the jobs need is not there.
void ensureSourceDevices(const BatchCommand& command) {
    const bool nt = host::System::kind() == host::VER_PLATFORM_WIN32_NT;
    for (const JobRequest& job : command.jobs) {
        if (!job.image.empty()) continue;  // this process serves its image drives itself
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
    Tally tally;
    tally.jobs = command.jobs.size();
    prepareQueue(command, messages, clock, queue, tally);

    cd::CdAccess access(messages, clock);
    audio::ConsoleConversionProgress conversion(2);
    audio::CAudioConverter converter(messages, conversion);
    TerminalPage page(messages, 2, 1, ::isatty(0) == 1);
    engine::BuildOptions options = command.options;
    InstallCancelHandlers();
    // A job that fails stops only itself: the engine ends the queue there,
    // and the next jobs are built by a fresh run (the start time has come).
    bool cancelled = false;
    while (!queue.empty()) {
        const std::size_t before = queue.size();
        engine::BuildEngine engine({queue, options, access, converter, page, messages, clock, startDir});
        page.attach(engine);
        const engine::PageResult result = engine.BuildAll();
        page.attach(nullptr);
        options.flags |= engine::kStartImmediately;
        tally.built += before - queue.size();
        if (result == engine::PageResult::Finished) continue;
        if (page.cancelRequested()) {
            cancelled = true;
            break;
        }
        std::fprintf(stderr, "solbuild: %s not built\n", queue.front().containerPath.c_str());
        tally.notBuilt.push_back(queue.front().containerPath);
        queue.removeFront();
    }
    RestoreCancelHandlers();
    if (cancelled) {
        std::fprintf(stderr, "solbuild: build cancelled; %zu of %zu images built, %s not built\n", tally.built,
                     tally.jobs, queue.front().containerPath.c_str());
        return kBuildFailed;
    }
    std::string text = std::to_string(tally.built) + " of " + std::to_string(tally.jobs) + " images built";
    if (!tally.notBuilt.empty()) text += "; " + std::to_string(tally.notBuilt.size()) + " not built";
    if (page.cutTracks())
        text += "; " + std::to_string(page.cutTracks()) +
                (page.cutTracks() == 1 ? " track ends" : " tracks end") + " early at an unreadable sector (see above)";
    std::fprintf(stderr, "solbuild: %s\n", text.c_str());
    return tally.status(page.cutTracks());
}

}  // namespace

bool DisplayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

int RunSolbuild(const std::vector<std::string>& args, bool hasDisplay, const std::function<int()>& runWizard) {
    if (hasDisplay && runWizard && args.empty()) return runWizard();
    ParseOutcome parsed = ParseCommandLine(args);
    std::fputs(parsed.out.c_str(), stdout);
    std::fputs(parsed.err.c_str(), stderr);
    if (!parsed.command) return parsed.exitCode;
    if (!parsed.command->batch && hasDisplay) {
        std::fputs("solbuild: --job builds from the command line only with --batch; without arguments solbuild "
                   "opens the build wizard (see solbuild --help)\n",
                   stderr);
        return kUsageError;
    }
    std::fflush(stdout);
    return build(*parsed.command);
}

}  // namespace builder::batch
