#pragma once

// Maps the port names the program speaks ("COM<n>", n from 1 to 254) to tty
// devices. An entry "COM<n>" in the port directory (a symlink to a tty, or a
// tty node) is port n; hardware ttys get default numbers that no entry takes:
//   ttyS<k> with a UART behind it -> COM<k+1>    (k 0..31)
//   ttyUSB<k>                     -> COM<k+33>   (k 0..63)
//   ttyACM<k>                     -> COM<k+97>   (k 0..99)
// The directory is $VAREN_PORT_DIR, else $XDG_RUNTIME_DIR/varen-diagnostics/ports,
// else /tmp/varen-diagnostics-<uid>/ports while /tmp/varen-diagnostics-<uid>
// is a private folder of this user; otherwise there is none.

#include <string>
#include <vector>

namespace tdi {

class PortDirectory {
public:
    static constexpr int FirstPort = 1;
    static constexpr int LastPort = 254;

    // The directory's path; created (mode 0700) when missing. "" when there
    // is no folder to trust: then refusal, if given, receives the reason
    // (it names VAREN_PORT_DIR), else the first such call prints it.
    static std::string path(std::string* refusal = nullptr);
    // n for "COM<n>" with n in range, else -1.
    static int portNumber(const std::string& name);
    // The device behind port n: the directory entry's path when it names a
    // tty, else the hardware tty with that default number; "" when neither.
    static std::string devicePath(int number);
    // The default number of a hardware tty name ("ttyUSB0" -> 33), else -1.
    static int hardwareNumber(const std::string& ttyName);
    // Ascending list of the port numbers that exist now.
    static std::vector<int> probe();
    // Whether the port directory entry at path is a link left behind by an
    // offer that ended without removing it: dangling, or leading to a pty
    // slave made after the link (the pty's number was given again since,
    // to some other program). Links to anything else are never left behind.
    static bool isLeftBehind(const std::string& path);
    // Where the pipe channel called name lives: <directory>/<name>.sock
    static std::string socketPath(const std::string& name);
};

} // namespace tdi
