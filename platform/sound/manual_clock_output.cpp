/*
 * Implements the hand-advanced output with one mutex guarding all state, so test controls
 * (presence, preferred rate, hold) and the open, advance and close path see it consistently. open
 * waits while opens are held, fails once disconnected, and stores the render callback; advance
 * then calls it and keeps what it writes.
 */
#include "platform/sound/manual_clock_output.h"

namespace platform {

bool ManualClockOutput::open(int sampleRate, int channels, Render render, std::string& error)
{
    std::unique_lock lock(mutex_);
    // Blocks until releaseOpens clears holding_; waiting unlocks the mutex meanwhile.
    released_.wait(lock, [this] { return !holding_; });
    if (!present_) {
        error = "the hand-advanced device is gone";
        return false;
    }
    // Zero means no preference: after preferRate(48000), open(44100, ...) records 48000.
    sampleRate_ = preferredRate_ ? preferredRate_ : sampleRate;
    channels_ = channels;
    render_ = std::move(render);
    ++opens_;
    return true;
}

void ManualClockOutput::close()
{
    std::lock_guard lock(mutex_);
    render_ = nullptr;
}

bool ManualClockOutput::alive()
{
    std::lock_guard lock(mutex_);
    return present_;
}

void ManualClockOutput::advance(int frames)
{
    std::lock_guard lock(mutex_);
    if (!render_ || !present_ || frames <= 0) return;
    const size_t start = played_.size();
    // Grows by frames times channels: 256 stereo frames add 512 samples, which render fills; it
    // runs under the lock, so it must not call these members.
    played_.resize(start + static_cast<size_t>(frames) * channels_);
    render_(played_.data() + start, frames);
}

int ManualClockOutput::sampleRate() const
{
    std::lock_guard lock(mutex_);
    return sampleRate_;
}

int ManualClockOutput::openedRate() const { return sampleRate(); }

int ManualClockOutput::channels() const
{
    std::lock_guard lock(mutex_);
    return channels_;
}

int ManualClockOutput::opens() const
{
    std::lock_guard lock(mutex_);
    return opens_;
}

bool ManualClockOutput::isOpen() const
{
    std::lock_guard lock(mutex_);
    return static_cast<bool>(render_);
}

std::vector<int16_t> ManualClockOutput::played() const
{
    std::lock_guard lock(mutex_);
    return played_;
}

void ManualClockOutput::preferRate(int rate)
{
    std::lock_guard lock(mutex_);
    preferredRate_ = rate;
}

void ManualClockOutput::disconnect()
{
    std::lock_guard lock(mutex_);
    present_ = false;
}

void ManualClockOutput::reconnect()
{
    std::lock_guard lock(mutex_);
    present_ = true;
}

void ManualClockOutput::holdOpens()
{
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void ManualClockOutput::releaseOpens()
{
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    // Notified after unlocking, so woken opens find the mutex free.
    released_.notify_all();
}

}  // namespace platform
