#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db/Connection.hpp"

namespace corvane::transfer {

// An import that changed nothing, with the message for the user.
class ImportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct ImportOptions {
    std::string userKey;  // the importing user: the key of the IMPORTADASH rows
    std::string newName;  // "Troca nome da dashboard?": the name of an inserted dashboard when not empty
    // Write-over also inserts, with the file's ids, the rows it does not find (loading the demo dashboards).
    bool createMissing = false;
    // Called inside the import's transaction when the dashboard was inserted, with its name and new id.
    std::function<void(const std::string& description, std::int64_t dashboardId)> createMenuOption;
};

// The largest id the user's latest import gave the object with the exported id in the table; nothing when
// the import inserted no such object.
std::optional<std::int64_t> mappedId(db::Connection& connection, const std::string& userKey,
                                     std::string_view table, std::int64_t exportedId);

// Writes one export file's content into the database in one transaction: objects whose IDEXPORTA is 0 as new
// rows with every reference translated, the others over the rows with those ids. The file is checked whole
// before anything is written; any failure throws ImportError and leaves the database as it was. Imports of
// the same user run one after the other.
void importDashboard(db::Connection& connection, std::string_view text, const ImportOptions& options);

// The same for an uploaded file, refused unread when it is larger than maxBytes.
void importDashboardFile(db::Connection& connection, const std::filesystem::path& file,
                         std::uint64_t maxBytes, const ImportOptions& options);

}  // namespace corvane::transfer
