/*
 * Saves the user's current filter choices for a dashboard as a named filter. The header query is
 * opened on the user's default filter for that dashboard, and the item query starts empty. On
 * save, one transaction locks the dashboard's row, re-reads the default, refuses a second default,
 * and inserts the filter row plus one item row for each saved value. After the save attempt the
 * form clears and closes whether the save succeeded or not.
 */
#include "dashboard/fmFiltroUsuario.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "framework/Dialogs.hpp"
#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPanel.hpp"

namespace corvane::dashboard {

using namespace corvane::framework;

namespace {

constexpr int kDescriptionLength = 200;

bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// stoll skips leading spaces and stops at the first non-digit, so "12abc" gives 12. A text with no
// leading number, or one out of range, gives 0.
std::int64_t dashboardIdOf(const std::string& text) {
    try {
        return std::stoll(text);
    } catch (const std::exception&) {
        return 0;
    }
}

TUniButton& iconButton(Widget& bar, const char* name, const char* hint, const char* icon) {
    auto& button = bar.create<TUniButton>(name);
    button.setHint(hint);
    button.setIcon(fontAwesome(icon));
    button.setCls("fm-filtro-usuario-button");
    return button;
}

}  // namespace

TfmFiltroUsuario::TfmFiltroUsuario(Session& session)
    : TUniForm(session, "fmFiltroUsuario"),
      module_(session::UniMainModule(session)),
      qFiltroUsuario_(own<TUniQuery>("qFiltroUsuario", module_.UniConnection())),
      qfiltroItens_(own<TUniQuery>("qfiltroItens", module_.UniConnection())) {
    setWidth(360);
    setHeight(149);
    set("closable", false);
    setCls("fm-filtro-usuario");
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);
    buildTopBar();

    auto& body = create<TUniPanel>("pnlCampos");
    body.setBorder(false);
    body.setLayout(Layout::Vertical);
    body.setAlign(BoxAlign::Stretch);
    body.setPadding("8 12 8 12");
    UniEdit1_ = &body.create<TUniEdit>("UniEdit1");
    UniEdit1_->setFieldLabel("Descrição");
    UniEdit1_->setFieldLabelAlign(LabelAlign::Top);
    UniEdit1_->setMaxLength(kDescriptionLength);
    UniCheckBox1_ = &body.create<TUniCheckBox>("UniCheckBox1");
    UniCheckBox1_->setCaption("Padrão?");

    // The macro text replaces &USUARIO. WHERE 1=1 lets it begin with AND and limits the rows to
    // the user's default filter for this dashboard.
    qFiltroUsuario_.setSql("SELECT \n       FU.*\nFROM FILTRO_USUARIO FU\nWHERE 1=1\n&USUARIO");
    qFiltroUsuario_.setUpdateTable("FILTRO_USUARIO");
    qFiltroUsuario_.setMacro("USUARIO",
                             "AND FU.SEQ_PLA_USUARIO = :USUARIO AND FU.ID_DASHBOARD = :ID_DASHBOARD "
                             "AND FU.PADRAO = 1");
    // Only inserts go through the item query: it lists the items of the filter being saved, none before.
    qfiltroItens_.setSql(
        "SELECT \n       FU.*,\n       DA.DESC_MACRO\nFROM FILTRO_USUARIO_ITENS FU, DASHFILTROS DA\nWHERE\n"
        "DA.ID = FU.ID_DASHFILTROS\nAND FU.ID_FILTRO_USER = :ID_FILTRO_USER");
    qfiltroItens_.setUpdateTable("FILTRO_USUARIO_ITENS");

    // UniFormCreate
    dashboardId_ = dashboardIdOf(module_.SaveFilterDashboardId);
    values_ = parseSavedValues(module_.SaveFilterValues);
    qFiltroUsuario_.setParam("USUARIO", module_.UserKey);
    qFiltroUsuario_.setParam("ID_DASHBOARD", dashboardId_);
    qFiltroUsuario_.open();
    // A null parameter matches no ID_FILTRO_USER, so the item query opens with no rows.
    qfiltroItens_.setParam("ID_FILTRO_USER", db::Value{});
    qfiltroItens_.open();
}

// UniFormClose
TfmFiltroUsuario::~TfmFiltroUsuario() {
    qFiltroUsuario_.close();
    qfiltroItens_.close();
}

void TfmFiltroUsuario::buildTopBar() {
    auto& bar = create<TUniPanel>("pnlTopo");
    bar.setBorder(false);
    bar.setColor("#32404E");
    bar.setLayout(Layout::Horizontal);
    bar.setAlign(BoxAlign::Center);
    bar.setPadding("4 6 4 12");
    auto& title = bar.create<TUniLabel>("lblTitulo");
    title.setCaption("Filtros do usuário");
    title.setFontColor("#FFFFFF");
    title.setFontBold(true);
    title.setFlex(1);
    iconButton(bar, "btnSave", "Novo", "floppy-o").onClick([this] { btnSaveClick(); });
    iconButton(bar, "btnClose", "Fechar", "times").onClick([this] { close(); });
}

void TfmFiltroUsuario::btnSaveClick() {
    try {
        saveFilter();
    } catch (const std::exception& e) {
        // The insert states are cancelled so the datasets are not left half-edited. The
        // transaction has already been rolled back as saveFilter unwound.
        if (qFiltroUsuario_.state() == db::DatasetState::Insert) qFiltroUsuario_.cancel();
        if (qfiltroItens_.state() == db::DatasetState::Insert) qfiltroItens_.cancel();
        showMessage(session(), e.what());
    }
    // This clearing and closing also runs after the refusal message in saveFilter and after a
    // failure.
    UniEdit1_->setText("");
    UniCheckBox1_->setChecked(false);
    close();
}

// The filter and its items are written in one transaction: a failing item leaves no half-saved filter.
void TfmFiltroUsuario::saveFilter() {
    const bool isDefault = UniCheckBox1_->checked();
    // Until commit, the destructor rolls the transaction back. The early return below therefore
    // undoes nothing written and releases the row lock.
    db::Transaction transaction(module_.UniConnection());
    // Two windows saving a default for one dashboard at once would both find none: the dashboard's row,
    // locked until commit, makes the second wait and then see the first.
    module_.UniConnection().execute("SELECT ID FROM CADDASHBOARD WHERE ID = :ID FOR UPDATE",
                                    {{"ID", dashboardId_}});
    // This must come after the lock, so it sees a default committed by a window that saved first.
    const std::string current = existingDefault();
    if (isDefault && !current.empty()) {
        showMessage(session(), "Já existe um filtro padrão cadastrado: " + current);
        return;
    }
    // The id is taken before the inserts so each item row can point at its filter.
    const std::int64_t filterId = session::nextSequenceId(module_);
    insertFilter(filterId, isDefault);
    try {
        insertItems(filterId);
    } catch (const std::exception& e) {
        // Thrown before commit, so the filter row just posted is rolled back with its items.
        throw std::runtime_error("Erro ao salvar filtro do usuario: '" + std::string(e.what()) + "'");
    }
    transaction.commit();
}

std::string TfmFiltroUsuario::existingDefault() {
    // Closing and reopening reads the table again instead of the rows loaded when the form opened.
    qFiltroUsuario_.close();
    qFiltroUsuario_.open();
    return qFiltroUsuario_.isEmpty() ? std::string() : qFiltroUsuario_.field("DESCRICAO").asString();
}

// A blank name is stored as no name, so the database refuses it as it refuses a missing one.
void TfmFiltroUsuario::insertFilter(std::int64_t filterId, bool isDefault) {
    const std::string description = UniEdit1_->text();
    qFiltroUsuario_.append();
    qFiltroUsuario_.field("ID").setValue(filterId);
    // An empty edit also counts as blank, since all_of holds on no characters.
    qFiltroUsuario_.field("DESCRICAO").setValue(isBlank(description) ? db::Value{} : db::Value(description));
    qFiltroUsuario_.field("SEQ_PLA_USUARIO").setValue(module_.UserKey);
    qFiltroUsuario_.field("ID_DASHBOARD").setValue(dashboardId_);
    // Stored as 1 so that the macro's PADRAO = 1 finds it as the default.
    qFiltroUsuario_.field("PADRAO").setValue(isDefault ? 1 : 0);
    qFiltroUsuario_.post();
}

void TfmFiltroUsuario::insertItems(std::int64_t filterId) {
    qfiltroItens_.close();
    // The new id has no items yet, so the reopened query is empty and only this save's rows are
    // appended.
    qfiltroItens_.setParam("ID_FILTRO_USER", filterId);
    qfiltroItens_.open();
    for (const auto& [dashboardFilterId, value] : values_) {
        qfiltroItens_.append();
        // Each item takes its own sequence value.
        qfiltroItens_.field("ID").setValue(session::nextSequenceId(module_));
        qfiltroItens_.field("ID_FILTRO_USER").setValue(filterId);
        qfiltroItens_.field("ID_DASHFILTROS").setValue(dashboardFilterId);
        qfiltroItens_.field("VALOR_FILTRO").setValue(value);
        qfiltroItens_.post();
    }
}

}  // namespace corvane::dashboard
