#pragma once
// Preparing a batch job as the wizard's pages would: the source drive and
// its disc, the disc analysis, the build image and data options, and the
// destination.

#include <optional>
#include <string>

#include "builder/batch/command_line.h"
#include "builder/cd/cd_ports.h"
#include "builder/engine/build_job.h"
#include "host/win/message_box.h"

namespace builder::batch {

// A prepared job, or what is wrong (naming the drive or the path). A usage
// error is a fault of the command (a drive that is no source CD-ROM drive, a
// destination the destination page refuses); the others concern the disc.
struct PreparedJob {
    std::optional<engine::BuildJob> job;
    std::string error;
    bool usageError = false;
};

// Makes sure something serves the CD requests for drive `letter` on the
// system kind's path (the drive service, started when absent). False with
// *error saying why not.
bool EnsureCdService(char letter, std::string* error);

// Checks the drive (a CD-ROM drive of the map, not a virtual drive of this
// system, holding a disc), analyses the disc (messages through `messages`;
// with acceptXa the XA question is answered Yes), and fills the job from the
// request and the registry's defaults. `chosenDrive` is the destination
// drive for a bare file name (0: none is available). May create the
// destination folder; writes nothing else.
PreparedJob PrepareJob(const JobRequest& request, host::MessageBoxPort& messages, cd::Clock& clock,
                       char chosenDrive);

}  // namespace builder::batch
