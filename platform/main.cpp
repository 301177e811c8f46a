// The process's entry point: starts Qt and SDL's audio, runs the program's
// WinMain on this (the window) thread and returns its result.

#include <QApplication>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/api/entry.h"
#include "platform/qt/backend.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sound/audio_output.h"
#include "platform/api/user.h"

namespace {

// Qt's own chatter (debug, info, warnings) stays off the terminal; what stops the
// program still says why, in one line of ours.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, qPrintable(message));
}

bool displayAvailable()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::string(platform).rfind("xcb", 0) != 0 &&
        std::string(platform).rfind("wayland", 0) != 0)
        return true;  // offscreen, vnc, ...: needs no display
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(quietQtMessages);
    if (!displayAvailable()) {
        std::fprintf(stderr, "%s: no display; set DISPLAY (or WAYLAND_DISPLAY), or start it under xvfb-run\n",
                     program_invocation_short_name);
        return 1;
    }
    QApplication application(argc, argv);
    platform::installQtBackend();
    platform::startSdlAudio();
    platform::setOutputFactory(platform::makeSdlOutput);

    std::string commandLine;
    for (int i = 1; i < argc; ++i) commandLine += (i > 1 ? " " : "") + std::string(argv[i]);
    const int result = WinMain(&programResources, nullptr, commandLine.data(), SW_SHOW);

    platform::stopSdlAudio();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
