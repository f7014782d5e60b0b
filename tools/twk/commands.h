#pragma once
// The verbs of `twk`. Each returns the process exit code: 0 success, 1 a
// fault in the file or an I/O failure (reported on stderr), 2 a usage error.

#include <string>

namespace twk {

struct InfoOptions {
    std::string file;
    bool json = false;
};
int runInfo(const InfoOptions& options);

// `workers`: threads that decode blocks at once (0: one per processor).
int runVerify(const std::string& file, unsigned workers = 0);

int runExtract(const std::string& file, const std::string& output, unsigned workers = 0);

// False, after a line on stderr naming `path`, when `path` exists and is not
// a regular file (a FIFO would block the verb for ever).
bool isRegularInput(const std::string& verb, const std::string& path);
// False, after a line on stderr naming `path`, when `path` exists and `force` is not set.
bool mayWriteOutput(const std::string& verb, const std::string& path, bool force);

struct CreateOptions {
    std::string input;
    std::string output;
    bool compress = false;
    std::string description;
    unsigned workers = 0;  // threads that compress blocks at once (0: one per processor)
};
int runCreate(const CreateOptions& options);

struct ExportOptions {
    std::string file;
    std::string cue;
    bool data2048 = false;
    bool force = false;
    unsigned workers = 0;  // threads that decode and encode data sectors (0: one per processor)
};
int runExport(const ExportOptions& options);

// Prints "\r<what>: NN%" on stderr when it is a terminal (at most once per percent).
class Progress {
public:
    explicit Progress(std::string what);
    void update(unsigned long long done, unsigned long long total);
    void finish();

private:
    std::string m_what;
    bool m_terminal;
    int m_last = -1;
};

}  // namespace twk
