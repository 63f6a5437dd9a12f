// first-map COMMAND [ARG ...]: starts the command on the X display of
// $DISPLAY and prints the milliseconds from its start to the moment its first
// top-level window is mapped and painted (its pixels no longer one flat
// colour: the main dialog visible with its contents), then ends it with
// SIGTERM. Exit status 0 when a window appeared, 1 when the
// command ended or 20 s passed without one, 2 on a usage or display error.
// bench/start-time runs it on a virtual display.
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using SteadyClock = std::chrono::steady_clock;

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

// Polls the window's pixels until they are not all one value: the program
// has drawn into it. False when it goes away or 20 s pass.
bool WaitForPaint(xcb_connection_t *conn, xcb_window_t window, SteadyClock::time_point start)
{
    std::unique_ptr<xcb_get_geometry_reply_t, FreeDeleter> geometry(
        xcb_get_geometry_reply(conn, xcb_get_geometry(conn, window), nullptr));
    if (!geometry)
        return false;
    while (SteadyClock::now() - start < std::chrono::seconds(20)) {
        std::unique_ptr<xcb_get_image_reply_t, FreeDeleter> image(
            xcb_get_image_reply(conn,
                                xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                              geometry->width, geometry->height, ~0U),
                                nullptr));
        if (!image)
            return false;
        const uint8_t *data = xcb_get_image_data(image.get());
        const int length = xcb_get_image_data_length(image.get());
        for (int i = 4; i < length; ++i) {
            if (data[i] != data[i % 4])
                return true;
        }
        usleep(1000);
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: first-map COMMAND [ARG ...]\n");
        return 2;
    }
    int screenNumber = 0;
    // A display just started may take a moment to accept connections.
    xcb_connection_t *conn = xcb_connect(nullptr, &screenNumber);
    for (int tries = 0; xcb_connection_has_error(conn) && tries < 100; ++tries) {
        xcb_disconnect(conn);
        usleep(20 * 1000);
        conn = xcb_connect(nullptr, &screenNumber);
    }
    if (xcb_connection_has_error(conn)) {
        std::fprintf(stderr, "first-map: cannot open the display\n");
        return 2;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Subscribed and confirmed before the command starts, so no map is missed.
    std::unique_ptr<xcb_generic_error_t, FreeDeleter> error(xcb_request_check(
        conn, xcb_change_window_attributes_checked(conn, root, XCB_CW_EVENT_MASK, &mask)));
    if (error) {
        std::fprintf(stderr, "first-map: cannot watch the root window\n");
        return 2;
    }

    const SteadyClock::time_point start = SteadyClock::now();
    const pid_t child = fork();
    if (child == 0) {
        // The program's own output is not the measurement.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    if (child < 0) {
        std::perror("fork");
        return 2;
    }

    int status = 1;
    pollfd fd{xcb_get_file_descriptor(conn), POLLIN, 0};
    for (;;) {
        std::unique_ptr<xcb_generic_event_t, FreeDeleter> event(xcb_poll_for_event(conn));
        if (!event) {
            const auto waited = SteadyClock::now() - start;
            if (waited > std::chrono::seconds(20) || waitpid(child, nullptr, WNOHANG) == child) {
                std::fprintf(stderr, "first-map: no window appeared\n");
                break;
            }
            poll(&fd, 1, 50);
            continue;
        }
        if ((event->response_type & 0x7F) != XCB_MAP_NOTIFY)
            continue;
        const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event.get());
        if (map->override_redirect)
            continue; // tool tips and menus are not the dialog
        if (!WaitForPaint(conn, map->window, start)) {
            std::fprintf(stderr, "first-map: the window was not painted\n");
            break;
        }
        const double ms =
            std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
        std::printf("%.1f\n", ms);
        status = 0;
        break;
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    xcb_disconnect(conn);
    return status;
}
