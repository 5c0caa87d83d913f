/*
 * A frame for editing one user's menu grants. A lookup list filled from USUARIOS picks the user,
 * and two grids show that user's options. The left grid lists MENU_OPCOES rows the user lacks, and
 * the right grid lists the user's MENU_ITENS grants. Both queries share the &FILTRO user macro and
 * the NOME_OPCAO name parameter. The arrow buttons grant the options checked on the left or
 * withdraw the grants checked on the right, then both grids are reread. Widgets must exist before
 * UniFrameCreate loads the users and disables editing.
 */
#include "session/fmConfiguraAcessos.hpp"

#include "framework/Dialogs.hpp"
#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniLookupList.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "session/AccessGrants.hpp"
#include "session/Menus.hpp"

namespace corvane::session {

using namespace corvane::framework;

namespace {

// Only the two columns the chooser shows: the users' passwords stay in the database.
constexpr const char* kUsersSql = "SELECT SEQ_PLA_USUARIO, APELIDO FROM USUARIOS ORDER BY APELIDO";

// Both lists in option order, so rows keep their places when they are read again after a move.
constexpr const char* kAvailableSql =
    "SELECT\n"
    " ID,\n"
    " ID_MENU,\n"
    " NOME_OPCAO,\n"
    " FORM,\n"
    " FORM_MOBILE,\n"
    " ID_DASHBOARD,\n"
    " ATIVO\n"
    "FROM MENU_OPCOES\n"
    "WHERE ID NOT IN ( SELECT MI.ID_MENUOPCAO FROM MENU_ITENS MI WHERE 1=1 &FILTRO ) \n"
    "AND UPPER(NOME_OPCAO) LIKE UPPER(:NOME_OPCAO)\n"
    "ORDER BY ID";

constexpr const char* kGrantedSql =
    "SELECT\n"
    " MI.ID,\n"
    " MI.ID_MENUOPCAO,\n"
    " MI.SEQ_PLA_USUARIO,\n"
    " MO.NOME_OPCAO AS NOME_OPCAO,\n"
    " USU.NOME_USUARIO\n"
    "FROM MENU_ITENS MI, MENU_OPCOES MO, USUARIOS USU\n"
    "WHERE\n"
    "MI.ID_MENUOPCAO = MO.ID AND\n"
    "MI.SEQ_PLA_USUARIO = USU.SEQ_PLA_USUARIO\n"
    "AND UPPER(NOME_OPCAO) LIKE UPPER(:NOME_OPCAO)\n"
    "&FILTRO\n"
    "ORDER BY MI.ID_MENUOPCAO, MI.ID";

// The user key is a bound parameter of the condition, never part of its text.
constexpr const char* kUserCondition = " AND MI.SEQ_PLA_USUARIO = :SEQ_PLA_USUARIO";
// With no user, the granted list matches nothing, while the available list's subquery is empty, so
// it would match every option. The grids stay closed until a user is chosen.
constexpr const char* kNoUserCondition = " AND 1=0";
// Matches any name, like a single "%".
constexpr const char* kAnyName = "%%";
constexpr const char* kNameParam = "NOME_OPCAO";
constexpr const char* kGridClasses = "panel-header-bi x-panel-title-bi";

// The macro changes the SQL text, and the parameter is bound only when the text names it.
void setUserCondition(db::Query& query, const std::string& userKey) {
    query.setMacro("FILTRO", userKey.empty() ? kNoUserCondition : kUserCondition);
    if (!userKey.empty()) query.setParam("SEQ_PLA_USUARIO", userKey);
}

}  // namespace

TfmConfiguraAcessos::TfmConfiguraAcessos(Widget& parent)
    : TUniFrame(parent, "fmConfiguraAcessos"),
      module_(UniMainModule(session())),
      qUsuarios_(own<TUniQuery>("qUsuarios", module_.UniConnection())),
      qMenuOpcoes_(own<TUniQuery>("qMenuOpcoes", module_.UniConnection())),
      qDropGrid_(own<TUniQuery>("qDropGrid", module_.UniConnection())),
      dsMenuOpcoes_("dsMenuOpcoes", &qMenuOpcoes_),
      dsDropGrid_("dsDropGrid", &qDropGrid_) {
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);

    qUsuarios_.setSql(kUsersSql);
    qMenuOpcoes_.setSql(kAvailableSql);
    qDropGrid_.setSql(kGrantedSql);
    // Both queries start valid, with no user and any name, before anyone is chosen.
    for (TUniQuery* query : {&qMenuOpcoes_, &qDropGrid_}) {
        setUserCondition(*query, {});
        query->setParam(kNameParam, kAnyName);
    }

    createScreenTitle(*this, "Controle de acessos");
    buildUserRow();
    buildGrids();
    UniFrameCreate();
}

// UniFrameDestroy
TfmConfiguraAcessos::~TfmConfiguraAcessos() {
    dsMenuOpcoes_.close();
    dsDropGrid_.close();
    qUsuarios_.close();
}

void TfmConfiguraAcessos::buildUserRow() {
    auto& row = create<TUniContainerPanel>("pnlUsuario");
    row.setLayout(Layout::Horizontal);
    row.setAlign(BoxAlign::Center);
    row.setPadding("4 8 4 8");
    auto& label = row.create<TUniLabel>("lblUsuario");
    label.setCaption("Usuário:");
    label.setMargins("0 8 0 0");
    // Kept as a pointer because cbUsuariosChange and UniFrameCreate read it after construction.
    cbUsuarios_ = &row.create<TUniLookupList>("cbUsuarios");
    cbUsuarios_->setAnyMatch(true);
    cbUsuarios_->setClearButton(true);
    cbUsuarios_->setWidth(300);
    cbUsuarios_->onChange([this] { cbUsuariosChange(); });
    auto& reload = row.create<TUniButton>("UniButton1");
    reload.setCaption("Recarrega menu");
    reload.setMargins("0 0 0 8");
    reload.onClick([this] { UniButton1Click(); });
}

void TfmConfiguraAcessos::buildGrids() {
    auto& body = create<TUniContainerPanel>("pnlTelas");
    body.setLayout(Layout::Horizontal);
    body.setAlign(BoxAlign::Stretch);
    body.setFlex(1);
    gridTelasDisponiveis_ =
        &buildOptionGrid(body, "gridTelasDisponiveis", "Telas disponíveis", dsMenuOpcoes_, qMenuOpcoes_);

    auto& arrows = body.create<TUniContainerPanel>("pnlSetas");
    arrows.setLayout(Layout::Vertical);
    arrows.setPack(BoxPack::Center);
    arrows.setAlign(BoxAlign::Center);
    arrows.setFlex(1);
    // Makes a 40-pixel icon button in the arrow column whose click calls the given member handler
    // on this frame.
    const auto arrow = [&](const char* name, const char* icon, void (TfmConfiguraAcessos::*handler)()) {
        auto& button = arrows.create<TUniButton>(name);
        button.setIcon(fontAwesome(icon));
        button.setWidth(40);
        button.setMargins("4 0 4 0");
        button.onClick([this, handler] { (this->*handler)(); });
        return &button;
    };
    btnAdd_ = arrow("btnAdd", "arrow-right", &TfmConfiguraAcessos::btnAddClick);
    btnRemove_ = arrow("btnRemove", "arrow-left", &TfmConfiguraAcessos::btnRemoveClick);

    UniDBGrid1_ = &buildOptionGrid(body, "UniDBGrid1", "Telas liberadas", dsDropGrid_, qDropGrid_);
}

// Builds a checkbox, multi-select grid with one filterable "Descrição" column over NOME_OPCAO. The
// grid's filter events rebind the query's name parameter and refresh its source.
TUniDBGrid& TfmConfiguraAcessos::buildOptionGrid(Widget& container, const char* name, const char* title,
                                                 DataSource& source, TUniQuery& query) {
    auto& grid = container.create<TUniDBGrid>(name);
    grid.setTitle(title);
    grid.setCls(kGridClasses);
    grid.setWidth("45%");
    grid.setCheckboxSelect(true);
    grid.setMultiSelect(true);
    grid.setDataSource(&source);
    ColumnFilter filter("Descrição");
    filter.upperCase = true;
    grid.addColumn(kNameParam, "Descrição").setFlex(1).setFilter(filter);
    // Both grids filter alike: the typed text anywhere in the name, in any letter case.
    grid.onColumnFilter = [&source, &query](GridColumn& column, const std::string& typed) {
        // Typing "cad" binds "%cad%"; UPPER on both sides of the LIKE ignores letter case.
        query.setParam(column.fieldName(), "%" + typed + "%");
        source.refresh();
    };
    grid.onClearFilters = [&source, &query] {
        // A lone "%" matches every name again.
        query.setParam(kNameParam, "%");
        source.refresh();
    };
    return grid;
}

// Nobody is chosen yet: the grids stay closed, so both are empty.
void TfmConfiguraAcessos::UniFrameCreate() {
    // Each row becomes a list item of key and nickname.
    qUsuarios_.open();
    std::vector<ListItem> users;
    for (qUsuarios_.first(); !qUsuarios_.eof(); qUsuarios_.next())
        users.push_back(
            {qUsuarios_.field("SEQ_PLA_USUARIO").asString(), qUsuarios_.field("APELIDO").asString()});
    cbUsuarios_->setItems(users);
    enableEditing(false);
}

void TfmConfiguraAcessos::cbUsuariosChange() {
    // The key as stored; only a blank one counts as none. Clearing the chooser only disables: the grids
    // keep showing the last user.
    const std::string userKey = cbUsuarios_->value();
    // A key of only blanks, such as "  ", counts as none. A chosen key is used as stored,
    // untrimmed.
    const bool chosen = !trimmedUserKey(userKey).empty();
    enableEditing(chosen);
    if (chosen) showUser(userKey);
}

void TfmConfiguraAcessos::showUser(const std::string& userKey) {
    // The arrows act on this user. Only this method sets it, so it keeps the last user while the
    // chooser is cleared and the buttons are disabled.
    shownUserKey_ = userKey;
    // Each source is closed, given the new condition, and reopened, because the macro changed the
    // SQL text.
    for (DataSource* source : {&dsMenuOpcoes_, &dsDropGrid_}) {
        source->close();
        setUserCondition(source->query(), userKey);
        source->open();
    }
}

void TfmConfiguraAcessos::enableEditing(bool enabled) {
    gridTelasDisponiveis_->setEnabled(enabled);
    UniDBGrid1_->setEnabled(enabled);
    btnAdd_->setEnabled(enabled);
    btnRemove_->setEnabled(enabled);
}

// For each selected row of the grid's data set, reads idField as an integer, in the order the grid
// yields them.
std::vector<std::int64_t> TfmConfiguraAcessos::checkedIds(TUniDBGrid& grid, const char* idField) {
    std::vector<std::int64_t> ids;
    grid.forEachSelected([&] { ids.push_back(grid.dataSet()->field(idField).asInteger()); });
    return ids;
}

// The checked options become the shown user's grants, in the order they were checked, all or none.
void TfmConfiguraAcessos::btnAddClick() {
    // ID here is MENU_OPCOES.ID, the option to grant.
    const auto optionIds = checkedIds(*gridTelasDisponiveis_, "ID");
    // Nothing happens without a shown user or a checked row.
    if (shownUserKey_.empty() || optionIds.empty()) return;
    try {
        grantOptions(module_.UniConnection(), shownUserKey_, optionIds);
    } catch (const std::exception& e) {
        // The failure is shown, and both grids are still reread so they show what the database
        // holds.
        alertError(session(), e.what());
    }
    refreshGrids();
}

// The checked grants go, and with them the favourites they kept alive, all or none.
void TfmConfiguraAcessos::btnRemoveClick() {
    // ID here is MENU_ITENS.ID, the grant row, not the option.
    const auto grantIds = checkedIds(*UniDBGrid1_, "ID");
    if (shownUserKey_.empty() || grantIds.empty()) return;
    try {
        withdrawGrants(module_.UniConnection(), shownUserKey_, grantIds);
    } catch (const std::exception& e) {
        alertError(session(), e.what());
    }
    refreshGrids();
}

void TfmConfiguraAcessos::UniButton1Click() {
    // Rebuilds the menu tree of this session's own main page, so grant changes show in its menu
    // without logging in again.
    reloadMenuTree(module_);
}

void TfmConfiguraAcessos::refreshGrids() {
    // Refresh rereads each query with its current condition and name filter.
    dsMenuOpcoes_.refresh();
    dsDropGrid_.refresh();
}

}  // namespace corvane::session
