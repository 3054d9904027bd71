#pragma once

#include "abstractdataprocessor.h"

namespace Processor {

// Frames the replies of a 372-family module's console (372-KMX, 372-WQN2,
// 372-MCX): a reply is complete once the prompt "Model372>" follows a result
// keyword; a prompt before the keyword completes nothing.
class Varen372KMXProcessor : public AbstractDataProcessor {
public:
    explicit Varen372KMXProcessor(Callback callback);

    unsigned process(const char* data, unsigned length, int argument) override;
    unsigned setProperty(unsigned size, void* value) override;
    void tick() override;
    int getType() const override { return 0; }
};

} // namespace Processor
