// ulvo-sound-probe: the child the program starts to learn whether SDL's audio
// can start here (sound_probe.h). Links SDL2 alone, so that it starts in a
// few milliseconds where the whole program took most of a probe's time.
// Started by hand, without the variable the program sets, it does nothing.

#include "platform/sdl/sound_probe.h"

int main()
{
    platform::runSoundProbeIfAsked();
    return 2;
}
