/* Start-up timing helper for the benchmarks (built by the bench scripts, not by CMake).

   window_wait TITLE SETTLE_MS PROGRAM [ARGS...]

   Starts PROGRAM and polls the X server (DISPLAY) every half millisecond until a viewable window titled TITLE
   belongs to the screen; then waits SETTLE_MS, reads the program's resident memory and ends it. Prints one line:
   "<ms until the window> <resident KB after the settle> <peak resident KB> <CPU ms of the program>", or "timeout"
   after 60 s. The CPU time (user and system, up to its end) is less disturbed by other load than the wall time. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static int title_is(Display* dpy, Window w, const char* title)
{
    char* name = NULL;
    int same = 0;
    if (XFetchName(dpy, w, &name) && name) {
        same = strcmp(name, title) == 0;
        XFree(name);
    }
    return same;
}

/* Depth-first search below w for a viewable window with the title (a window manager puts clients in frames). */
static int find_viewable(Display* dpy, Window w, const char* title, int depth)
{
    Window root, parent, *children = NULL;
    unsigned int count = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count))
        return 0;
    int found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, children[i], &a) || a.map_state != IsViewable)
            continue;
        if (title_is(dpy, children[i], title))
            found = 1;
        else if (depth < 3)
            found = find_viewable(dpy, children[i], title, depth + 1);
    }
    if (children)
        XFree(children);
    return found;
}

static long status_kb(pid_t pid, const char* key)
{
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* f = fopen(path, "r");
    long kb = -1;
    if (!f)
        return -1;
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, key, strlen(key)) == 0) {
            kb = strtol(line + strlen(key), NULL, 10);
            break;
        }
    }
    fclose(f);
    return kb;
}

static int ignore_errors(Display* dpy, XErrorEvent* e)
{
    (void)dpy;
    (void)e;
    return 0; /* windows come and go while we look */
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: window_wait TITLE SETTLE_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    const char* title = argv[1];
    const int settle = atoi(argv[2]);
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "no X display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);

    const double start = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[3], argv + 3);
        _exit(127);
    }
    double shown = -1;
    while (now_ms() - start < 60000) {
        if (find_viewable(dpy, DefaultRootWindow(dpy), title, 0)) {
            shown = now_ms() - start;
            break;
        }
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            fprintf(stderr, "the program ended before its window appeared\n");
            return 1;
        }
        usleep(500);
    }
    if (shown < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, NULL, 0);
        printf("timeout\n");
        return 1;
    }
    usleep(settle * 1000);
    const long rss = status_kb(pid, "VmRSS:");
    const long peak = status_kb(pid, "VmHWM:");
    kill(pid, SIGKILL);
    struct rusage usage;
    wait4(pid, NULL, 0, &usage);
    const double cpu = usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 +
                       usage.ru_stime.tv_sec * 1000.0 + usage.ru_stime.tv_usec / 1000.0;
    printf("%.2f %ld %ld %.1f\n", shown, rss, peak, cpu);
    XCloseDisplay(dpy);
    return 0;
}
