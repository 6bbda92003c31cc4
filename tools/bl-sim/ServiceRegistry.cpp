#include "tools/bl-sim/ServiceRegistry.h"

#include <algorithm>

namespace blsim {
namespace {

// A function-local list, so registration from other files' static initialisers is safe.
std::vector<ServiceModule>& List() {
    static std::vector<ServiceModule> list;
    return list;
}

}  // namespace

bool ServiceRegistry::add(ServiceModule module) {
    List().push_back(std::move(module));
    return true;
}

std::vector<ServiceModule> ServiceRegistry::modules() {
    std::vector<ServiceModule> sorted = List();
    std::sort(sorted.begin(), sorted.end(),
              [](const ServiceModule& a, const ServiceModule& b) { return a.name < b.name; });
    return sorted;
}

}  // namespace blsim
