#include "platform/ui/gtk/GlibEventLoop.h"

#include <glib.h>

#include <algorithm>
#include <limits>

namespace ui::gtk {

bool GlibEventLoop::DispatchReady() {
    return g_main_context_iteration(nullptr, FALSE) != FALSE;
}

void GlibEventLoop::Wait(std::optional<std::uint64_t> timeoutMs) {
    if (timeoutMs && *timeoutMs == 0) {
        g_main_context_iteration(nullptr, FALSE);
        return;
    }
    // The next toolkit timer: a one-shot source ends the poll at its deadline.
    GSource* deadline = nullptr;
    if (timeoutMs) {
        const auto ms = static_cast<guint>(
            std::min<std::uint64_t>(*timeoutMs, std::numeric_limits<guint>::max()));
        deadline = g_timeout_source_new(ms);
        g_source_set_callback(
            deadline, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(deadline, nullptr);
    }
    // Returns after one dispatch or a g_main_context_wakeup(), also one made before the poll.
    g_main_context_iteration(nullptr, TRUE);
    if (deadline != nullptr) {
        g_source_destroy(deadline);
        g_source_unref(deadline);
    }
}

void GlibEventLoop::Wake() {
    g_main_context_wakeup(nullptr);
}

}  // namespace ui::gtk
