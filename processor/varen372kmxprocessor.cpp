#include "varen372kmxprocessor.h"

#include "processorregistry.h"

#include <utility>

namespace Processor {

Varen372KMXProcessor::Varen372KMXProcessor(Callback callback) : AbstractDataProcessor(std::move(callback))
{
    setOtherFamilyPrompts("diag_mf00>", "Model386_DEM>");
    setPrompts("Model372>", "Model372>");
}

unsigned Varen372KMXProcessor::process(const char* data, unsigned length, int /*argument*/)
{
    return frameReply(data, length);
}

unsigned Varen372KMXProcessor::setProperty(unsigned size, void* value)
{
    return setOtherFamilyReported(size, value);
}

void Varen372KMXProcessor::tick()
{
    refreshTimeStamp();
}

} // namespace Processor
