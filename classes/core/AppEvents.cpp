/*
 * Forwards each event synchronously to one process-wide recorder, which setRecorder replaces.
 */
#include "AppEvents.h"

namespace {

AppEvents::Recorder& recorder()
{
    // Allocated once and not deleted, so it stays usable while other statics are destroyed at
    // exit.
    static auto* one = new AppEvents::Recorder;
    return *one;
}

} // namespace

void AppEvents::setRecorder(Recorder r)
{
    recorder() = std::move(r);
}

void AppEvents::event(const std::string& action, const std::string& label, const std::string& category)
{
    if (recorder())
        recorder()(action, label, category);
}
