// Starts a program and reports how long it took until the X server mapped its
// first top-level window, then its peak resident memory a moment later.
//
//   mapwatch [--settle MS] [--timeout S] -- PROGRAM [ARGS...]
//
// Prints "<milliseconds to first map> <VmHWM in kB>" and ends the program.
// The map is seen through SubstructureNotify on the root window, selected
// before the program starts, so the time is the server's own view of the map.

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct Options
{
    int settleMs = 500;
    int timeoutS = 30;
    char **command = nullptr;
};

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "mapwatch: %s\n", message.c_str());
    std::exit(1);
}

Options parseOptions(int argc, char **argv)
{
    Options options;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (i + 1 >= argc)
            fail("missing value for " + std::string(argv[i]));
        if (std::strcmp(argv[i], "--settle") == 0)
            options.settleMs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--timeout") == 0)
            options.timeoutS = std::atoi(argv[++i]);
        else
            fail("unknown option " + std::string(argv[i]));
    }
    if (i + 1 >= argc)
        fail("usage: mapwatch [--settle MS] [--timeout S] -- PROGRAM [ARGS...]");
    options.command = argv + i + 1;
    return options;
}

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

xcb_connection_t *watchRootMaps()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        fail("cannot connect to the X server named by DISPLAY");
    // The program must not inherit this connection.
    fcntl(xcb_get_file_descriptor(connection), F_SETFD, FD_CLOEXEC);

    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Checked, so the server has applied the mask before the program starts.
    xcb_void_cookie_t cookie = xcb_change_window_attributes_checked(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    if (std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error{xcb_request_check(connection, cookie), &std::free})
        fail("cannot watch the root window");
    return connection;
}

pid_t start(char **command)
{
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork failed");
    if (pid == 0) {
        execvp(command[0], command);
        std::perror(command[0]);
        _exit(127);
    }
    return pid;
}

bool isTopLevelMap(const xcb_generic_event_t *event)
{
    if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
        return false;
    // Menus and tooltips bypass the window manager; they are not the window.
    return !reinterpret_cast<const xcb_map_notify_event_t *>(event)->override_redirect;
}

bool hasExited(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

enum class Outcome { Mapped, Exited, TimedOut };

// Waits for the first top-level MapNotify, the program's end or the deadline.
Outcome waitForFirstMap(xcb_connection_t *connection, pid_t pid, double deadlineMs)
{
    pollfd watched{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (nowMs() < deadlineMs) {
        while (std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event{xcb_poll_for_event(connection), &std::free}) {
            if (isTopLevelMap(event.get()))
                return Outcome::Mapped;
        }
        if (hasExited(pid))
            return Outcome::Exited;
        if (xcb_connection_has_error(connection))
            fail("lost the X server");
        // The timeout only bounds how late an early exit is noticed; a map
        // event wakes this at once.
        poll(&watched, 1, 100);
    }
    return Outcome::TimedOut;
}

long peakResidentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

void sleepMs(int ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void end(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int waited = 0; waited < 2000; waited += 10) {
        if (hasExited(pid))
            return;
        sleepMs(10);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parseOptions(argc, argv);
    xcb_connection_t *connection = watchRootMaps();

    const double startMs = nowMs();
    const pid_t pid = start(options.command);
    const Outcome outcome = waitForFirstMap(connection, pid, startMs + options.timeoutS * 1e3);
    const double mappedMs = nowMs();
    if (outcome == Outcome::Exited)
        fail(std::string(options.command[0]) + " ended before showing a window");
    if (outcome == Outcome::TimedOut) {
        end(pid);
        fail(std::string(options.command[0]) + " showed no window in time");
    }

    sleepMs(options.settleMs);
    const long peakKb = peakResidentKb(pid);
    end(pid);
    xcb_disconnect(connection);
    if (peakKb < 0)
        fail("cannot read VmHWM of the program");
    std::printf("%.2f %ld\n", mappedMs - startMs, peakKb);
    return 0;
}
