// varen-modsim: the module's side of a serial line, for running, showing and
// testing the program without hardware. See README.md.

#include "options.h"
#include "profile.h"
#include "server.h"

#include <csignal>
#include <iostream>

// Parses the options, builds the register profile and hands both to the server, whose return value
// becomes the exit status. Bad options exit with 2, a bad profile with 3 and another
// std::exception with 1; help and version exit with 0 before a profile is loaded.
int main(int argc, char* argv[])
{
    using namespace modsim;
    // With SIGPIPE ignored, a write to a closed pipe returns EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    Options options;
    try {
        options = Options::parse(argc, argv);
    } catch (const OptionsError& e) {
        std::cerr << "varen-modsim: " << e.what() << "\n" << "Try 'varen-modsim --help'." << std::endl;
        return 2;
    }
    if (options.help) {
        std::cout << Options::usage() << std::endl;
        return 0;
    }
    if (options.version) {
        std::cout << "varen-modsim " << VAREN_VERSION << std::endl;
        return 0;
    }

    try {
        Profile profile = options.profile ? Profile::fromFile(options.board, *options.profile)
                                          : Profile::builtIn(options.board);
        Server server(options, profile);
        return server.run();
    } catch (const ProfileError& e) {
        std::cerr << "varen-modsim: " << e.what() << std::endl;
        return 3;
    } catch (const std::exception& e) {
        std::cerr << "varen-modsim: " << e.what() << std::endl;
        return 1;
    }
}
