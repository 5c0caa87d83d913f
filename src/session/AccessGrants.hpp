#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/Connection.hpp"
#include "db/Query.hpp"

namespace corvane::session {

// What a user may open is exactly the MENU_OPCOES rows linked to the user by MENU_ITENS rows (grants).
// Every routine binds the user key and the ids; none quotes them into SQL text.

// The user key without surrounding blanks: a blank key is no user.
std::string trimmedUserKey(std::string_view key);

// Grants the options to the user: one MENU_ITENS row each with a new SEQUENCIA_ID, in the given order, all
// or nothing. Returns the new rows' ids.
std::vector<std::int64_t> grantOptions(db::Connection& connection, const std::string& userKey,
                                       const std::vector<std::int64_t>& optionIds);

// Deletes the user's grants (MENU_ITENS ids) and the favourites they leave without a granted dashboard, all
// or nothing. Ids of another user's grants are left alone.
void withdrawGrants(db::Connection& connection, const std::string& userKey,
                    const std::vector<std::int64_t>& grantIds);

// Deletes the user's favourites whose dashboard no option of the menu "Dashboards" granted to the user
// shows.
void removeStaleFavourites(const std::string& userKey, db::Connection& connection);

// Sets the query's macro FILTRO to the condition " AND SEQ_PLA_USUARIO = " with the user key bound, or to
// " AND 1=0" for a blank key.
void filterByUser(db::Query& query, const std::string& userKey);

// The option is granted to the user (at least once).
bool isOptionGranted(db::Connection& connection, const std::string& userKey, std::int64_t optionId);

// Some option granted to the user shows the dashboard. A text that is no dashboard id is granted to nobody.
bool isDashboardGranted(db::Connection& connection, const std::string& userKey, std::string_view dashboardId);

}  // namespace corvane::session
