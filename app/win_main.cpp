#include "app/main_window.h"
#include "platform/api/entry.h"
#include "synth/audio_stream.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    if (!createMainWindow(instance)) return 0;
    // Without sound the program runs on silently.
    startAudio(mainWindow, halvesFromCommandLine(commandLine));
    const int status = runMessageLoop();
#ifdef _WIN32
    // Wine's DirectSound now and then crashes in the exit of a process whose
    // buffer still plays; the Linux entry ends the sound itself after this returns.
    endAudio();
#endif
    return status;
}
