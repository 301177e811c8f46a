// DirectSoundCreate8: the device the installed backends (core/backends.h)
// choose. A test's scripted device if one is installed, else the software
// mixer's device over the installed output, or over none: then it plays nowhere
// and keeps time on its clock, the sound layer's null backend.

#include <memory>
#include <string>

#include "platform/api/dsound.h"
#include "platform/core/backends.h"
#include "platform/sound/audio_output.h"
#include "platform/sound/software_device.h"

namespace {

class NoOutput final : public platform::AudioOutput {
public:
    bool open(int, int, Render, std::string& error) override
    {
        error = "no sound output is installed";
        return false;
    }
    void close() override {}
};

}  // namespace

HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** directSound, IUnknown* outer)
{
    if (!directSound) return DSERR_INVALIDPARAM;
    *directSound = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (device) return DSERR_NODRIVER;  // only the default device is known
    const auto backends = platform::installedBackends();
    if (backends->directSound) return backends->directSound(directSound);
    return platform::createSoftwareDevice(backends->output ? backends->output() : std::make_unique<NoOutput>(),
                                          directSound);
}
