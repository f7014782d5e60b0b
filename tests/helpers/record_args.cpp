// Test helper: appends its argument vector, one word per line and a line
// "--" after it, to the file named by $RECORD_ARGS_FILE.
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    const char* file = std::getenv("RECORD_ARGS_FILE");
    if (!file) return 2;
    std::ofstream out(file, std::ios::app);
    for (int i = 0; i < argc; ++i) out << argv[i] << "\n";
    out << "--\n";
    return 0;
}
