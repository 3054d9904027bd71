/*
 * Runs a service on its own thread and stops it before joining, since the work guard keeps run()
 * from returning.
 */
#include "iosthread.h"

namespace tdi {

IosThread::IosThread()
    : service_(std::make_shared<IoService>()), thread_([s = service_] { s->run(); })
{
}

IosThread::~IosThread()
{
    service_->stop();
    if (thread_.joinable())
        thread_.join();
}

IosThread& IosThread::processorThread()
{
    static IosThread instance;
    return instance;
}

} // namespace tdi
