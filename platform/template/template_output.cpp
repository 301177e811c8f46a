// What it is: the template of a sound output; it plays nowhere.
// Limits: it opens nothing, so the software device keeps time on its clock
//   and tries it again now and then, as for any device that cannot be had.
// Dependencies: none.
// Threads: see template_output.h.

#include "platform/template/template_output.h"

#include <string>

namespace platform {
namespace {

// An output keeps its device's state here, in one object: the mixer makes one
// with the factory below and owns it for the device's life.
class TemplateOutput final : public AudioOutput {
public:
    ~TemplateOutput() override { close(); }

    // Start the device at `sampleRate` and `channels`, 16-bit, and from its own
    // thread call `render` for every piece of interleaved frames it needs, until
    // close. When the device cannot be had now, give false and say why in
    // `error`, one line without the program's name (the mixer tells the person
    // once, keeps time on its clock and tries again later). A device that would
    // rather run at another rate may: openedRate says which.
    bool open(int, int, Render, std::string& error) override
    {
        error = "the template output plays nowhere";
        return false;
    }

    // Stop the device: once this returns, no render runs or follows. Called
    // also when the device is not open, which does nothing.
    void close() override {}

    // The rate the last open runs at, when not the one asked for (0: as asked);
    // the mixer converts to it exactly.
    int openedRate() const override { return 0; }

    // False once an open device has stopped taking frames (its server went
    // away or stalls): the mixer keeps time on its clock and reopens it. Polled
    // often: it must not block.
    bool alive() override { return true; }
};

}  // namespace

std::unique_ptr<AudioOutput> makeTemplateOutput() { return std::make_unique<TemplateOutput>(); }

}  // namespace platform
