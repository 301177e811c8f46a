// The installed backends: one set, replaced whole, read by any thread as a
// snapshot. Standard library only.

#include "platform/core/backends.h"

#include <mutex>

namespace platform {
namespace {

struct Installed {
    std::mutex mutex;  // a leaf: nothing is called while it is held
    std::shared_ptr<const Backends> backends = std::make_shared<const Backends>();
};

Installed& installed()
{
    static Installed* state = new Installed;  // other threads may read it until the process ends
    return *state;
}

}  // namespace

void installBackends(Backends backends)
{
    // The set it replaces is freed as `replaced` goes, after the lock, once no
    // reader holds it any more.
    std::shared_ptr<const Backends> replaced = std::make_shared<const Backends>(std::move(backends));
    std::lock_guard lock(installed().mutex);
    installed().backends.swap(replaced);
}

std::shared_ptr<const Backends> installedBackends()
{
    std::lock_guard lock(installed().mutex);
    return installed().backends;
}

}  // namespace platform
