/* StandInHost: a screensaver host's window for end-to-end tests of hack mode.
 *
 * Makes one mapped top-level window (override-redirect, as hosts make theirs) of the
 * given size at the given place, prints its id as 0x... on stdout, then takes commands
 * on stdin, one a line: "resize W H", "destroy", "quit". Each command answers "ok".
 * With DEPTH the window has a TrueColor visual of that depth (32: the ARGB window a
 * fresh xscreensaver gives its hacks); without it, the parent's.
 *
 * usage: StandInHost X Y WIDTH HEIGHT [DEPTH]
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        fprintf(stderr, "usage: StandInHost X Y WIDTH HEIGHT [DEPTH]\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "StandInHost: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes;
    memset(&attributes, 0, sizeof attributes);
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    unsigned long mask = CWOverrideRedirect | CWBackPixel;
    int depth = CopyFromParent;
    Visual* visual = CopyFromParent;
    if (argc == 6) {
        XVisualInfo info;
        if (!XMatchVisualInfo(display, screen, atoi(argv[5]), TrueColor, &info)) {
            fprintf(stderr, "StandInHost: no TrueColor visual of depth %s\n", argv[5]);
            return 1;
        }
        depth = info.depth;
        visual = info.visual;
        /* A visual other than the parent's needs its own colormap and border. */
        attributes.colormap =
            XCreateColormap(display, RootWindow(display, screen), visual, AllocNone);
        attributes.border_pixel = 0;
        attributes.background_pixel = 0;
        mask |= CWColormap | CWBorderPixel;
    }
    Window window =
        XCreateWindow(display, RootWindow(display, screen), atoi(argv[1]), atoi(argv[2]),
                      (unsigned)atoi(argv[3]), (unsigned)atoi(argv[4]), 0, depth, InputOutput,
                      visual, mask, &attributes);
    XMapWindow(display, window);
    XSync(display, False);
    printf("0x%lx\n", (unsigned long)window);
    fflush(stdout);

    char line[128];
    while (fgets(line, sizeof line, stdin) != NULL) {
        unsigned w = 0, h = 0;
        if (sscanf(line, "resize %u %u", &w, &h) == 2) {
            XResizeWindow(display, window, w, h);
        } else if (strncmp(line, "destroy", 7) == 0) {
            XDestroyWindow(display, window);
        } else if (strncmp(line, "quit", 4) == 0) {
            break;
        }
        XSync(display, False);
        printf("ok\n");
        fflush(stdout);
    }
    XCloseDisplay(display);
    return 0;
}
