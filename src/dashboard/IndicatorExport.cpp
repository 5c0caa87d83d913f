/*
 * Builds spreadsheet files from an indicator's table or from a query, and hands them to the
 * browser as downloads. Both paths write into the session's temporary files. Each download is
 * named by a title, or by a fallback name when the title is empty.
 */
#include "dashboard/IndicatorExport.hpp"

#include <filesystem>

#include "components/ExportExcel.hpp"
#include "framework/Files.hpp"
#include "framework/Session.hpp"
#include "framework/data/XlsxExport.hpp"

namespace corvane::dashboard {

namespace {

// The extension comes from the written file, so a title "Vendas" and a file ending in .xlsx give
// "Vendas.xlsx"; an empty title uses the fallback name.
std::string downloadName(const std::string& title, const std::string& fallbackName,
                         const std::filesystem::path& file) {
    return (title.empty() ? fallbackName : title) + file.extension().string();
}

}  // namespace

void sendTableExport(components::TTableBI& table) {
    framework::XlsxExportOptions options;
    options.groups = true;
    options.summaries = true;
    options.sheetName = table.tituloIndicador();
    auto& session = table.session();
    const auto file = framework::exportGridToXlsx(table, session.files().tempFolder(), options);
    session.sendFile(file, downloadName(table.tituloIndicador(), table.name(), file));
}

void sendQueryExport(framework::TUniDBGrid& grid, framework::DataSource& source, db::Query& query,
                     const std::string& title, const std::string& fallbackName) {
    if (!query.isOpen()) return;
    // The guard's destructor runs on every exit, a throw from the writer or the send included, and
    // undoes the binding steps below in reverse order.
    struct Binding {
        framework::TUniDBGrid& grid;
        framework::DataSource& source;
        ~Binding() {
            grid.setDataSource(nullptr);
            grid.clearColumns();
            source.setDataSet(nullptr);
        }
    } binding{grid, source};
    source.setDataSet(&query);
    grid.clearColumns();
    // Adds one grid column per field definition of the query, with the field's name given for both
    // arguments.
    for (const auto& field : query.fieldDefs()) grid.addColumn(field.name, field.name);
    grid.setDataSource(&source);
    auto& session = grid.session();
    // The file goes to a fresh temporary path whose extension is replaced by .xls before the
    // writer opens it.
    components::TDataSetToExcel writer(session.files().newTempFile().replace_extension(".xls"));
    writer.setGrid(&grid);
    const auto file = writer.writeFile();
    session.sendFile(file, downloadName(title, fallbackName, file));
}

}  // namespace corvane::dashboard
