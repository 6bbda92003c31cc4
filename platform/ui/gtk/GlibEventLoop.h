// The GLib main loop (the default main context, which GTK's events come from) as the UI loop's
// place to sleep: the toolkit's message loop calls it when its own queue and timers are idle.
#pragma once

#include "platform/ui/MessageLoop.h"

namespace ui::gtk {

class GlibEventLoop : public INativeEventLoop {
public:
    bool DispatchReady() override;
    void Wait(std::optional<std::uint64_t> timeoutMs) override;
    void Wake() override;
};

}  // namespace ui::gtk
