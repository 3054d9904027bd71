#pragma once

#include "abstractdataprocessor.h"

namespace Processor {

// Frames the replies of a 386-PBU module's console: a success completes with
// the prompt "diag_mf00>" after its keyword, a failure with "Model386_DEM>"
// after its keyword; the other family's prompt, or a prompt before the
// keyword, completes nothing.
class Varen386PBUProcessor : public AbstractDataProcessor {
public:
    explicit Varen386PBUProcessor(Callback callback);

    unsigned process(const char* data, unsigned length, int argument) override;
    unsigned setProperty(unsigned size, void* value) override;
    void tick() override;
    int getType() const override { return 1; }
};

} // namespace Processor
