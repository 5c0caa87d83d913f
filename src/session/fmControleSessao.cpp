/*
 * Builds the session-control screen: a toolbar with a clear-all button and a refresh image sits
 * above two side-by-side grids, active sessions at 70% width and the access log at 30%. Both grids
 * are fed by the TModelControleSessao data module taken from the main module. The constructor
 * opens the model's registry lists only after both grids are attached, and the destructor closes
 * them, so the lists stay open as long as the screen. Session-changing actions send their failures
 * through reportingErrors and then reload both grids through redraw.
 */
#include "session/fmControleSessao.hpp"

#include "framework/Dialogs.hpp"
#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniImage.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPanel.hpp"

namespace corvane::session {

using namespace corvane::framework;

namespace {

// Runs the action; its failure reaches the user as an error message instead of only the server log.
template <typename Action>
void reportingErrors(Session& session, Action action) {
    try {
        action();
    } catch (const std::exception& e) {
        // Only exceptions derived from std::exception are turned into an alert; anything else
        // still propagates to the caller.
        alertError(session, e.what());
    }
}

}  // namespace

// model_ is initialised from module_, which works because module_ is declared before model_ in the
// class; swapping the two members would read module_ before it is bound.
TfmControleSessao::TfmControleSessao(Widget& parent)
    : TUniFrame(parent, "fmControleSessao"),
      module_(UniMainModule(session())),
      model_(module_.dataModule<TModelControleSessao>()) {
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);

    createScreenTitle(*this, "Controle de sessão");

    auto& tools = createToolbar(*this, "pnlFerramentas");
    auto& btnClearAll = tools.create<TUniButton>("btnClearAll");
    btnClearAll.setCaption("Limpar todas as sessões");
    btnClearAll.setIcon(fontAwesome("trash"));
    btnClearAll.onClick([this] { clearAllSessions(); });
    auto& imgRefresh = tools.create<TUniImage>("imgRefresh");
    imgRefresh.setUrl("files/Images/refresh.svg");
    imgRefresh.setHint("Atualizar");
    imgRefresh.setWidth(24);
    imgRefresh.setHeight(24);
    imgRefresh.setStretch(true);
    imgRefresh.onClick([this] { redraw(); });

    auto& grids = create<TUniContainerPanel>("pnlGrids");
    grids.setLayout(Layout::Horizontal);
    grids.setAlign(BoxAlign::Stretch);
    grids.setFlex(1);
    buildSessionGrid(grids);
    buildAccessLogGrid(grids);

    // Opened last, after both grids have their data sources set.
    model_.openRegistryLists();
}

TfmControleSessao::~TfmControleSessao() {
    model_.closeRegistryLists();
}

void TfmControleSessao::buildSessionGrid(Widget& container) {
    auto& grid = container.create<TUniDBGrid>("gridSessaoAtiva");
    gridSessaoAtiva_ = &grid;
    grid.setTitle("Sessões ativas");
    grid.setWidth("70%");
    grid.setDataSource(&model_.dsSessionControl());
    grid.addColumn("NOME_USUARIO", "Usuário");
    grid.addColumn("SESSION_ID", "ID Sessão");
    grid.addColumn("IP", "IP");
    grid.addColumn("LAST_TIME", "Ultimo acesso");
    grid.addColumn("USER_AGENT", "Navegador");
    for (const char* hidden : {"ID", "SEQ_PLA_USUARIO", "USER_DATA"})
        grid.addColumn(hidden, hidden).setVisible(false);
    grid.addActionColumn("Ações").addActionButton("Excluir Sessão", fontAwesome("trash"));
    // The column and row arguments are ignored: the delete acts on whatever row qSessionControl is
    // positioned on.
    grid.onColumnAction = [this](GridColumn&, int) { confirmDeleteSession(); };
}

void TfmControleSessao::buildAccessLogGrid(Widget& container) {
    auto& grid = container.create<TUniDBGrid>("gridLogAcesso");
    gridLogAcesso_ = &grid;
    grid.setTitle("Log de acesso");
    grid.setWidth("30%");
    grid.setDataSource(&model_.dsSessionLog());
    grid.addColumn("NOME_USUARIO", "Usuário");
    grid.addColumn("ULTIMO_ACESSO", "Ultimo acesso");
}

void TfmControleSessao::clearAllSessions() {
    // Every session except module_.SessionId is ended, so the administrator stays logged in. A
    // failure is alerted, and the refresh and redraw below run either way.
    reportingErrors(session(), [this] { endOtherSessions(module_.SessionId); });
    model_.dsSessionControl().refresh();
    redraw();
}

void TfmControleSessao::confirmDeleteSession() {
    // The ID is read now, so the answer deletes the row that was current when asked, even if the
    // query's cursor moves while the dialog is open.
    const std::int64_t rowId = model_.qSessionControl().field("ID").asInteger();
    // The answer may come after the screen closed: the callback holds only what lives as long as the session.
    confirm(session(), "Deseja Excluir a sessão?", [&owner = session(), &model = model_, rowId](bool yes) {
        if (yes) reportingErrors(owner, [&] { model.deleteSessionRecord(rowId); });
    });
    redraw();
}

// Both grid pointers are set by the constructor; calling this before buildSessionGrid and
// buildAccessLogGrid have run would dereference null.
void TfmControleSessao::redraw() {
    gridSessaoAtiva_->reload();
    gridLogAcesso_->reload();
}

}  // namespace corvane::session
