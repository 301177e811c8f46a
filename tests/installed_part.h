#pragma once
// For tests: one part of the installed backends (platform/core/backends.h) set
// for as long as the guard lives, then put back as it was, whatever other parts
// other guards set meanwhile. The thread that runs the test.

#include <type_traits>
#include <utility>

#include "platform/core/backends.h"

template <typename Part>
class InstalledPart {
public:
    InstalledPart(Part platform::Backends::*part, std::type_identity_t<Part> value)
        : part_(part), saved_(platform::installedBackends().get()->*part)
    {
        set(std::move(value));
    }
    ~InstalledPart() { set(std::move(saved_)); }
    InstalledPart(const InstalledPart&) = delete;
    InstalledPart& operator=(const InstalledPart&) = delete;

    // Another value for the same part, until the next or the guard's end.
    void set(std::type_identity_t<Part> value)
    {
        platform::Backends backends = *platform::installedBackends();
        backends.*part_ = std::move(value);
        platform::installBackends(std::move(backends));
    }

private:
    Part platform::Backends::*part_;
    Part saved_;
};
