/*
 * Builds and runs the rule definition screen: a grid of rules on the left, and record buttons over
 * the Cadastro, Consulta, Email and Mobile pages on the right, all bound to the datasets of
 * TModelCadNotificacao. Clicking a rule, cancelling and deleting pass through
 * gridNotificacoesCellClick, and saving runs much the same steps. openDetails reloads the rule's
 * dependent lists, showTabsForKind enables the page for its kind, and applyControlStates sets the
 * controls for browse or edit state. The kind and the e-mail body are not data-bound, so
 * btnSalvarClick copies them into the record. Filter and recipient rows are written straight
 * through the connection, linked queries through their dataset, and a rule can be sent at once
 * under the scheduler's lock.
 */
#include "notifications/fmNotificacao.hpp"

#include <mutex>

#include "framework/Dialogs.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniLabel.hpp"
#include "framework/widgets/TUniPanel.hpp"
#include "framework/widgets/TUniPopupMenu.hpp"
#include "notifications/Notificacao.hpp"
#include "server/ServerModule.hpp"

namespace corvane::notifications {

using namespace corvane::framework;

namespace {

// Forms opened modally by name through screens().
constexpr const char* kFiltroForm = "fmCadFiltroNotificacao";
constexpr const char* kDeviceForm = "fmUserDevice";
// Time edits are typed as HH:MM:SS, the form parseTimeOfDay reads with seconds.
constexpr const char* kTimeMask = "00:00:00";
// Column name and caption of each day flag, with Monday first. The columns are reached by name, so
// this order only sets the layout.
constexpr const char* kWeekdays[][2] = {{"SEGUNDA", "Segunda"}, {"TERCA", "Terça"}, {"QUARTA", "Quarta"},
                                        {"QUINTA", "Quinta"},   {"SEXTA", "Sexta"}, {"SABADO", "Sábado"},
                                        {"DOMINGO", "Domingo"}};

std::string upper(std::string text) {
    // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool flagSet(db::Query& query, const char* field) {
    // Returns false when the query is closed or has no current record.
    if (!query.isOpen() || !query.hasCurrentRecord() || (query.isEmpty() && !query.hasCurrentRecord()))
        return false;
    const db::Field value = query.field(field);
    // Null, and any value other than 1, read as unset.
    return !value.isNull() && value.asInteger() == 1;
}

TUniDBEdit& timeEdit(Widget& parent, const char* name, const char* field, const char* label,
                     DataSource& source) {
    auto& edit = parent.create<TUniDBEdit>(name);
    edit.setFieldLabel(label);
    edit.setMask(kTimeMask);
    edit.setDataSource(&source);
    edit.setDataField(field);
    return edit;
}

// Sends the rule on the server's connection under the scheduler's lock, so it never overlaps a pass.
void sendUnderTimerLock(const std::string& ruleId) {
    auto& server = server::UniServerModule();
    // Takes the scheduler's lock before the connection lease and holds it for the whole send.
    std::lock_guard tick(server.threadNotificacao().lock());
    auto lease = server.UniConnectionServer().acquire();
    // When the stored-query pool is the server's own pool, no second lease is taken from it.
    // Otherwise a lease from the stored-query pool is passed as the connection for the linked
    // queries.
    if (&server.storedQueryPool() == &server.UniConnectionServer())
        return sendNotification(ruleId, *lease, server.config().notifications);
    auto data = server.storedQueryPool().acquire();
    sendNotification(ruleId, *lease, server.config().notifications, &*data);
}

}  // namespace

TfmNotificacao::TfmNotificacao(Widget& parent)
    : TUniFrame(parent, "fmNotificacao"),
      module_(session::UniMainModule(session())),
      model_(std::make_unique<TModelCadNotificacao>(*this, module_.UniConnection())) {
    setLayout(Layout::Vertical);
    setAlign(BoxAlign::Stretch);
    createScreenTitle(*this, "Cadastro de notificações");

    auto& body = create<TUniContainerPanel>("pnlCorpo");
    body.setLayout(Layout::Horizontal);
    body.setAlign(BoxAlign::Stretch);
    body.setFlex(1);
    buildList(body);

    auto& right = body.create<TUniContainerPanel>("pnlDireita");
    right.setLayout(Layout::Vertical);
    right.setAlign(BoxAlign::Stretch);
    right.setFlex(2);
    buttons_ = createRecordButtons(right);
    buttons_.novo->onClick([this] { btnNovoClick(); });
    buttons_.salvar->onClick([this] { btnSalvarClick(); });
    // Editar only changes the state; the controls follow through applyControlStates.
    buttons_.editar->onClick([this] {
        model_->dsNotificacao.edit();
        applyControlStates();
    });
    buttons_.cancelar->onClick([this] {
        // Cancel reloads the whole screen from the record it returns to.
        model_->dsNotificacao.cancel();
        gridNotificacoesCellClick();
    });
    buttons_.excluir->onClick([this] { btnExcluirClick(); });

    pages_ = &right.create<TUniPageControl>("pgNotificacao");
    pages_->setFlex(1);
    tabCadastro_ = &pages_->addPage("Cadastro", false);
    buildCadastro(*tabCadastro_);
    auto& tabConsulta = pages_->addPage("Consulta", false);
    buildConsulta(tabConsulta);
    tabEmail_ = &pages_->addPage("Email", false);
    buildEmail(*tabEmail_);
    tabMobile_ = &pages_->addPage("Mobile", false);
    buildMobile(*tabMobile_);
    // Switching to Mobile or Email reopens that page's list of available users.
    pages_->onChange([this] {
        if (pages_->activePage() == tabMobile_) model_->openAvailableUsers(model_->dsUserDevice);
        if (pages_->activePage() == tabEmail_) model_->openAvailableUsers(model_->dsUsuarios);
    });

    // Set before dsDashboard opens, so the dashboard list is the signed-in user's.
    model_->qDashboard.setParam("USUARIO", module_.UserKey);
    model_->dsNotificacao.open();
    model_->dsConsulta.open();
    model_->dsDashboard.open();
    // Loads the details of the current rule before the Cadastro page is shown.
    gridNotificacoesCellClick();
    pages_->setActivePage(*tabCadastro_);
}

TfmNotificacao::~TfmNotificacao() = default;

void TfmNotificacao::buildList(Widget& parent) {
    auto& grid = parent.create<TUniDBGrid>("gridNotificacoes");
    grid.setTitle("Lista de notificações");
    grid.setCls("panel-header-bi x-panel-title-bi");
    grid.setFlex(1);
    grid.setDataSource(&model_->dsNotificacao);
    grid.addColumn("ID", "ID").setWidth(60);
    grid.addColumn("TIPO", "Tipo").setWidth(80);
    grid.addColumn("DESCRICAO", "Descrição").setFlex(1).setFilter(ColumnFilter("Descrição"));
    // This is the only action column, so any column action sends the rule.
    grid.addActionColumn("Enviar").addActionButton("Envia Notificação", "fa fa-paper-plane");
    grid.onCellClick = [this](const std::string&, const std::string&) { gridNotificacoesCellClick(); };
    grid.onColumnAction = [this](GridColumn&, int) { btnEnviarClick(); };
    grid.onColumnFilter = [this](GridColumn&, const std::string& typed) {
        // The typed text is wrapped in % on both sides, and clearing the filter sets "%%". The
        // refresh can change the current rule, so the screen is reloaded.
        model_->qNotificacao.setParam("DESCRICAO", "%" + typed + "%");
        model_->dsNotificacao.refresh();
        gridNotificacoesCellClick();
    };
    grid.onClearFilters = [this] {
        model_->qNotificacao.setParam("DESCRICAO", "%%");
        model_->dsNotificacao.refresh();
        gridNotificacoesCellClick();
    };
}

TUniDBCheckBox& TfmNotificacao::checkBox(Widget& parent, const char* name, const char* field,
                                         const char* caption) {
    auto& box = parent.create<TUniDBCheckBox>(name);
    box.setCaption(caption);
    box.setDataSource(&model_->dsNotificacao);
    box.setDataField(field);
    return box;
}

void TfmNotificacao::buildCadastro(TUniTabSheet& tab) {
    auto& fields = createFieldGroup(tab, "pnlCadastro", Layout::Vertical);
    edDescricao_ = &fields.create<TUniDBEdit>("edDescricao");
    edDescricao_->setFieldLabel("Descrição");
    edDescricao_->setDataSource(&model_->dsNotificacao);
    edDescricao_->setDataField("DESCRICAO");
    // Not bound to TIPO: showTabsForKind copies TIPO into it in browse state, and btnSalvarClick
    // writes it back.
    cbTipo_ = &fields.create<TUniComboBox>("cbTipo");
    cbTipo_->setFieldLabel("Tipo notificação");
    cbTipo_->setItems({"Email", "Mobile"});
    cbTipo_->onChange([this] { cbTipoChange(); });
    checkBox(fields, "ckAtivo", "ATIVO", "Ativo?");
    ckUserDest_ = &checkBox(fields, "ckUserDest", "USER_DEST", "Destinatário é usuário?");
    ckUserDest_->onChange([this] { applyControlStates(); });

    fields.create<TUniLabel>("lblDias").setCaption("Dias da semana");
    auto& days = createFieldGroup(fields, "grpDias", Layout::Horizontal);
    // Each day box is named "ck" followed by its column, for example ckSEGUNDA.
    for (const auto& [field, caption] : kWeekdays)
        checkBox(days, ("ck" + std::string(field)).c_str(), field, caption);

    fields.create<TUniLabel>("lblFrequencia").setCaption("Frequência de disparo");
    auto& timer = createFieldGroup(fields, "grpFrequencia", Layout::Vertical);
    // Hourly and daily exclude each other: each handler clears the other flag, and
    // applyControlStates disables the other box.
    ckTimerHoras_ = &checkBox(timer, "ckTimerHoras", "TIMER_HORAS", "A cada hora");
    ckTimerHoras_->onChange([this] { ckTimerHorasChange(); });
    ckTimerDiario_ = &checkBox(timer, "ckTimerDiario", "TIMER_DIARIO", "A cada 24 horas");
    ckTimerDiario_->onChange([this] { ckTimerDiarioChange(); });
    // Used by daily rules only; the hourly handler clears it.
    edHoraEspecifica_ =
        &timeEdit(timer, "edHoraEspecifica", "HORA_ESPECIFICA", "Hora Especifica", model_->dsNotificacao);
    // The window of the day; isInsideWindow uses 05:59 to 18:01 when HORA_INICIO is empty.
    timeEdit(timer, "edHoraInicio", "HORA_INICIO", "Horario inicial", model_->dsNotificacao);
    timeEdit(timer, "edHoraFim", "HORA_FIM", "Horario de parada", model_->dsNotificacao);
}

void TfmNotificacao::buildConsulta(TUniTabSheet& tab) {
    tab.setLayout(Layout::Vertical);
    tab.setAlign(BoxAlign::Stretch);
    auto& row = createFieldGroup(tab, "pnlConsulta", Layout::Horizontal);
    cbConsultas_ = &row.create<TUniLookupList>("cbConsultas");
    cbConsultas_->setFieldLabel("Consultas");
    cbConsultas_->setAnyMatch(true);
    cbConsultas_->setFlex(1);
    auto& add = row.create<TUniButton>("btnAddConsulta");
    add.setCaption("Adicionar");
    add.onClick([this] { btnAddConsultaClick(); });

    auto& grid = tab.create<TUniDBGrid>("gridConsultas");
    grid.setTitle("Consultas vinculadas");
    grid.setFlex(1);
    grid.setDataSource(&model_->dsConsultaNot);
    grid.addColumn("ID_CONSULTA", "Id").setWidth(70);
    grid.addColumn("DESCRICAO", "Descrição").setFlex(1);
    grid.addActionColumn("Excluir").addActionButton("Excluir", "fa fa-trash");
    grid.addActionColumn(" Add Filtros").addActionButton("Adicionar filtros", "fa fa-filter");
    grid.onColumnAction = [this](GridColumn& column, int) {
        // Action columns are told apart by title: Excluir gives 0, and any other (the filter
        // column) gives 1.
        gridConsultasAction(column.title() == "Excluir" ? 0 : 1);
    };
    auto& menu = tab.create<TUniPopupMenu>("pmConsultas");
    menu.addItem("deleteRow", "Delete Row", [this] {
        // Unlike the Excluir column, the menu deletes without asking.
        if (!model_->qConsultaNot.isEmpty()) model_->dsConsultaNot.remove();
    });
    grid.onContextMenu([&menu](int x, int y) { menu.popup(x, y); });
}

TUniDBGrid& TfmNotificacao::recipientsGrid(Widget& parent, const char* name) {
    auto& grid = parent.create<TUniDBGrid>(name);
    grid.setFlex(1);
    // Checkbox multi-selection lets addRecipients and removeRecipients act on every checked row.
    grid.setCheckboxSelect(true);
    grid.setMultiSelect(true);
    return grid;
}

// The users the rule can still receive, checked to be added, narrowed by name in their query.
TUniDBGrid& TfmNotificacao::availableUsersGrid(Widget& parent, const char* name, const char* title,
                                               DataSource& users) {
    auto& grid = recipientsGrid(parent, name);
    grid.setTitle(title);
    grid.setDataSource(&users);
    grid.addColumn("NOME_USUARIO", "Nome").setFlex(1).setFilter(ColumnFilter("Nome"));
    // users is a member of the model, which the frame owns, so the captured reference lives as
    // long as the grid.
    grid.onColumnFilter = [&users](GridColumn&, const std::string& typed) {
        users.query().setParam("NOME_USUARIO", "%" + typed + "%");
        users.refresh();
    };
    return grid;
}

void TfmNotificacao::buildEmail(TUniTabSheet& tab) {
    tab.setLayout(Layout::Fit);
    auto& sub = tab.create<TUniPageControl>("pgEmail");
    auto& corpo = sub.addPage("Corpo da mensagem", false);
    corpo.setLayout(Layout::Vertical);
    corpo.setAlign(BoxAlign::Stretch);
    auto& assunto = corpo.create<TUniDBEdit>("edAssunto");
    assunto.setFieldLabel("Assunto");
    assunto.setDataSource(&model_->dsNotificacao);
    assunto.setDataField("ASSUNTO");
    // Not bound to CORPO_MENSAGEM: loadBody fills it, and btnSalvarClick writes it back.
    edCorpo_ = &corpo.create<TUniHTMLSourceEditor>("edCorpo");
    edCorpo_->setFlex(1);

    tabDestinatarios_ = &sub.addPage("Destinatários", false);
    tabDestinatarios_->setLayout(Layout::Horizontal);
    tabDestinatarios_->setAlign(BoxAlign::Stretch);
    gridUsuarios_ = &availableUsersGrid(*tabDestinatarios_, "gridUsuarios", "Usuários", model_->dsUsuarios);
    gridUsuarios_->addColumn("EMAIL", "E-mail").setFlex(1);
    auto& moves = tabDestinatarios_->create<TUniContainerPanel>("pnlMoverEmail");
    moves.setLayout(Layout::Vertical);
    auto& add = moves.create<TUniButton>("btnAddEmail");
    add.setCaption(">");
    add.onClick([this] { addRecipients(*gridUsuarios_); });
    auto& remove = moves.create<TUniButton>("btnRemoveEmail");
    remove.setCaption("<");
    // gridDestinatarios_ is read when the button is clicked, which is after it is assigned below.
    remove.onClick([this] { removeRecipients(*gridDestinatarios_, model_->dsUsuarios); });
    gridDestinatarios_ = &recipientsGrid(*tabDestinatarios_, "gridDestinatarios");
    gridDestinatarios_->setTitle("Destinatários da notificação");
    // The e-mail and mobile recipient grids share dsCadEmailUser, whose ID removeRecipients
    // deletes from NOTIFICACAO_USER.
    gridDestinatarios_->setDataSource(&model_->dsCadEmailUser);
    gridDestinatarios_->addColumn("NOME_USUARIO", "Nome").setFlex(1);
    gridDestinatarios_->addColumn("EMAIL", "E-mail").setFlex(1);

    auto& previewTab = sub.addPage("Preview", false);
    previewTab.setLayout(Layout::Fit);
    preview_ = &previewTab.create<TUniHTMLFrame>("htmlPreview");
    sub.onChange([this, &sub, &previewTab] {
        // The preview shows the editor's current text, whether saved or not.
        if (sub.activePage() == &previewTab) preview_->setHtml(edCorpo_->text());
        if (sub.activePage() == tabDestinatarios_) model_->openAvailableUsers(model_->dsUsuarios);
    });
    sub.setActivePage(corpo);
}

void TfmNotificacao::buildMobile(TUniTabSheet& tab) {
    tab.setLayout(Layout::Vertical);
    tab.setAlign(BoxAlign::Stretch);
    auto& fields = createFieldGroup(tab, "pnlMobile", Layout::Vertical);
    auto& dashboard = fields.create<TUniDBLookupComboBox>("cbPainel");
    dashboard.setFieldLabel("Painel de abertura");
    dashboard.setListSource(&model_->dsDashboard);
    dashboard.setKeyField("ID_DASHBOARD");
    dashboard.setListField("NOME_OPCAO");
    dashboard.setDataSource(&model_->dsNotificacao);
    // Stores the ID_DASHBOARD chosen from the user's dashboard list in PARAM_MOBILE_ID_DASH.
    dashboard.setDataField("PARAM_MOBILE_ID_DASH");
    auto& text = fields.create<TUniDBMemo>("edCorpoMobile");
    text.setFieldLabel("Texto da menssagem:");
    text.setDataSource(&model_->dsNotificacao);
    text.setDataField("CORPO_MENSAGEM_MOBILE");

    auto& lists = tab.create<TUniContainerPanel>("pnlDestinatariosMobile");
    lists.setLayout(Layout::Horizontal);
    lists.setAlign(BoxAlign::Stretch);
    lists.setFlex(1);
    gridUsuariosMobile_ =
        &availableUsersGrid(lists, "gridUsuariosMobile", "Destinarários: Usuários", model_->dsUserDevice);
    auto& moves = lists.create<TUniContainerPanel>("pnlMoverMobile");
    moves.setLayout(Layout::Vertical);
    auto& add = moves.create<TUniButton>("btnAddMobile");
    add.setCaption(">");
    add.onClick([this] { addRecipients(*gridUsuariosMobile_); });
    auto& remove = moves.create<TUniButton>("btnRemoveMobile");
    remove.setCaption("<");
    remove.onClick([this] { removeRecipients(*gridDestinatariosMobile_, model_->dsUserDevice); });
    gridDestinatariosMobile_ = &recipientsGrid(lists, "gridDestinatariosMobile");
    gridDestinatariosMobile_->setTitle("Destinatários da notificação");
    gridDestinatariosMobile_->setDataSource(&model_->dsCadEmailUser);
    gridDestinatariosMobile_->addColumn("NOME_USUARIO", "Nome").setFlex(1);
    gridDestinatariosMobile_->addActionColumn("Aparelhos")
        .addActionButton("Devices do usuário", "fa fa-mobile");
    gridDestinatariosMobile_->onColumnAction = [this](GridColumn&, int) {
        // The user is taken from qCadEmailUser's current row, not from the action's row argument.
        module_.DeviceListUserKey = model_->qCadEmailUser.field("SEQ_PLA_USUARIO").asString();
        screens().openForm(kDeviceForm, session()).showModal();
    };
}

void TfmNotificacao::gridNotificacoesCellClick() {
    // applyControlStates runs last because it reads the kind text that showTabsForKind puts in
    // cbTipo_.
    model_->openDetails();
    showTabsForKind();
    loadBody();
    applyControlStates();
}

void TfmNotificacao::btnNovoClick() {
    model_->dsNotificacao.append();
    // The unbound controls are cleared by hand, because appending a record does not reset them.
    cbTipo_->setText("");
    edCorpo_->setText("");
    preview_->setHtml("");
    model_->openDetails();
    applyControlStates();
    edDescricao_->setFocus();
}

void TfmNotificacao::btnSalvarClick() {
    auto& rule = model_->qNotificacao;
    try {
        // A new rule takes its ID from the sequence; an edited one keeps its own.
        if (rule.state() == db::DatasetState::Insert)
            rule.field("ID").setValue(session::nextSequenceId(module_));
        rule.field("TIPO").setValue(cbTipo_->text());
        const std::string body = edCorpo_->text();
        // The body is written only for non-mobile kinds and only when the editor has text, so
        // emptying the editor keeps the stored body.
        if (upper(cbTipo_->text()) != "MOBILE" && !body.empty()) rule.field("CORPO_MENSAGEM").setValue(body);
        model_->dsNotificacao.post();
    } catch (const std::exception& e) {
        // A failed save is reported and its edits cancelled; the steps below run either way.
        toastFailure(session(), "Erro ao salver: ", e.what());
        if (model_->dsNotificacao.editing()) model_->dsNotificacao.cancel();
    }
    preview_->setHtml(edCorpo_->text());
    model_->openDetails();
    showTabsForKind();
    applyControlStates();
}

void TfmNotificacao::btnExcluirClick() {
    try {
        model_->dsNotificacao.remove();
    } catch (const std::exception& e) {
        alertError(session(), e.what());
    }
    // Reloads from whichever record is current after the delete or its failure.
    gridNotificacoesCellClick();
}

void TfmNotificacao::btnEnviarClick() {
    const std::string ruleId = model_->currentRuleId();
    if (ruleId.empty()) return;
    // ruleId is copied into the callback, so the rule sent is the one clicked even if the
    // selection moves; send errors are shown as a toast.
    waitMask(session(), "Enviando notificação....", [this, ruleId] {
        try {
            sendUnderTimerLock(ruleId);
        } catch (const std::exception& e) {
            toastFailure(session(), "Erro ao enviar notificação: ", e.what());
        }
    });
}

void TfmNotificacao::cbTipoChange() {
    const bool mobile = upper(cbTipo_->text()) == "MOBILE";
    // Choosing Mobile while editing sets USER_DEST to 0, and ckUserDest is disabled for that kind;
    // the Scrolled notice lets the bound controls show the change.
    if (mobile && model_->dsNotificacao.editing()) model_->qNotificacao.field("USER_DEST").setValue(0);
    model_->dsNotificacao.notify(DataEvent::Scrolled);
    showTabsForKind();
    applyControlStates();
}

void TfmNotificacao::ckTimerDiarioChange() {
    if (flagSet(model_->qNotificacao, "TIMER_DIARIO") && model_->dsNotificacao.editing()) {
        model_->qNotificacao.field("TIMER_HORAS").setValue(0);
        model_->dsNotificacao.notify(DataEvent::Scrolled);
    }
    applyControlStates();
}

void TfmNotificacao::ckTimerHorasChange() {
    if (flagSet(model_->qNotificacao, "TIMER_HORAS") && model_->dsNotificacao.editing()) {
        model_->qNotificacao.field("TIMER_DIARIO").setValue(0);
        // Hourly rules have no specific time, so HORA_ESPECIFICA is cleared along with
        // TIMER_DIARIO.
        model_->qNotificacao.field("HORA_ESPECIFICA").clear();
        model_->dsNotificacao.notify(DataEvent::Scrolled);
    }
    applyControlStates();
}

void TfmNotificacao::btnAddConsultaClick() {
    const std::string ruleId = model_->currentRuleId();
    if (ruleId.empty() || cbConsultas_->value().empty()) return;
    auto& linked = model_->dsConsultaNot;
    try {
        linked.append();
        model_->qConsultaNot.field("ID").setValue(session::nextSequenceId(module_));
        // A non-numeric value makes stoll throw; the catch reports it and cancels the append.
        model_->qConsultaNot.field("ID_CONSULTA")
            .setValue(static_cast<std::int64_t>(std::stoll(cbConsultas_->value())));
        model_->qConsultaNot.field("ID_NOTIFICACAO").setValue(ruleId);
        linked.post();
    } catch (const std::exception& e) {
        toastFailure(session(), "Erro ao salvar consulta: ", e.what());
        if (linked.editing()) linked.cancel();
    }
    // Refreshed after success or failure, so the grid shows the stored links.
    linked.refresh();
}

void TfmNotificacao::gridConsultasAction(int button) {
    if (model_->qConsultaNot.isEmpty()) return;
    if (button == 1) return addFiltrosClick();
    // The callback removes the row that is current when the user answers yes.
    confirm(session(), "Deseja Excluir o filtro?", [this](bool yes) {
        if (!yes) return;
        model_->dsConsultaNot.remove();
        model_->dsConsultaNot.refresh();
    });
}

// One filter value per named parameter of the stored query, created empty the first time.
void TfmNotificacao::addFiltrosClick() {
    try {
        // Set before the filter form opens, because its constructor reads it to choose its rows.
        module_.EditedLinkedQueryId = model_->qConsultaNot.field("ID").asString();
        db::Connection& connection = module_.UniConnection();
        db::Query stored(connection);
        stored.setSql("SELECT * FROM CADCONSULTA WHERE ID = :ID");
        stored.setParam("ID", model_->qConsultaNot.field("ID_CONSULTA").asString());
        stored.open();
        db::Query parameters(connection);
        // The stored text is assigned only so that the Query parses its named parameters; it is
        // never opened.
        parameters.setSql(stored.field("QUERY").asString());
        for (const auto& param : parameters.params()) {
            db::Query existing(connection);
            // Names are compared ignoring case, so reopening never adds a second row for a
            // parameter, and rows for parameters no longer in the query stay.
            existing.setSql(
                "SELECT ID FROM NOTI_QUERY_FILTRO WHERE ID_NOTI_QUERY = :ID AND UPPER(MACRO_PARAM) = "
                "UPPER(:P)");
            existing.setParam("ID", module_.EditedLinkedQueryId);
            existing.setParam("P", param.name);
            existing.open();
            if (!existing.isEmpty()) continue;
            connection.execute(
                "INSERT INTO NOTI_QUERY_FILTRO (ID, ID_NOTI_QUERY, MACRO_PARAM, VALOR) VALUES (:ID, :Q, :P, "
                "NULL)",
                {{"ID", session::nextSequenceId(module_)},
                 {"Q", module_.EditedLinkedQueryId},
                 {"P", param.name}});
        }
        // Opened only after the rows exist, so every parameter appears in the form's list.
        screens().openForm(kFiltroForm, session()).showModal();
    } catch (const std::exception& e) {
        toastFailure(session(), "Erro ao abrir filtro da query: ", e.what());
    }
    // Refreshed whether or not the form opened.
    model_->dsConsultaNot.refresh();
}

void TfmNotificacao::addRecipients(TUniDBGrid& available) {
    const std::string ruleId = model_->currentRuleId();
    if (ruleId.empty()) return;
    // Each checked row becomes a NOTIFICACAO_USER row for its SEQ_PLA_USUARIO, with a new sequence
    // id.
    available.forEachSelected([&] {
        module_.UniConnection().execute(
            "INSERT INTO NOTIFICACAO_USER (ID, ID_NOTIFICACAO, SEQ_PLA_USUARIO) VALUES (:ID, :N, :U)",
            {{"ID", session::nextSequenceId(module_)},
             {"N", ruleId},
             {"U", available.dataSource()->query().field("SEQ_PLA_USUARIO").asString()}});
    });
    model_->openDetails();
    // Reopening both lists makes an added user leave the available one.
    model_->openAvailableUsers(*available.dataSource());
}

void TfmNotificacao::removeRecipients(TUniDBGrid& chosen, DataSource& available) {
    std::vector<std::string> ids;
    // The ids are read from qCadEmailUser, the query behind both recipient grids.
    chosen.forEachSelected([&] { ids.push_back(model_->qCadEmailUser.field("ID").asString()); });
    for (const auto& id : ids) {
        module_.UniConnection().execute("DELETE FROM NOTIFICACAO_USER WHERE ID = :ID", {{"ID", id}});
    }
    model_->openDetails();
    model_->openAvailableUsers(available);
}

// "Email" and "Mobile" are never enabled together.
void TfmNotificacao::showTabsForKind() {
    const bool editing = model_->dsNotificacao.editing();
    // While editing, the kind is the combo's unsaved choice; otherwise it is the record's TIPO,
    // and "" when there is no rule. Any other text enables neither page.
    const std::string kind =
        upper(editing                          ? cbTipo_->text()
              : model_->qNotificacao.isEmpty() ? ""
                                               : model_->qNotificacao.field("TIPO").asString());
    if (!editing)
        cbTipo_->setText(model_->qNotificacao.isEmpty() ? "" : model_->qNotificacao.field("TIPO").asString());
    tabEmail_->setEnabled(kind == "EMAIL");
    tabMobile_->setEnabled(kind == "MOBILE");
    // Moves the active page off a page that was just disabled.
    if (kind == "MOBILE" && pages_->activePage() == tabEmail_) pages_->setActivePage(*tabMobile_);
    if (kind == "EMAIL" && pages_->activePage() == tabMobile_) pages_->setActivePage(*tabEmail_);
}

void TfmNotificacao::loadBody() {
    // With no rule, the editor and the preview are emptied.
    const bool hasRule = !model_->qNotificacao.isEmpty() && model_->qNotificacao.hasCurrentRecord();
    const std::string body = hasRule ? model_->qNotificacao.field("CORPO_MENSAGEM").asString() : "";
    edCorpo_->setText(body);
    preview_->setHtml(body);
}

void TfmNotificacao::applyControlStates() {
    const bool editing = model_->dsNotificacao.editing();
    buttons_.applyStates(editing);
    cbTipo_->setReadOnly(!editing);
    const bool mobile = upper(cbTipo_->text()) == "MOBILE";
    ckUserDest_->setEnabled(!mobile);
    const bool daily = flagSet(model_->qNotificacao, "TIMER_DIARIO");
    const bool hourly = flagSet(model_->qNotificacao, "TIMER_HORAS");
    // Each timer box is disabled while the other flag is set, and the specific time is editable
    // only for a daily, non-hourly rule.
    ckTimerHoras_->setEnabled(!daily);
    ckTimerDiario_->setEnabled(!hourly);
    edHoraEspecifica_->setEnabled(daily && !hourly);
    cbConsultas_->setEnabled(editing);
    edCorpo_->setReadOnly(!editing);
    // The Destinatários page is enabled only for rules whose recipients are users (USER_DEST = 1).
    tabDestinatarios_->setEnabled(flagSet(model_->qNotificacao, "USER_DEST"));
    for (auto* grid : {gridUsuarios_, gridDestinatarios_, gridUsuariosMobile_, gridDestinatariosMobile_}) {
        grid->setEnabled(editing);
    }
    std::vector<ListItem> items;
    auto& consultas = model_->qConsulta;
    // The query list is rebuilt from qConsulta on every call, which leaves that query at its end.
    for (consultas.first(); !consultas.eof(); consultas.next()) {
        items.push_back({consultas.field("ID").asString(), consultas.field("DESCRICAO").asString()});
    }
    cbConsultas_->setItems(items);
}

}  // namespace corvane::notifications
