// Hand-over between launches of the program: the instance that shows the window answers for its
// window class, and a second launch asks it to bring its window to the front instead of opening
// another one.
#pragma once

#include <functional>
#include <string>

namespace platform {

class IInstanceHandover {
public:
    virtual ~IInstanceHandover() = default;
    // Starts answering requests for `className`; `raise` runs, on a thread of the hand-over, for
    // each request. False when another instance already answers for that name or no channel can
    // be opened.
    virtual bool Listen(const std::string& className, std::function<void()> raise) = 0;
    // True when an instance answers for `className` and took the request to show its window.
    virtual bool AskToRaise(const std::string& className) = 0;
};

}  // namespace platform
