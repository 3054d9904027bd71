#pragma once

// The faults a simulator shows on request (--fault, repeatable):
//   drop:K                  drop every K-th reply (the command still takes effect)
//   delay:MS                send every reply MS milliseconds late
//   split[:US]              send replies one byte per write, US microseconds apart (default 250)
//   garbage[:TEXT]          send TEXT before every reply (\r, \n, \t, \\ and \xHH understood)
//   silent                  read and obey commands but never answer
//   vanish:AFTER_MS[:BACK_MS]  after AFTER_MS close the port and remove its entry; come
//                           back after BACK_MS (without it: only on SIGUSR2)

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace modsim {

class FaultError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct FaultPlan {
    unsigned dropEvery = 0; // 0: never
    std::chrono::milliseconds delay{0};
    bool split = false;
    std::chrono::microseconds splitGap{250};
    std::optional<std::string> garbage;
    bool silent = false;
    std::optional<std::chrono::milliseconds> vanishAfter;
    std::optional<std::chrono::milliseconds> vanishBack;

    static constexpr const char* DefaultGarbage = "\xF0\x0F#?~noise~?#\r\n";

    // Adds one --fault SPEC; throws FaultError naming the problem.
    void add(const std::string& spec);
    static FaultPlan parse(const std::vector<std::string>& specs);
    // Whether reply number n (counted from 1) is dropped.
    bool drops(unsigned long long n) const { return dropEvery != 0 && n % dropEvery == 0; }
};

} // namespace modsim
