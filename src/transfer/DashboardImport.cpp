/*
 * Turns an export file's text into database rows. parseExportText joins the lines and parses them
 * as JSON. checkedRoot then checks every object, column and reference against the TableShape
 * tables before anything is written. Importer::run writes the dashboard and each array in one
 * transaction, in kArrays order. Objects whose IDEXPORTA is 0 are inserted under new sequence ids,
 * and each insert records the old-to-new id pair both in IMPORTADASH and in mapped_, so later
 * references can be translated. Other objects are written over the row with that id. Last, the
 * drill-down targets of the inserted indicators are redirected to their new copies.
 */
#include "transfer/DashboardImport.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "framework/Json.hpp"
#include "server/DataRoutines.hpp"

namespace corvane::transfer {

namespace {

using framework::Json;

// Applied only by fileValue, when a column's text becomes a database value.
enum class Rule {
    Plain,          // the file's text; empty is null
    ZeroWhenEmpty,  // flags the designers read as 0 or 1
    DecimalComma,   // numbers written with a decimal comma
};

// Describes one column of an object. A column with ref gets its value translated on insert and
// checked against the file's ids. A column with id set must hold a whole number or be empty.
struct ColumnShape {
    const char* name;
    Rule rule = Rule::Plain;
    const char* ref = nullptr;            // translated to this table's new id when inserting
    const char* filterCardRef = nullptr;  // placements of a realtime filter card point at a dashboard filter
    bool id = false;                      // must be a whole number when not empty
};

ColumnShape plain(const char* name) {
    return {name};
}
ColumnShape zero(const char* name) {
    return {name, Rule::ZeroWhenEmpty};
}
ColumnShape decimal(const char* name) {
    return {name, Rule::DecimalComma};
}
// References are also marked as ids, so their text must be a whole number or empty.
ColumnShape ref(const char* name, const char* table, const char* filterCardTable = nullptr) {
    return {name, Rule::Plain, table, filterCardTable, true};
}
ColumnShape idColumn(const char* name) {
    return {name, Rule::Plain, nullptr, nullptr, true};
}

// Says whether insert records the IMPORTADASH mapping before the row's INSERT, after it, or not at
// all. An object of a None table gets no mapping, so no inserted object can refer to it.
enum class Bookkeeping { None, BeforeInsert, AfterInsert };

// One kind of object of the file: its table (also its array's name and its IMPORTADASH name), the columns
// both modes write besides ID and IDEXPORTA, and the IMPORTADASH columns that keep its parents' exported ids.
struct TableShape {
    // Also the name of the file's array and the NOME_TABELA value of its mappings.
    const char* table;
    std::vector<ColumnShape> columns;
    std::vector<std::pair<const char*, const char*>> parents;  // IMPORTADASH column, member of the object
    Bookkeeping bookkeeping = Bookkeeping::BeforeInsert;
    // Used only in the error label of a failed write-over, for example "DASHFILTROS UPDATES Erro:
    // '...'".
    const char* updateVerb = "UPDATE";
    // Checked only when createMissing is set, and written only when a write-over finds no row to
    // update.
    std::vector<const char*> restoreColumns = {};  // also inserted by createMissing
};

const TableShape kCategories{"CADCATEGORIA", {plain("DESCRICAO")}, {}, Bookkeeping::AfterInsert};
// The file's root object rather than an array, so it is written separately between the categories
// and the other arrays.
const TableShape kDashboard{"CADDASHBOARD",
                            {plain("DESCRICAO"), plain("TIMER"), ref("ID_CATEGORIA", "CADCATEGORIA")},
                            {{"ID_CATEGORIA_ORI", "ID_CATEGORIA"}}};
const TableShape kQueries{
    "CADCONSULTA",
    {plain("DESCRICAO"), plain("QUERY"), ref("ID_CATEGORIA", "CADCATEGORIA"), plain("FILTRO")},
    {{"ID_CATEGORIA_ORI", "ID_CATEGORIA"}}};
const TableShape kFields{
    "CONSULTACAMPO",
    {ref("ID_CONSULTA", "CADCONSULTA"), plain("CAMPO"), plain("DESC_CAMPO"), plain("TIPO_CAMPO")},
    {{"ID_CONSULTA_ORI", "ID_CONSULTA"}},
    Bookkeeping::BeforeInsert,
    "UPDATE",
    {"ID_ORDENACAO"}};
// ID_IND_DRILLDOWN is an idColumn, not a ref. It is inserted with the file's value, is not checked
// against the file's ids, and is translated afterwards by kDrillDownSql.
const TableShape kIndicators{
    "CADINDICADOR",
    {plain("DESCRICAO"), plain("TP_INDICADOR"), ref("ID_CONSULTA", "CADCONSULTA"),
     ref("ID_CATEGORIA", "CADCATEGORIA"), plain("CORTOPO_CARD"), plain("IMG_CARD"), plain("GRAF_LEGEND"),
     zero("DRILLDOWN"), idColumn("ID_IND_DRILLDOWN"), zero("LABEL_PERCENT"), zero("ANIMA_PROGRESS"),
     plain("COR_PROGRESS"), plain("AGRUP_CAMPO_TABELA"), plain("AGRUP_TABELA"), plain("TABELA_TOTAL_GRUPO"),
     plain("TABELA_TOTAL_GERAL"), plain("PAGINA_GRID")},
    {{"ID_CONSULTA_ORI", "ID_CONSULTA"}, {"ID_CATEGORIA_ORI", "ID_CATEGORIA"}}};
const TableShape kItems{
    "CADINDICADOR_ITENS",
    {ref("ID_INDICADOR", "CADINDICADOR"), plain("CAMPO"), plain("SERIE"), plain("AGRUPADOR"),
     plain("TXT_CARD"), plain("TP_GRAFICO"), plain("COR_SERIE"), plain("ATIVA_TOTALIZADOR"),
     plain("TIPO_TOTALIZADOR"), plain("ATIVA_FILTRO_TABELA"), plain("CHART_SERIE_OPOSTA"),
     plain("TXT_PROGRESS"), plain("ID_ORDENACAO"), zero("ATIVA_MEMO")},
    {{"ID_INDICADOR_ORI", "ID_INDICADOR"}}};
// No IMPORTADASH bookkeeping and no parents.
const TableShape kItemParams{
    "IND_ITENS_PARAM",
    {ref("ID_IND_ITENS", "CADINDICADOR_ITENS"), plain("TIPO"), plain("NEGRITO"), plain("COR_FAIXA"),
     plain("IMG_FAIXA"), decimal("VALOR_INI"), decimal("VALOR_FIM"), plain("TXT_IGUAL")},
    {},
    Bookkeeping::None};
const TableShape kFilters{
    "DASHFILTROS",
    {plain("MACRO"), ref("ID_CONSULTA", "CADCONSULTA"), ref("ID_DASHBOARD", "CADDASHBOARD"), plain("CODIGO"),
     plain("MULTISELECAO"), plain("TIPO_FILTRO"), plain("DESC_MACRO"), plain("TP_MACRO_PARAM"),
     plain("VISIVEL"), plain("VLR_PADRAO_DATA"), plain("VALOR_PADRAO"), plain("ID_ORDENACAO"),
     plain("REALTIME"), plain("TIPO_REALTIME")},
    {{"ID_DASHBOARD_ORI", "ID_DASHBOARD"}},
    Bookkeeping::BeforeInsert,
    "UPDATES"};
// ID_INDICADOR names a DASHFILTROS id instead of an indicator when the placement's IND_FILTRO is
// "1".
const TableShape kPlacements{
    "DASHINDICADOR",
    {ref("ID_DASHBOARD", "CADDASHBOARD"), ref("ID_INDICADOR", "CADINDICADOR", "DASHFILTROS"), plain("TOP"),
     plain("LEFT"), plain("LARGURA"), plain("ALTURA"), plain("IND_FILTRO")},
    {{"ID_INDICADOR_ORI", "ID_INDICADOR"}, {"ID_DASHBOARD_ORI", "ID_DASHBOARD"}}};

// The arrays in the order they are written to the database (the dashboard goes after the categories).
const TableShape* const kArrays[] = {&kCategories, &kQueries,    &kFields,  &kIndicators,
                                     &kItems,      &kItemParams, &kFilters, &kPlacements};

// The drill-down targets of the indicators this import inserted, translated to the new copies (null when the
// target was not imported).
constexpr const char* kDrillDownSql =
    "UPDATE CADINDICADOR CI SET ID_IND_DRILLDOWN = "
    "(SELECT MAX(IM.ID_DESTINO) FROM IMPORTADASH IM WHERE IM.SEQ_PLA_USUARIO = :USUARIO AND "
    "IM.NOME_TABELA = 'CADINDICADOR' AND IM.ID_ORIGEM = CI.ID_IND_DRILLDOWN) "
    "WHERE CI.DRILLDOWN = 1 AND CI.ID_IND_DRILLDOWN IS NOT NULL AND CI.ID IN "
    "(SELECT IM.ID_DESTINO FROM IMPORTADASH IM WHERE IM.SEQ_PLA_USUARIO = :USUARIO AND "
    "IM.NOME_TABELA = 'CADINDICADOR')";

// The dashboard's members that lose their double quotes.
const char* const kUnquotedDashboardMembers[] = {"DESCRICAO", "TIMER", "ID_CATEGORIA", "IDEXPORTA"};

// Every check failure gets the same prefix. Because it throws ImportError, labelled passes it on
// unchanged.
[[noreturn]] void invalid(const std::string& reason) {
    throw ImportError("Arquivo de importação inválido: " + reason);
}

// Accepts only the whole text as a signed decimal integer. For example, "42" gives 42 and "-5"
// gives -5. An empty text, "+5", " 5", "5a" or a value past the int64 range gives nothing.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

// Precondition: the member exists and is a string. Every caller comes after checkedRoot has
// verified that.
const std::string& text(const Json& object, const char* name) {
    return object.find(name)->get_ref<const std::string&>();
}

// A readable location for messages, for example "CADINDICADOR[3]".
std::string place(const TableShape& shape, std::size_t index) {
    return std::string(shape.table) + "[" + std::to_string(index) + "]";
}

// ---- checking the file before anything is written ----

void requireText(const Json& object, const std::string& name, const std::string& where) {
    // A value containing a NUL character is refused along with missing or non-string members.
    const auto found = object.find(name);
    if (found == object.end()) invalid("falta o membro " + name + " em " + where + ".");
    if (!found->is_string()) invalid("o membro " + name + " em " + where + " não é texto.");
    if (found->get_ref<const std::string&>().find('\0') != std::string::npos)
        invalid("o membro " + name + " em " + where + " contém o caractere nulo.");
}

// Must follow requireText for the same member, because it dereferences find without testing it.
// With allowEmpty set, an empty text means null and passes.
void requireWholeNumber(const Json& object, const std::string& name, const std::string& where,
                        bool allowEmpty) {
    const std::string& value = object.find(name)->get_ref<const std::string&>();
    if (allowEmpty && value.empty()) return;
    if (!wholeNumber(value))
        invalid("o membro " + name + " em " + where + " não é um número inteiro: '" + value + "'.");
}

// ID and IDEXPORTA must always be whole numbers, never empty. Every column of the shape must be
// present as text, and the id columns must be whole numbers or empty.
void checkObject(const Json& object, const TableShape& shape, const std::string& where, bool restoring) {
    if (!object.is_object()) invalid(where + " não é um objeto.");
    for (const char* name : {"ID", "IDEXPORTA"}) {
        requireText(object, name, where);
        requireWholeNumber(object, name, where, false);
    }
    for (const auto& column : shape.columns) {
        requireText(object, column.name, where);
        if (column.id) requireWholeNumber(object, column.name, where, true);
    }
    if (restoring) {
        for (const char* name : shape.restoreColumns) requireText(object, name, where);
    }
}

// Only the exact text "1" selects the filter table. For example, a placement with IND_FILTRO "1"
// and ID_INDICADOR "12" refers to DASHFILTROS 12.
const char* referencedTable(const ColumnShape& column, const Json& object) {
    return column.filterCardRef && text(object, "IND_FILTRO") == "1" ? column.filterCardRef : column.ref;
}

// The exported ids of each table, for the check that every reference names an object of the file. An id
// may occur more than once (an indicator placed and also another's drill-down target) only with the same
// content every time.
using FileIds = std::map<std::string, std::set<std::string>>;

// Duplicates are detected by the ID text. A repeat is refused only when its whole JSON object
// differs from the first occurrence. The duplicate stays in the array and is written again.
void collectIds(const Json& objects, const TableShape& shape, FileIds& ids) {
    std::map<std::string, const Json*> seen;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const std::string& id = text(objects[i], "ID");
        const auto [at, added] = seen.emplace(id, &objects[i]);
        if (!added && *at->second != objects[i])
            invalid("o ID " + id + " aparece em " + shape.table + " mais de uma vez com conteúdo diferente.");
        ids[shape.table].insert(id);
    }
}

void checkReferences(const Json& object, const TableShape& shape, const std::string& where,
                     const FileIds& ids) {
    // Ids are compared as texts here, so a reference "07" does not match an object whose ID is
    // "7". An empty reference is allowed and is written as null.
    for (const auto& column : shape.columns) {
        if (!column.ref) continue;
        const std::string& value = text(object, column.name);
        const char* table = referencedTable(column, object);
        const auto known = ids.find(table);
        if (!value.empty() && (known == ids.end() || !known->second.contains(value)))
            invalid(where + " refere-se a " + table + " " + value + ", que não está no arquivo.");
    }
}

// The dashboard object with its four members unquoted, and every array checked.
Json checkedRoot(Json root, bool restoring) {
    // The four members are checked and stripped of every double quote before checkObject runs.
    // This way a quoted number such as "\"15\"" passes the whole-number check as 15.
    if (!root.is_object()) invalid("o conteúdo não é um objeto JSON.");
    for (const char* name : kUnquotedDashboardMembers) {
        requireText(root, name, "o painel");
        auto& value = root[name].get_ref<std::string&>();
        std::erase(value, '"');
    }
    checkObject(root, kDashboard, "o painel", restoring);
    // The dashboard's own ID is seeded so that filters and placements can refer to it.
    FileIds ids{{"CADDASHBOARD", {text(root, "ID")}}};
    for (const TableShape* shape : kArrays) {
        const auto found = root.find(shape->table);
        // Every array must be present, even when empty.
        if (found == root.end()) invalid(std::string("falta o membro ") + shape->table + ".");
        if (!found->is_array()) invalid(std::string("o membro ") + shape->table + " não é uma lista.");
        for (std::size_t i = 0; i < found->size(); ++i)
            checkObject((*found)[i], *shape, place(*shape, i), restoring);
        collectIds(*found, *shape, ids);
    }
    // References are checked only after the ids of all arrays are collected, so a reference is
    // accepted wherever its target appears in the file. The writing order, not this check, keeps
    // translations resolvable.
    checkReferences(root, kDashboard, "o painel", ids);
    for (const TableShape* shape : kArrays) {
        const Json& objects = root[shape->table];
        for (std::size_t i = 0; i < objects.size(); ++i)
            checkReferences(objects[i], *shape, place(*shape, i), ids);
    }
    return root;
}

Json parseExportText(std::string_view content) {
    std::string joined;
    joined.reserve(content.size());
    // The file is read as lines and parsed as their concatenation.
    for (char c : content) {
        if (c != '\n' && c != '\r') joined += c;
    }
    // The nesting depth is bounded before parsing. A parse failure comes back as a discarded value
    // instead of an exception.
    if (!framework::nestingWithin(joined)) invalid("listas e objetos aninhados fundo demais.");
    Json root = framework::parseUntrusted(joined);
    if (root.is_discarded()) invalid("o conteúdo não é JSON válido em UTF-8.");
    return root;
}

// ---- writing ----

// Runs a step of the import; a failure becomes the user's message "<what> Erro: '<reason>'".
template <typename Step>
auto labelled(const std::string& what, Step&& step) {
    // The step's result is returned, which is how writeOver gets its affected-row count.
    try {
        return step();
    } catch (const ImportError&) {
        // An ImportError already carries its final message, so it is rethrown rather than labelled
        // a second time.
        throw;
    } catch (const std::exception& e) {
        throw ImportError(what + " Erro: '" + e.what() + "'");
    }
}

// Lower-cased and double-quoted, for example TOP becomes "top". PostgreSQL folds unquoted names to
// lower case, so the quoted form matches those columns, and quoting lets keywords such as LEFT
// serve as column names.
std::string sqlColumn(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) quoted += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return quoted + "\"";
}

// INSERT INTO table (columns) VALUES (:markers), one per value, named like its column.
std::string insertStatement(std::string_view table, const db::NamedValues& values) {
    // For example, ID_CONSULTA and CAMPO give (“id_consulta”, “campo”) VALUES (:ID_CONSULTA,
    // :CAMPO). The markers keep the upper-case names the values are bound under.
    std::string columns, markers;
    for (const auto& [name, value] : values) {
        if (!columns.empty()) {
            columns += ", ";
            markers += ", ";
        }
        columns += sqlColumn(name);
        markers += ":" + name;
    }
    return "INSERT INTO " + std::string(table) + " (" + columns + ") VALUES (" + markers + ")";
}

// One Importer serves one import. mapped_ starts empty and fills as objects are inserted.
class Importer {
  public:
    Importer(db::Connection& connection, const ImportOptions& options)
        : connection_(connection), options_(options) {}

    void run(const Json& root) {
        // Every write below happens inside this transaction. An exception before commit leaves the
        // transaction uncommitted.
        db::Transaction transaction(connection_);
        // Two imports of one user would mix their mappings: the second waits for the first.
        connection_.execute("SELECT pg_advisory_xact_lock(hashtext('IMPORTADASH'), hashtext(:USUARIO))",
                            {{"USUARIO", options_.userKey}});
        // Clears the user's mappings from earlier imports. From here on, IMPORTADASH holds only
        // this import's rows for kDrillDownSql and mappedId.
        labelled("DELETE IMPORTADASH", [&] {
            connection_.execute("DELETE FROM IMPORTADASH WHERE SEQ_PLA_USUARIO = :USUARIO",
                                {{"USUARIO", options_.userKey}});
        });
        // Categories come first because the dashboard's own ID_CATEGORIA is translated through
        // them.
        writeAll(root[kCategories.table], kCategories);
        // write returns an id only when the dashboard was inserted, so a written-over dashboard
        // creates no menu option.
        const auto dashboardId = write(root, kDashboard);
        for (const TableShape* shape : kArrays) {
            if (shape != &kCategories) writeAll(root[shape->table], *shape);
        }
        if (dashboardId && options_.createMenuOption)
            options_.createMenuOption(dashboardName(root), *dashboardId);
        // Drill-downs between the indicators inserted now point at the new copies, and only if the rest of
        // the import holds: in the same transaction.
        labelled("INDICADOR DRILLDOWN UPDATE", [&] {
            connection_.execute(kDrillDownSql, {{"USUARIO", options_.userKey}});
        });
        transaction.commit();
    }

  private:
    // The name given in the options takes precedence over the file's DESCRICAO, which was already
    // stripped of quotes.
    std::string dashboardName(const Json& root) const {
        return options_.newName.empty() ? text(root, "DESCRICAO") : options_.newName;
    }

    void writeAll(const Json& objects, const TableShape& shape) {
        for (const auto& object : objects) write(object, shape);
    }

    // Writes one object; the new id when it was inserted.
    std::optional<std::int64_t> write(const Json& object, const TableShape& shape) {
        // The dereference holds because checkObject requires IDEXPORTA to be a whole number.
        const std::int64_t target = *wholeNumber(text(object, "IDEXPORTA"));
        if (target == 0) return insert(object, shape);
        writeOver(object, shape, target);
        return std::nullopt;
    }

    // Examples: an empty ZeroWhenEmpty value becomes "0", "1,5" under DecimalComma becomes "1.5",
    // and any other empty text becomes null. A non-empty ZeroWhenEmpty value is returned
    // unchanged.
    static db::Value fileValue(const Json& object, const ColumnShape& column) {
        std::string value = text(object, column.name);
        switch (column.rule) {
            case Rule::ZeroWhenEmpty:
                return value.empty() ? "0" : value;
            case Rule::DecimalComma:
                std::replace(value.begin(), value.end(), ',', '.');
                break;
            case Rule::Plain:
                break;
        }
        return value.empty() ? db::Value() : db::Value(value);
    }

    // Only the insert path translates references and applies newName. A write-over stores the
    // file's values as they are.
    db::Value insertedValue(const Json& object, const ColumnShape& column, const TableShape& shape) {
        if (column.ref) return translated(object, column, shape);
        if (&shape == &kDashboard && column.name == std::string_view("DESCRICAO") &&
            !options_.newName.empty())
            return options_.newName;
        return fileValue(object, column);
    }

    // Every shape column is set from the file, with references untranslated, so a write-over
    // expects the file's ids to match this database. It records no mapping, so an inserted object
    // referencing this one fails in translated.
    void writeOver(const Json& object, const TableShape& shape, std::int64_t target) {
        db::NamedValues values;
        std::string assignments;
        for (const auto& column : shape.columns) {
            if (!assignments.empty()) assignments += ", ";
            assignments += sqlColumn(column.name) + " = :" + column.name;
            values.emplace_back(column.name, fileValue(object, column));
        }
        values.emplace_back("ID", target);
        const auto updated = labelled(std::string(shape.table) + " " + shape.updateVerb, [&] {
            return connection_
                .execute(std::string("UPDATE ") + shape.table + " SET " + assignments + " WHERE ID = :ID",
                         values)
                .affectedRows();
        });
        // If no row has the id and createMissing is off, the object is skipped without error.
        if (updated > 0 || !options_.createMissing) return;
        for (const char* name : shape.restoreColumns)
            values.emplace_back(name, fileValue(object, plain(name)));
        values.emplace_back("IDEXPORTA", 0);
        // values already binds ID to target, so the missing row is created under the file's own
        // id, not a new sequence id.
        insertRow(shape, values);
    }

    std::optional<std::int64_t> insert(const Json& object, const TableShape& shape) {
        // Each inserted row takes a fresh id from the shared sequence. Its IDEXPORTA is stored as
        // 0.
        const std::int64_t id = server::nextSequenceId(connection_);
        if (shape.bookkeeping == Bookkeeping::BeforeInsert) recordMapping(object, shape, id);
        db::NamedValues values;
        for (const auto& column : shape.columns)
            values.emplace_back(column.name, insertedValue(object, column, shape));
        values.emplace_back("ID", id);
        values.emplace_back("IDEXPORTA", 0);
        insertRow(shape, values);
        if (shape.bookkeeping == Bookkeeping::AfterInsert) recordMapping(object, shape, id);
        return id;
    }

    void insertRow(const TableShape& shape, const db::NamedValues& values) {
        labelled(std::string(shape.table) + " INSERT",
                 [&] { connection_.execute(insertStatement(shape.table, values), values); });
    }

    db::Value translated(const Json& object, const ColumnShape& column, const TableShape& shape) const {
        const std::string& exported = text(object, column.name);
        if (exported.empty()) return {};
        // The key uses the table the reference points at and the exported id as a number. The
        // lookup fails when that object was written over, belongs to an unmapped table, or comes
        // later in the writing order. The resulting ImportError skips labelled's wrapping.
        const auto found = mapped_.find({referencedTable(column, object), *wholeNumber(exported)});
        if (found == mapped_.end())
            throw ImportError(std::string(shape.table) + " INSERT Erro: '" + column.name + " " + exported +
                              " não foi importado nesta importação'");
        return found->second;
    }

    void recordMapping(const Json& object, const TableShape& shape, std::int64_t newId) {
        // The mapping row takes its own sequence id. The parents' exported ids are stored as text,
        // with an empty text becoming null.
        db::NamedValues values{{"ID", server::nextSequenceId(connection_)},
                               {"SEQ_PLA_USUARIO", options_.userKey},
                               {"NOME_TABELA", shape.table},
                               {"ID_ORIGEM", text(object, "ID")},
                               {"ID_DESTINO", newId}};
        for (const auto& [column, member] : shape.parents) {
            const std::string& exported = text(object, member);
            values.emplace_back(column, exported.empty() ? db::Value() : db::Value(exported));
        }
        labelled(std::string(shape.table) + " INSERT IMPORTADASH",
                 [&] { connection_.execute(insertStatement("IMPORTADASH", values), values); });
        // When one exported id is inserted more than once (a repeated object), the largest new id
        // wins, as MAX does in mappedId and kDrillDownSql. For example, inserts as 101 and then
        // 105 leave 105.
        auto& latest = mapped_[{shape.table, *wholeNumber(text(object, "ID"))}];
        latest = std::max(latest, newId);
    }

    db::Connection& connection_;
    const ImportOptions& options_;
    // What mappedId would read from this import's IMPORTADASH rows (the user's only ones, the import holding
    // the user's lock), kept here to spare a query per reference.
    std::map<std::pair<std::string, std::int64_t>, std::int64_t> mapped_;
};

}  // namespace

// Reads IMPORTADASH directly, so it sees only the mappings left by the user's most recent import.
std::optional<std::int64_t> mappedId(db::Connection& connection, const std::string& userKey,
                                     std::string_view table, std::int64_t exportedId) {
    const auto result = connection.execute(
        "SELECT MAX(ID_DESTINO) FROM IMPORTADASH WHERE SEQ_PLA_USUARIO = :USUARIO AND NOME_TABELA = :TABELA "
        "AND ID_ORIGEM = :ID_ORIGEM",
        {{"USUARIO", userKey}, {"TABELA", std::string(table)}, {"ID_ORIGEM", exportedId}});
    if (result.isNull(0, 0)) return std::nullopt;
    // The dereference assumes ID_DESTINO reads back as a whole-number text.
    return *wholeNumber(result.value(0, 0));
}

void importDashboard(db::Connection& connection, std::string_view text, const ImportOptions& options) {
    // The file is checked completely before any connection work starts. Restore columns are
    // required only when createMissing is set.
    const Json root = checkedRoot(parseExportText(text), options.createMissing);
    Importer(connection, options).run(root);
}

void importDashboardFile(db::Connection& connection, const std::filesystem::path& file,
                         std::uint64_t maxBytes, const ImportOptions& options) {
    std::error_code error;
    // The size is checked before anything is read. For example, a limit of 1572864 bytes is
    // reported as 1536 KB, since the division rounds down.
    const auto size = std::filesystem::file_size(file, error);
    if (error) throw ImportError("Não foi possível ler o arquivo de importação.");
    if (size > maxBytes)
        throw ImportError("O arquivo de importação passa do limite de " + std::to_string(maxBytes / 1024) +
                          " KB.");
    // Binary mode keeps CR bytes, which parseExportText removes.
    std::ifstream in(file, std::ios::binary);
    std::string content(size, '\0');
    if (!in.read(content.data(), static_cast<std::streamsize>(size)))
        throw ImportError("Não foi possível ler o arquivo de importação.");
    importDashboard(connection, content, options);
}

}  // namespace corvane::transfer
