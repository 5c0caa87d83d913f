#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::dashboard {

// One band of the shared-dashboard report: the dashboard's title, its active-filter text and the picture of
// the page (JPEG or PNG bytes).
struct ReportSnapshot {
    std::string title;
    std::string filterText;
    std::string picture;
};

// Writes the report as a PDF: A4 landscape, a header with "CorvaneBI" and the printing date and time, then
// one page per snapshot with its title, filter text and picture scaled into its box. JPEG pictures keep
// their compressed data in the file. Throws std::runtime_error when a picture cannot be read or the file
// cannot be written (a half-written file is removed).
void renderShareReport(const std::vector<ReportSnapshot>& snapshots, const std::filesystem::path& pdf,
                       std::time_t printedAt);

}  // namespace corvane::dashboard
