#include "app/main_window.h"
#include "platform/api/entry.h"
#include "synth/audio_stream.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    if (!createMainWindow(instance)) return 0;
    startAudio(mainWindow);  // without sound the program runs on silently
    return runMessageLoop();
}
