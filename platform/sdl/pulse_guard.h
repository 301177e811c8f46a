#pragma once
// SDL 2.26's PulseAudio driver, kept from aborting the process when the server
// goes away while SDL's audio starts. Any thread; see pulse_guard.cpp.

namespace platform {

// Looks up libpulse's own pa_operation_unref ahead of SDL's first use of it,
// so that SDL's threads find it resolved. The guard itself holds from the
// process's start whether or not this is called (the program and the probe
// call it as they quiet SDL).
void guardSdlPulse();

}  // namespace platform
