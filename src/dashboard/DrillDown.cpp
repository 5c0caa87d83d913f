#include "dashboard/DrillDown.hpp"

#include <stdexcept>

namespace corvane::dashboard {

// Placeholder body until the detail window lands; the viewer codes against the contract above.
void drillDownFromViewer(framework::Session&, std::int64_t, const std::string&, const std::string&,
                         std::int64_t, const std::string&) {
    throw std::logic_error("drillDownFromViewer not built yet");
}

}  // namespace corvane::dashboard
