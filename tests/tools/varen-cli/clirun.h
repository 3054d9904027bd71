#pragma once

// Runs the built varen-cli as a process: its exit status, standard output
// and standard error.

#include <string>
#include <vector>

namespace clitest {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// varen-cli with args; stdinText (when given) is its standard input.
CliRun cli(const std::vector<std::string>& args, const std::string& stdinText = {});
// varen-cli with args and its standard input opened from inputPath with
// inputFlags (open(2)'s), a terminal say.
CliRun cliWithInput(const std::vector<std::string>& args, const std::string& inputPath, int inputFlags);

std::string slurp(const std::string& path);

// The bytes of a data line ("XX XX ...").
std::vector<unsigned> bytesOf(const std::string& dataLine);

} // namespace clitest
