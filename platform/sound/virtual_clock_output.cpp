#include "platform/sound/virtual_clock_output.h"

namespace platform {

bool VirtualClockOutput::open(int sampleRate, int channels, Render render, std::string& error)
{
    std::unique_lock lock(mutex_);
    // Blocks until releaseOpens clears holding_, so a test can keep an open pending.
    released_.wait(lock, [this] { return !holding_; });
    if (!present_) {
        error = "the virtual device is gone";
        return false;
    }
    // A preferred rate of 0 means none: preferring 48000 and opening at 32000 runs at 48000.
    sampleRate_ = preferredRate_ ? preferredRate_ : sampleRate;
    channels_ = channels;
    render_ = std::move(render);
    ++opens_;
    return true;
}

void VirtualClockOutput::close()
{
    std::lock_guard lock(mutex_);
    render_ = nullptr;
}

bool VirtualClockOutput::alive()
{
    std::lock_guard lock(mutex_);
    return present_;
}

void VirtualClockOutput::advance(int frames)
{
    std::lock_guard lock(mutex_);
    // Rendering needs an open device that is still present; a count of zero or less plays nothing.
    if (!render_ || !present_ || frames <= 0) return;
    const size_t start = played_.size();
    // For example, 160 frames at 2 channels grow played_ by 320 samples, and render fills that new
    // interleaved tail in place. render runs with the mutex held, so it must not call back into
    // this object.
    played_.resize(start + static_cast<size_t>(frames) * channels_);
    render_(played_.data() + start, frames);
}

int VirtualClockOutput::sampleRate() const
{
    std::lock_guard lock(mutex_);
    return sampleRate_;
}

int VirtualClockOutput::openedRate() const { return sampleRate(); }

int VirtualClockOutput::channels() const
{
    std::lock_guard lock(mutex_);
    return channels_;
}

int VirtualClockOutput::opens() const
{
    std::lock_guard lock(mutex_);
    return opens_;
}

bool VirtualClockOutput::isOpen() const
{
    std::lock_guard lock(mutex_);
    return static_cast<bool>(render_);
}

std::vector<int16_t> VirtualClockOutput::played() const
{
    std::lock_guard lock(mutex_);
    return played_;
}

void VirtualClockOutput::preferRate(int rate)
{
    std::lock_guard lock(mutex_);
    preferredRate_ = rate;
}

void VirtualClockOutput::disconnect()
{
    std::lock_guard lock(mutex_);
    present_ = false;
}

void VirtualClockOutput::reconnect()
{
    std::lock_guard lock(mutex_);
    present_ = true;
}

void VirtualClockOutput::holdOpens()
{
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void VirtualClockOutput::releaseOpens()
{
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    // Notifying after the lock is dropped lets a woken open take the mutex at once.
    released_.notify_all();
}

}  // namespace platform
