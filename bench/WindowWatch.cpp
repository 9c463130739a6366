#include "WindowWatch.h"

#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>

namespace bench {
namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace

WindowWatch::WindowWatch(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        throw std::runtime_error("cannot open the X display " + display);
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;

    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
    if (!damage || !damage->present) {
        xcb_disconnect(connection_);
        throw std::runtime_error("the X server has no DAMAGE extension");
    }
    damageEvent_ = damage->first_event;
    Reply<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(
        connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));

    const std::string name = "_NET_WM_PID";
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    pidAtom_ = atom ? atom->atom : 0;

    // Without a window manager, top-level windows are the root's children:
    // their creation and mapping reach whoever watches the root's structure.
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
}

WindowWatch::~WindowWatch() {
    xcb_disconnect(connection_);
}

std::optional<std::uint32_t> WindowWatch::windowPid(std::uint32_t window) {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1),
        nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

WindowWatch::Shown WindowWatch::waitForWindowOf(pid_t pid, Clock::time_point deadline) {
    Shown shown;
    std::optional<std::uint32_t> target;
    // Window ids come back once their client has gone: only windows made
    // during this wait count.
    std::set<std::uint32_t> createdWindows;
    std::set<std::uint32_t> drawnBeforeKnown;
    const int fd = xcb_get_file_descriptor(connection_);
    while (!shown.drawn) {
        xcb_generic_event_t* raw = xcb_poll_for_event(connection_);
        if (!raw) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || xcb_connection_has_error(connection_))
                break;
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left.count()));
            continue;
        }
        const auto now = Clock::now();
        std::unique_ptr<xcb_generic_event_t, FreeDeleter> event(raw);
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(raw);
            if (created->parent == root_) {
                createdWindows.insert(created->window);
                // Set before the window can be mapped, so the first drawing
                // in it is never missed.
                xcb_damage_create(connection_, xcb_generate_id(connection_), created->window,
                                  XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(connection_);
            }
        } else if (type == XCB_DESTROY_NOTIFY) {
            const auto* destroyed = reinterpret_cast<xcb_destroy_notify_event_t*>(raw);
            createdWindows.erase(destroyed->window);
            drawnBeforeKnown.erase(destroyed->window);
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(raw);
            if (!target && createdWindows.count(mapped->window) &&
                windowPid(mapped->window) == static_cast<std::uint32_t>(pid)) {
                target = mapped->window;
                shown.mapped = now;
                if (drawnBeforeKnown.count(mapped->window))
                    shown.drawn = now;
            }
        } else if (type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
            const auto* damaged = reinterpret_cast<xcb_damage_notify_event_t*>(raw);
            if (target && damaged->drawable == *target)
                shown.drawn = now;
            else if (!target && createdWindows.count(damaged->drawable))
                drawnBeforeKnown.insert(damaged->drawable);
        }
    }
    return shown;
}

} // namespace bench
