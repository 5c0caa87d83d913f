#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/RecordActions.hpp"
#include "framework/Widget.hpp"
#include "framework/widgets/Common.hpp"

namespace corvane::dashboard {

// The user's saved filters for one dashboard, as a viewer lists them in "Filtro salvo:". Every viewer holds
// its own list (its query is a part of the viewer), so two viewers open in one session never read each
// other's list.
class SavedFilterList {
  public:
    SavedFilterList(framework::Widget& owner, std::string userKey, std::int64_t dashboardId);

    // Reads the list afresh, oldest first. Throws the database's error.
    void open();
    // One entry per saved filter (ID, DESCRICAO), in list order; none before open.
    std::vector<framework::ListItem> entries();
    // The id of the user's default saved filter for the dashboard, or empty.
    std::string defaultId();
    bool isDefault(const std::string& id);
    // Deletes the saved filter with its items, both or neither. A failure is not reported: the list read
    // afterwards shows what is stored.
    void remove(const std::string& id);

  private:
    db::Connection& connection_;
    framework::TUniQuery& query_;
};

}  // namespace corvane::dashboard
