#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/Connection.hpp"

// What the dashboard screens write: deleting a dashboard with everything that points at it, the canvas's
// placements, and the dashboard filters discovered from the placed indicators' stored queries. Every routine
// binds its values and runs in one transaction on the connection it is given, so a failure leaves the rows
// as they were.
namespace corvane::designer {

// One component of the canvas as it is stored (a DASHINDICADOR row).
struct PlacementRow {
    std::int64_t indicatorId = 0;  // the dashboard filter's id for a realtime filter card
    int filterCard = 0;            // IND_FILTRO
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// An id the session or a row holds as text; 0 for an empty text or one that is no number.
std::int64_t idFromText(const std::string& text);

// The dashboard is shown by an option of the user's own menu: the user may not delete it.
bool dashboardInUserMenu(db::Connection& connection, std::int64_t dashboardId, const std::string& userKey);

// Deletes the dashboard, its filters, placements, saved user filters, shares, favourites, its menu options
// and every user's grant of them.
void deleteDashboard(db::Connection& connection, std::int64_t dashboardId);

// Replaces the dashboard's placements with these, in order.
void saveLayout(db::Connection& connection, std::int64_t dashboardId, const std::vector<PlacementRow>& rows);

// Deletes every placement of the dashboard.
void clearLayout(db::Connection& connection, std::int64_t dashboardId);

// Adds a filter row for every macro and bind parameter of the stored queries of the dashboard's placed
// indicators and of their drill-down targets that has none yet, numbered after the existing ones. Returns
// how many it added.
int loadFilters(db::Connection& connection, std::int64_t dashboardId);

// Moves the filter just before the one at position `target` (from 0) of the dashboard's filters in
// ID_ORDENACAO order (the row count or more: last) and numbers them 10, 20, 30, ...
void moveFilter(db::Connection& connection, std::int64_t dashboardId, std::int64_t filterId, int target);

}  // namespace corvane::designer
