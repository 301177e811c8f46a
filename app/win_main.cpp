#include "app/main_window.h"
#include "platform/api/entry.h"
#include "synth/audio_stream.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    if (!createMainWindow(instance)) return 0;
    // Without sound the program runs on silently.
    startAudio(mainWindow, halvesFromCommandLine(commandLine));
    return runMessageLoop();
}
