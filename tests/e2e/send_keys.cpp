// A tiny X client for the smoke test: waits until a viewable top-level window with
// the given title exists, gives it the keyboard focus and sends it keys, each a press
// and a release, 150 ms apart (Escape when none are named). Exit status 0 when the
// keys were sent, 1 when no such window appeared within the wait, 2 when the display
// cannot be opened or a key name is unknown.
//
//   e2e_send_keys TITLE [SECONDS [KEY...]]     KEY: an X key name (Escape, Tab, space)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Depth-first search below `parent` for a viewable window named `title`.
Window FindViewable(Display* display, Window parent, const char* title) {
    Window root = 0;
    Window parentOut = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, parent, &root, &parentOut, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
            if (std::strcmp(name, title) == 0 &&
                XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.map_state == IsViewable) {
                found = children[i];
            }
            XFree(name);
        }
        if (found == 0) found = FindViewable(display, children[i], title);
    }
    if (children != nullptr) XFree(children);
    return found;
}

void SendKey(Display* display, Window window, int type, unsigned keycode) {
    XKeyEvent key{};
    key.type = type;
    key.display = display;
    key.window = window;
    key.root = DefaultRootWindow(display);
    key.subwindow = 0;
    key.time = CurrentTime;
    key.x = key.y = key.x_root = key.y_root = 1;
    key.same_screen = True;
    key.keycode = keycode;
    key.state = 0;
    XEvent event{};
    event.xkey = key;
    XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TITLE [SECONDS [KEY...]]\n", argv[0]);
        return 2;
    }
    const char* title = argv[1];
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 2;
    }
    std::vector<unsigned> keycodes;
    for (int i = 3; i < argc; ++i) {
        const KeySym symbol = XStringToKeysym(argv[i]);
        const unsigned code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
        if (code == 0) {
            std::fprintf(stderr, "unknown key \"%s\"\n", argv[i]);
            XCloseDisplay(display);
            return 2;
        }
        keycodes.push_back(code);
    }
    if (keycodes.empty()) keycodes.push_back(XKeysymToKeycode(display, XK_Escape));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    Window window = 0;
    while ((window = FindViewable(display, DefaultRootWindow(display), title)) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "no viewable window \"%s\"\n", title);
            XCloseDisplay(display);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("window \"%s\" is shown\n", title);
    // Without a window manager nobody else gives the focus; the program then
    // activates the window on the focus-in event.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (const unsigned keycode : keycodes) {
        SendKey(display, window, KeyPress, keycode);
        SendKey(display, window, KeyRelease, keycode);
        XSync(display, False);
        // Lets the program act on the key (a button's action) before the next one.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    XCloseDisplay(display);
    return 0;
}
