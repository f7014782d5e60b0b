#pragma once
// The verbs of solhost, one function each; main.cpp dispatches to them.
// Each takes the arguments after its verb and returns the exit status.

#include <string>
#include <vector>

namespace solhost {

using Args = std::vector<std::string>;

int runInit(const Args& args);
int runReg(const Args& args);
int runDrive(const Args& args);
int runSystem(const Args& args);
int runReboot(const Args& args);
int runWine(const Args& args);
int runServe(const Args& args);

}  // namespace solhost
