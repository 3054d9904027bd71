/*
 * Forwards string and char-vector writes to the pointer-and-length overload that channels
 * implement.
 */
#include "iasyncomm.h"

namespace tdi {

void IAsynComm::write(const std::string& text) { write(text.data(), text.size()); }

void IAsynComm::write(const std::vector<char>& bytes) { write(bytes.data(), bytes.size()); }

IAsynComm::~IAsynComm() = default;

} // namespace tdi
