#pragma once

// What a simulated module holds: its register pages (by bus segment and
// page), its status words ("i", "t", "z"), its counters and the fields that
// vary over time. Every board has
// a built-in profile; a JSON file can override and extend it (see README.md).

#include "board.h"
#include "registerbank.h"

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace modsim {

class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Profile {
public:
    explicit Profile(Board board) : board_(board) {}

    // The board's built-in profile.
    static Profile builtIn(Board board);
    // The built-in profile with the file's overrides applied; throws
    // ProfileError naming the file and the problem.
    static Profile fromFile(Board board, const std::string& path);

    // Applies a JSON profile text; `origin` names it in errors. Throws
    // ProfileError; on error the profile is left as it was.
    void apply(const std::string& jsonText, const std::string& origin);

    Board board() const { return board_; }

    std::map<PageKey, Page>& pages() { return pages_; }
    const std::map<PageKey, Page>& pages() const { return pages_; }
    void setPage(PageKey key, const Page& page) { pages_[key] = page; }
    // Writes bytes into a page from `reg`, creating a zero page when missing.
    void patch(PageKey key, std::uint8_t reg, const Bytes& bytes);

    // Status words: a word that is present answers with its bytes (maybe
    // none); a word that is absent makes its command fail.
    const std::map<char, Bytes>& words() const { return words_; }
    void setWord(char word, const Bytes& bytes) { words_[word] = bytes; }
    void removeWord(char word) { words_.erase(word); }
    // The commands a board knows as status words ("itz" on the 372 family).
    static std::string wordNames(Board board);
    // The length a board's word must have, when the pages expect one.
    static std::optional<std::size_t> wordLength(Board board, char word);

    std::vector<Counter>& counters() { return counters_; }
    const std::vector<Counter>& counters() const { return counters_; }
    // Adds a counter, replacing one on the same register; step 0 removes it.
    void setCounter(const Counter& counter);

    // Fields that change over time, each with its variations in the order given.
    std::vector<VaryingField>& varying() { return varying_; }
    const std::vector<VaryingField>& varying() const { return varying_; }
    // The seed of the fields' noise (the same seed gives the same noise).
    std::uint64_t seed() const { return seed_; }
    void setSeed(std::uint64_t seed) { seed_ = seed; }

    // Whether a board has bus segments (the 372-WQN2's multiplexer).
    static bool hasSegments(Board board) { return board == Board::Wqn2; }

    // A register bank holding this profile's pages, counters and varying
    // fields, with the board's write handlers installed.
    RegisterBank makeBank() const;

private:
    Board board_;
    std::map<PageKey, Page> pages_;
    std::map<char, Bytes> words_;
    std::vector<Counter> counters_;
    std::vector<VaryingField> varying_;
    std::uint64_t seed_ = 1;
};

} // namespace modsim
