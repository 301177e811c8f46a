// Destroys an X window from another client, as a careless tool or a crashed
// parent might; the window's owner only hears of it from the server.
//
// usage: x_destroy_window WINDOW_ID

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: x_destroy_window WINDOW_ID\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_destroy_window: cannot open the display\n");
        return 1;
    }
    XDestroyWindow(display, std::strtoul(argv[1], nullptr, 0));
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
