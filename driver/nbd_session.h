#pragma once
// One NBD client connection: the handshake, then transmission until the
// client disconnects or breaks the protocol. Runs on the connection's own
// thread; reads go to the worker pool and their replies are sent, in any
// order, under the session's send lock.

#include "driver/drive_table.h"
#include "driver/worker_pool.h"

namespace driver {

// Serves the client on `fd` (which the caller owns and closes afterwards).
void serveNbdClient(int fd, DriveTable& drives, WorkerPool& pool);

}  // namespace driver
