#pragma once

// The files the pages read and write, from the command line: read whole as
// the program reads an opened file (UTF-8, what is not UTF-8 replaced),
// and written atomically (a temporary file beside it, renamed over it), so
// a failed save leaves neither half a file nor a stray one behind.

#include "cliprogram.h"

#include <string>

namespace varencli {

class TextFile {
public:
    // The file's text; Failure ExitFileRefused "PATH: why" when it cannot be
    // read, is too large to be a file of the pages (a device, a stray file),
    // or its JSON is of a shape no file of the pages has (JsonShape).
    static std::string read(const std::string& path);
    // Failure ExitFileRefused "failureText: why" when the file cannot be
    // written there (before anything is read from a module).
    static void checkWritable(const std::string& path, const std::string& failureText);
    static void write(const std::string& path, const std::string& text, const std::string& failureText);
    // The failure of a file that did not pass a check: "PATH: message" (the
    // pages' messages that start with a blank keep it as the separator).
    static Failure refused(const std::string& path, const std::string& message);
};

} // namespace varencli
