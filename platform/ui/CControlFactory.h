// Creates controls by class name: the stock controls under their skin element names
// ("Button", "VerticalLayout", ...) and the program's own classes registered at start
// ("CProgressExUI" is found for the element "ProgressEx" as well).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace ui {

class CControlUI;

class CControlFactory {
public:
    using Creator = std::function<CControlUI*()>;

    static CControlFactory* GetInstance();

    void RegistControl(const std::wstring& className, Creator creator);
    // A new control for the element or class name, or nullptr when the name is unknown.
    CControlUI* CreateControl(const std::wstring& name) const;

private:
    CControlFactory();
    mutable std::mutex lock_;
    std::map<std::wstring, Creator> creators_;
};

}  // namespace ui
