/*
 * Hands incoming bytes to the framing of the base class, giving it one and the same end prompt for
 * successes and failures; properties are accepted and ignored.
 */
#include "varen372kmxprocessor.h"

#include "processorregistry.h"

#include <utility>

namespace Processor {

Varen372KMXProcessor::Varen372KMXProcessor(Callback callback) : AbstractDataProcessor(std::move(callback))
{
    setPrompts("Model372>", "Model372>");
}

unsigned Varen372KMXProcessor::process(const char* data, unsigned length, int /*argument*/)
{
    return frameReply(data, length);
}

unsigned Varen372KMXProcessor::setProperty(unsigned /*size*/, void* /*value*/)
{
    return Done;
}

void Varen372KMXProcessor::tick()
{
    refreshTimeStamp();
}

} // namespace Processor
