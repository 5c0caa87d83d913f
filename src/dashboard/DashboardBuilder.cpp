#include "dashboard/DashboardBuilder.hpp"

#include <stdexcept>

namespace corvane::dashboard {

// Placeholder bodies until the builder lands; the contract above is what the screens code against.

const std::string& IndicatorRow::text(const std::string& column) const {
    static const std::string empty;
    auto found = columns.find(column);
    return found == columns.end() ? empty : found->second;
}

void buildDashboard(framework::Widget&, std::int64_t, PageBuild&) {
    throw std::logic_error("buildDashboard not built yet");
}

framework::Widget* createIndicatorComponent(framework::Widget&, const IndicatorRow&, PageDataSource&,
                                            const std::string&, const PageBuild&) {
    throw std::logic_error("createIndicatorComponent not built yet");
}

}  // namespace corvane::dashboard
