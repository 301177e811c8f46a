#include "platform/sound/virtual_clock_output.h"

namespace platform {

bool VirtualClockOutput::open(int sampleRate, int channels, Render render, std::string&)
{
    sampleRate_ = sampleRate;
    channels_ = channels;
    render_ = std::move(render);
    return true;
}

void VirtualClockOutput::close() { render_ = nullptr; }

void VirtualClockOutput::advance(int frames)
{
    if (!render_ || frames <= 0) return;
    const size_t start = played_.size();
    played_.resize(start + static_cast<size_t>(frames) * channels_);
    render_(played_.data() + start, frames);
}

}  // namespace platform
