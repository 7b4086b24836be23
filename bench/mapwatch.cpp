// Starts a program and reports when the X server mapped its first top-level
// window, then its memory a moment later.
//
//   mapwatch [--settle MS] [--timeout S] -- PROGRAM [ARGS...]
//
// Prints one line "fork=NS map=NS hwm=KB anon=KB pss=KB" and ends the
// program: the CLOCK_MONOTONIC times of the fork and of the first map (the
// clock the program's own start-up marks use), peak resident memory (VmHWM),
// and, while the window is shown, anonymous memory and proportional set size
// (smaps_rollup). The map is seen through SubstructureNotify on the root
// window, selected before the program starts, so the time is the server's
// own view of the map.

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

long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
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
Outcome waitForFirstMap(xcb_connection_t *connection, pid_t pid, long long deadlineNs)
{
    pollfd watched{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (nowNs() < deadlineNs) {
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

// The kB figure of the line starting with `key` in a /proc file, -1 if none.
long procFigureKb(pid_t pid, const char *file, const std::string &key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + key.size());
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

    const long long forkNs = nowNs();
    const pid_t pid = start(options.command);
    const Outcome outcome = waitForFirstMap(connection, pid, forkNs + options.timeoutS * 1000000000LL);
    const long long mapNs = nowNs();
    if (outcome == Outcome::Exited)
        fail(std::string(options.command[0]) + " ended before showing a window");
    if (outcome == Outcome::TimedOut) {
        end(pid);
        fail(std::string(options.command[0]) + " showed no window in time");
    }

    sleepMs(options.settleMs);
    const long peakKb = procFigureKb(pid, "status", "VmHWM:");
    const long anonymousKb = procFigureKb(pid, "smaps_rollup", "Anonymous:");
    const long pssKb = procFigureKb(pid, "smaps_rollup", "Pss:");
    end(pid);
    xcb_disconnect(connection);
    if (peakKb < 0 || anonymousKb < 0 || pssKb < 0)
        fail("cannot read the memory figures of the program");
    std::printf("fork=%lld map=%lld hwm=%ld anon=%ld pss=%ld\n", forkNs, mapNs, peakKb, anonymousKb, pssKb);
    return 0;
}
