#include "varen386pbuprocessor.h"

#include "processorregistry.h"

#include <utility>

namespace Processor {

Varen386PBUProcessor::Varen386PBUProcessor(Callback callback) : AbstractDataProcessor(std::move(callback))
{
    setOtherFamilyPrompts("Model372>");
    setPrompts("diag_mf00>", "Model386_DEM>");
}

unsigned Varen386PBUProcessor::process(const char* data, unsigned length, int /*argument*/)
{
    return frameReply(data, length);
}

unsigned Varen386PBUProcessor::setProperty(unsigned size, void* value)
{
    return setOtherFamilyReported(size, value);
}

void Varen386PBUProcessor::tick()
{
    refreshTimeStamp();
}

} // namespace Processor
