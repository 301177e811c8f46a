// Looks at the program's window from another process, as the tests under Wine
// need: finds the top-level dialog whose title starts with the given text and
// prints its client size, every control (number, class, text, check state,
// client rectangle), one a line, and the control that has the keyboard focus. With --close-variants it first sends the
// window the close requests a program must not take as a close (WM_CLOSE, and
// WM_SYSCOMMAND with SC_CLOSE and low bits set) and says whether it is still
// there after each; sent, not posted, so each has been handled when it returns.
//
// usage: dialog_probe [--close-variants] TITLE_PREFIX
//   Exit 0 when the window was found (and, with --close-variants, outlived them).

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Search {
    const char* prefix;
    HWND found;
};

BOOL CALLBACK matchTitle(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<Search*>(context);
    char title[256];
    GetWindowTextA(window, title, sizeof title);
    if (IsWindowVisible(window) && std::strncmp(title, search->prefix, std::strlen(search->prefix)) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK printControl(HWND control, LPARAM context)
{
    const HWND dialog = reinterpret_cast<HWND>(context);
    char className[64], text[64];
    GetClassNameA(control, className, sizeof className);
    // Sent, not GetWindowTextA: that reads no control of another process.
    SendMessageA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    // A picture's text is its bitmap's resource number, not characters.
    const LONG style = GetWindowLongA(control, GWL_STYLE);
    if (std::strcmp(className, "Static") == 0 && (style & SS_TYPEMASK) == SS_BITMAP) text[0] = '\0';
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    const bool checkBox = (style & BS_TYPEMASK) == BS_AUTOCHECKBOX &&
                          std::strcmp(className, "Button") == 0;
    const int check = checkBox ? static_cast<int>(SendMessageA(control, BM_GETCHECK, 0, 0)) : -1;
    std::printf("control %d %s \"%s\" check %d at %ld %ld size %ld %ld\n", static_cast<short>(GetDlgCtrlID(control)),
                className, text, check, r.left, r.top, r.right - r.left, r.bottom - r.top);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool closeVariants = argc == 3 && std::strcmp(argv[1], "--close-variants") == 0;
    if (argc != 2 && !closeVariants) {
        std::fprintf(stderr, "usage: dialog_probe [--close-variants] TITLE_PREFIX\n");
        return 2;
    }
    Search search{argv[argc - 1], nullptr};
    EnumWindows(matchTitle, reinterpret_cast<LPARAM>(&search));
    if (!search.found) {
        std::printf("no window whose title starts with \"%s\"\n", search.prefix);
        return 1;
    }
    const HWND window = search.found;
    char title[256];
    GetWindowTextA(window, title, sizeof title);
    RECT client;
    GetClientRect(window, &client);
    std::printf("window \"%s\" client %ld %ld\n", title, client.right, client.bottom);
    EnumChildWindows(window, printControl, reinterpret_cast<LPARAM>(window));
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread);
    if (thread.hwndFocus) std::printf("focus %d\n", static_cast<short>(GetDlgCtrlID(thread.hwndFocus)));
    else std::printf("focus none\n");

    if (closeVariants) {
        struct Variant {
            const char* name;
            UINT message;
            WPARAM wParam;
        };
        const Variant variants[] = {{"WM_CLOSE", WM_CLOSE, 0},
                                    {"SC_CLOSE|1", WM_SYSCOMMAND, SC_CLOSE | 1},
                                    {"SC_CLOSE|0xF", WM_SYSCOMMAND, SC_CLOSE | 0xF}};
        for (const Variant& v : variants) {
            SendMessageA(window, v.message, v.wParam, 0);
            const bool alive = IsWindow(window);
            std::printf("after %s the window %s\n", v.name, alive ? "stays" : "is gone");
            if (!alive) return 1;
        }
    }
    return 0;
}
