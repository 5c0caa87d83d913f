/*
 * Edits the VALOR of the NOTI_QUERY_FILTRO rows that belong to the linked query named by the main
 * module's EditedLinkedQueryId. The grid and both edits share one data source, so the edits show
 * the grid's current row. Editar puts that row in edit state, Salvar posts it, and applyStates
 * keeps only the matching button and the value edit enabled.
 */
#include "notifications/fmCadFiltroNotificacao.hpp"

#include "framework/Dialogs.hpp"
#include "framework/widgets/TUniDBGrid.hpp"
#include "framework/widgets/TUniPanel.hpp"

namespace corvane::notifications {

using namespace corvane::framework;

TfmCadFiltroNotificacao::TfmCadFiltroNotificacao(Session& session)
    : TUniForm(session, "fmCadFiltroNotificacao"),
      module_(session::UniMainModule(session)),
      qFiltroNotiQuery_(own<TUniQuery>("qFiltroNotiQuery", module_.UniConnection())),
      dsFiltroNotiQuery_("dsFiltroNotiQuery", &qFiltroNotiQuery_) {
    setCaption("Filtros da notificação");
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);
    setWidth(560);
    setHeight(420);

    auto& fields = createFieldGroup(*this, "pnlCampos", Layout::Vertical);
    auto& parametro = fields.create<TUniDBEdit>("edParametro");
    parametro.setFieldLabel("Parâmetro:");
    parametro.setDataSource(&dsFiltroNotiQuery_);
    parametro.setDataField("MACRO_PARAM");
    // The name comes from the stored query's parameter and is what the value is matched by, so
    // only the value is editable.
    parametro.setEnabled(false);
    edValor_ = &fields.create<TUniDBEdit>("edValor");
    edValor_->setFieldLabel("Valor:");
    edValor_->setDataSource(&dsFiltroNotiQuery_);
    edValor_->setDataField("VALOR");
    auto& buttons = createFieldGroup(fields, "pnlBotoes", Layout::Horizontal);
    btnEditar_ = &buttons.create<TUniButton>("btnEditarFiltro");
    btnEditar_->setCaption("Editar");
    btnEditar_->onClick([this] { btnEditarClick(); });
    btnSalvar_ = &buttons.create<TUniButton>("btnSalvarFiltro");
    btnSalvar_->setCaption("Salvar");
    btnSalvar_->onClick([this] { btnSalvarClick(); });

    auto& grid = create<TUniDBGrid>("gridParametros");
    grid.setTitle("Lista de parâmetros");
    grid.setFlex(1);
    grid.setDataSource(&dsFiltroNotiQuery_);
    grid.addColumn("MACRO_PARAM", "Parâmetro").setFlex(1);
    grid.addColumn("VALOR", "Valor").setFlex(1);

    qFiltroNotiQuery_.setSql(
        "SELECT * FROM NOTI_QUERY_FILTRO N\nWHERE N.ID_NOTI_QUERY = :ID_NOTI_QUERY\nORDER BY N.ID");
    qFiltroNotiQuery_.setUpdateTable("NOTI_QUERY_FILTRO");
    // An empty id binds null, which no ID_NOTI_QUERY equals, so the grid opens empty.
    qFiltroNotiQuery_.setParam("ID_NOTI_QUERY", module_.EditedLinkedQueryId.empty()
                                                    ? db::Value{}
                                                    : db::Value(module_.EditedLinkedQueryId));
    dsFiltroNotiQuery_.open();
    applyStates(false);
}

TfmCadFiltroNotificacao::~TfmCadFiltroNotificacao() {
    // Discards an unsaved value when the form closes.
    if (dsFiltroNotiQuery_.editing()) dsFiltroNotiQuery_.cancel();
}

void TfmCadFiltroNotificacao::btnEditarClick() {
    if (qFiltroNotiQuery_.isEmpty()) return;
    dsFiltroNotiQuery_.edit();
    applyStates(true);
}

void TfmCadFiltroNotificacao::btnSalvarClick() {
    try {
        dsFiltroNotiQuery_.post();
    } catch (const std::exception& e) {
        showMessage(session(), e.what());
        // A failed post is shown and its edit cancelled, so the form always returns to browse
        // state.
        if (dsFiltroNotiQuery_.editing()) dsFiltroNotiQuery_.cancel();
    }
    applyStates(false);
    // Rereads the rows so the grid shows what is stored, after a save or after a failed one.
    dsFiltroNotiQuery_.refresh();
}

void TfmCadFiltroNotificacao::applyStates(bool editing) {
    // Editar and Salvar are never enabled together.
    btnEditar_->setEnabled(!editing);
    btnSalvar_->setEnabled(editing);
    edValor_->setEnabled(editing);
}

}  // namespace corvane::notifications
