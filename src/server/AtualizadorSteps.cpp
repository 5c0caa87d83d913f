/*
 * Builds the ordered list of numbered schema steps that Atualizador applies. Each table is
 * described as a TableDef made of ColumnDef values and, when it has foreign keys, a list of
 * {constraint name, column, referenced table}. schemaSteps turns these definitions, and column
 * additions, drops and data fixes, into statement text through the given Dialect. A TableDef
 * describes the table as its creating step first built it. Atualizador skips any step whose number
 * is already recorded in ATUALIZADOR_BI, so editing a TableDef or the statement of a recorded
 * number only changes databases that have not run that step yet; a change to existing databases
 * needs a new step appended with the next number.
 */
#include "db/Dialect.hpp"
#include "server/Atualizador.hpp"

namespace corvane::server {

namespace {

using db::clob;
using db::ColumnDef;
using db::date;
using db::longRaw;
using db::number;
using db::TableDef;
using db::timestamp;
using db::varchar;

// The ID column of a table: numeric with the given precision (5 unless a caller asks, as the later
// tables do with key(6)). Its third field is true, like a required column's, and its default text
// is empty.
ColumnDef key(int precision = 5) {
    return {"ID", number(precision), true, ""};
}
// A column with the third field set to true and no default. These four helpers differ only in that
// flag and in the default text, which is empty except in withDefault.
ColumnDef required(std::string name, db::SqlType type) {
    return {std::move(name), type, true, ""};
}
// A column with the third field false and no default. Most foreign-key columns that may be left
// unset, such as DASHFILTROS.ID_CONSULTA, are built this way.
ColumnDef optional(std::string name, db::SqlType type) {
    return {std::move(name), type, false, ""};
}
// The default is passed as SQL text, not as a number, so "0" and "1" reach the dialect exactly as
// written here.
ColumnDef withDefault(std::string name, db::SqlType type, std::string value) {
    return {std::move(name), type, false, std::move(value)};
}

// CADCATEGORIA has no foreign keys. CADCONSULTA, CADINDICADOR and CADDASHBOARD all point at it,
// which is why it is created in step 1, before any of them.
const TableDef kCadCategoria{"CADCATEGORIA",
                             {key(), required("DESCRICAO", varchar(100)), optional("IDEXPORTA", number(5))}};

// The foreign key names only the local column and the referenced table; which column it points to
// is left to the dialect's createTable. Step 2 comes after step 1 because CADCATEGORIA must
// already exist.
const TableDef kCadConsulta{"CADCONSULTA",
                            {key(), required("DESCRICAO", varchar(200)), optional("QUERY", clob()),
                             required("ID_CATEGORIA", number(5)), withDefault("FILTRO", number(1), "0"),
                             optional("IDEXPORTA", number(5))},
                            {{"FK_CADCONSULTA_IDCATEGORIA", "ID_CATEGORIA", "CADCATEGORIA"}}};

// CONSULTACAMPO depends on CADCONSULTA (step 2) and is created in step 3. Its ID_ORDENACAO column
// is added later in step 43 with default 0, and step 44 fills it.
const TableDef kConsultaCampo{"CONSULTACAMPO",
                              {key(), required("ID_CONSULTA", number(5)), required("CAMPO", varchar(200)),
                               optional("DESC_CAMPO", varchar(200)), optional("TIPO_CAMPO", varchar(200)),
                               optional("IDEXPORTA", number(5))},
                              {{"FK_CONSULTACAMPO_IDCONSULTA", "ID_CONSULTA", "CADCONSULTA"}}};

// CADINDICADOR depends on both CADCONSULTA and CADCATEGORIA. It is widened later by steps 24, 25,
// 29, 30, 31, 53 and 54, so the full set of columns is this list plus those additions.
const TableDef kCadIndicador{
    "CADINDICADOR",
    {key(), required("DESCRICAO", varchar(100)), optional("TP_INDICADOR", varchar(50)),
     required("ID_CONSULTA", number(5)), required("ID_CATEGORIA", number(5)),
     optional("CORTOPO_CARD", varchar(10)), optional("IMG_CARD", varchar(1000)),
     optional("GRAF_LEGEND", number(5)), optional("IDEXPORTA", number(5)),
     withDefault("DRILLDOWN", number(5), "0"), optional("ID_IND_DRILLDOWN", number(5)),
     withDefault("LABEL_PERCENT", number(1), "0")},
    {{"FK_CADINDICADOR_IDCONSULTA", "ID_CONSULTA", "CADCONSULTA"},
     {"FK_CADINDICADOR_IDCATEGORIA", "ID_CATEGORIA", "CADCATEGORIA"}}};

// The DESC_CAMPO declared here is dropped again by step 32. A database created from scratch still
// makes it in step 5 and then loses it, because every step runs in order. TXT_PROGRESS, ATIVA_MEMO
// and ID_ORDENACAO arrive in steps 26, 28 and 33.
const TableDef kCadIndicadorItens{
    "CADINDICADOR_ITENS",
    {key(), required("ID_INDICADOR", number(5)), optional("CAMPO", varchar(100)),
     optional("DESC_CAMPO", varchar(100)), optional("SERIE", number(5)), optional("AGRUPADOR", number(5)),
     optional("IDEXPORTA", number(5)), optional("TXT_CARD", varchar(200)),
     optional("TP_GRAFICO", varchar(50)), optional("COR_SERIE", varchar(100)),
     withDefault("ATIVA_TOTALIZADOR", number(1), "0"), optional("TIPO_TOTALIZADOR", varchar(20)),
     withDefault("ATIVA_FILTRO_TABELA", number(1), "0"), withDefault("CHART_SERIE_OPOSTA", number(1), "0")},
    {{"FKCADINDICADOR_ITEMS_IDIND", "ID_INDICADOR", "CADINDICADOR"}}};

// The TIMER column is optional and has no default, unlike the flag columns elsewhere. It
// references only CADCATEGORIA, so step 6 could follow step 1 directly.
const TableDef kCadDashboard{"CADDASHBOARD",
                             {key(), required("DESCRICAO", varchar(100)), required("ID_CATEGORIA", number(5)),
                              optional("IDEXPORTA", number(5)), optional("TIMER", number(5))},
                             {{"FK_CADDASHBOARD_IDCATEGORIA", "ID_CATEGORIA", "CADCATEGORIA"}}};

// Both foreign keys exist right after step 7. Step 56 later drops FK_DASHINDICADOR_IDINDICADOR by
// that exact name, so renaming the constraint here would make step 56 miss it on new databases.
// IND_FILTRO is added in step 39.
const TableDef kDashIndicador{
    "DASHINDICADOR",
    {key(), required("ID_DASHBOARD", number(5)), required("ID_INDICADOR", number(5)),
     optional("TOP", number(10)), optional("LEFT", number(10)), optional("LARGURA", number(10)),
     optional("ALTURA", number(10)), optional("IDEXPORTA", number(5))},
    {{"FK_DASHINDICADOR_IDDASHBOARD", "ID_DASHBOARD", "CADDASHBOARD"},
     {"FK_DASHINDICADOR_IDINDICADOR", "ID_INDICADOR", "CADINDICADOR"}}};

// DASHFILTROS points at CADCONSULTA and CADDASHBOARD, so it is created in step 8, after both.
// ID_CONSULTA has the third field false while still carrying a foreign key. ID_ORDENACAO, REALTIME
// and TIPO_REALTIME are added by steps 34, 37 and 38.
const TableDef kDashFiltros{
    "DASHFILTROS",
    {key(), required("MACRO", varchar(20)), optional("ID_CONSULTA", number(5)),
     required("ID_DASHBOARD", number(5)), optional("CODIGO", varchar(2000)),
     optional("MULTISELECAO", number(5)), optional("TIPO_FILTRO", varchar(50)),
     optional("VALOR_PADRAO", varchar(50)), optional("DESC_MACRO", varchar(50)),
     optional("IDEXPORTA", number(5)), optional("TP_MACRO_PARAM", number(5)),
     optional("VLR_PADRAO_DATA", varchar(200)), withDefault("VISIVEL", number(1), "0")},
    {{"FK_DASHFILTROS_IDCONSULTA", "ID_CONSULTA", "CADCONSULTA"},
     {"FK_DASHFILTROS_IDDASHBOARD", "ID_DASHBOARD", "CADDASHBOARD"}}};

// MENUS, MENU_OPCOES and MENU_ITENS form a chain of foreign keys. Steps 9, 10 and 11 create them
// in that order, so each one's referenced table already exists.
const TableDef kMenus{"MENUS", {key(), optional("NOME_MENU", varchar(50))}};

// ID_DASHBOARD holds a dashboard id but has no foreign key to CADDASHBOARD. Only ID_MENU is
// enforced.
const TableDef kMenuOpcoes{"MENU_OPCOES",
                           {key(), required("ID_MENU", number(5)), optional("NOME_OPCAO", varchar(70)),
                            optional("FORM", varchar(50)), optional("FORM_MOBILE", varchar(50)),
                            optional("ID_DASHBOARD", number(5)), optional("ATIVO", varchar(1))},
                           {{"FK_MENU_OPCOES_IDMENU", "ID_MENU", "MENUS"}}};

// SEQ_PLA_USUARIO is text, not a number. The same column name appears with other widths (10 here,
// 100 or 200 in other tables).
const TableDef kMenuItens{
    "MENU_ITENS",
    {key(), required("ID_MENUOPCAO", number(5)), required("SEQ_PLA_USUARIO", varchar(10))},
    {{"FK_MENU_ITENS_IDMENUOPCAO", "ID_MENUOPCAO", "MENU_OPCOES"}}};

// IMPORTADASH declares no foreign keys, so its *_ORI, ID_ORIGEM and ID_DESTINO columns are plain
// numbers that the database does not check against other tables.
const TableDef kImportaDash{
    "IMPORTADASH",
    {key(), required("SEQ_PLA_USUARIO", varchar(100)), required("NOME_TABELA", varchar(100)),
     optional("ID_ORIGEM", number(5)), optional("ID_DESTINO", number(5)),
     optional("ID_DASHBOARD_ORI", number(5)), optional("ID_CATEGORIA_ORI", number(5)),
     optional("ID_INDICADOR_ORI", number(5)), optional("ID_CONSULTA_ORI", number(5)),
     optional("ID_IND_ITENS_ORI", number(5))}};

// number(12, 2) is the two-argument form of the type helper, used here for VALOR_INI and
// VALOR_FIM. The foreign key points at CADINDICADOR_ITENS, which step 5 creates before this
// table's step 13.
const TableDef kIndItensParam{"IND_ITENS_PARAM",
                              {key(), required("ID_IND_ITENS", number(5)), required("TIPO", varchar(20)),
                               withDefault("NEGRITO", number(1), "0"), optional("COR_FAIXA", varchar(100)),
                               optional("IMG_FAIXA", varchar(2000)), optional("VALOR_INI", number(12, 2)),
                               optional("VALOR_FIM", number(12, 2)), optional("TXT_IGUAL", varchar(100)),
                               optional("IDEXPORTA", number(5))},
                              {{"FK_IND_ITENSPARAM", "ID_IND_ITENS", "CADINDICADOR_ITENS"}}};

// LAST_TIME uses timestamp(5), while LOGOUT_TIME, added by step 36, uses timestamp(6). ACTIVE and
// NODE are added by steps 35 and 69.
const TableDef kSessionControl{
    "SESSION_CONTROL",
    {key(), optional("SEQ_PLA_USUARIO", varchar(100)), required("NOME_USUARIO", varchar(200)),
     required("SESSION_ID", varchar(100)), required("IP", varchar(100)), required("LAST_TIME", timestamp(5)),
     required("USER_AGENT", varchar(200)), optional("USER_DATA", number(12, 2))}};

// FILTRO_USUARIO has no foreign keys. Its ID_DASHBOARD is not tied to CADDASHBOARD.
const TableDef kFiltroUsuario{
    "FILTRO_USUARIO",
    {key(), optional("SEQ_PLA_USUARIO", varchar(100)), optional("ID_DASHBOARD", number(5)),
     required("DESCRICAO", varchar(200)), withDefault("PADRAO", number(1), "0")}};

// Only ID_FILTRO_USER is enforced. ID_DASHFILTROS is a plain number, so deleting a DASHFILTROS row
// is not blocked by saved user filters.
const TableDef kFiltroUsuarioItens{
    "FILTRO_USUARIO_ITENS",
    {key(), optional("ID_FILTRO_USER", number(5)), optional("ID_DASHFILTROS", number(5)),
     optional("VALOR_FILTRO", varchar(50))},
    {{"FK_FUSUARIO_ITENS", "ID_FILTRO_USER", "FILTRO_USUARIO"}}};

// The weekday flags and USER_DEST and ATIVO default to "0". TIMER, HORAS and ID_CONSULTA are
// created here but dropped by steps 49, 50 and 57. The replacement timing columns come from steps
// 45–47 and 62–63.
const TableDef kNotificacao{
    "NOTIFICACAO",
    {key(), required("DESCRICAO", varchar(200)), optional("ASSUNTO", varchar(200)),
     optional("CORPO_MENSAGEM", clob()), required("TIPO", varchar(50)), required("ID_CONSULTA", number(5)),
     required("TIMER", number(2)), optional("HORAS", varchar(8)), withDefault("USER_DEST", number(2), "0"),
     withDefault("ATIVO", number(2), "0"), optional("NOME_EMAIL", varchar(100)),
     withDefault("SEGUNDA", number(2), "0"), withDefault("TERCA", number(2), "0"),
     withDefault("QUARTA", number(2), "0"), withDefault("QUINTA", number(2), "0"),
     withDefault("SEXTA", number(2), "0"), withDefault("SABADO", number(2), "0"),
     withDefault("DOMINGO", number(2), "0")}};

// NOTIFICACAO_USER depends on NOTIFICACAO, so any step creating it must come after step 17.
const TableDef kNotificacaoUser{
    "NOTIFICACAO_USER",
    {key(), required("ID_NOTIFICACAO", number(5)), required("SEQ_PLA_USUARIO", varchar(200))},
    {{"FK_NOTIFICACAOUSER_IDEMAIL", "ID_NOTIFICACAO", "NOTIFICACAO"}}};

// No foreign keys, so a log row's ID_NOTIFICACAO may outlive its notification. NOTIFICACAO_LEITURA
// (step 67) references this table through ID_LOG. DATA_RECEBIDA and STATUS_RECEBIDA come from
// steps 51 and 52.
const TableDef kNotificacaoLog{
    "NOTIFICACAO_LOG",
    {key(), required("MENSAGEM", varchar(200)), required("TIPO_NOTIFICACAO", varchar(100)),
     optional("DATA_EXECUCAO", date()), optional("PROXIMA_EXECUCAO", date()),
     optional("STATUS", varchar(200)), optional("ID_NOTIFICACAO", number(5))}};

// NOTIFICACAO_QUERY links a notification to a CADCONSULTA row. It took over the single ID_CONSULTA
// column that step 57 removes from NOTIFICACAO.
const TableDef kNotificacaoQuery{
    "NOTIFICACAO_QUERY",
    {key(), required("ID_NOTIFICACAO", number(5)), required("ID_CONSULTA", number(5))},
    {{"FK_NQ_ID_NOTIFICACAO", "ID_NOTIFICACAO", "NOTIFICACAO"},
     {"FK_NQ_IDCONSULTA", "ID_CONSULTA", "CADCONSULTA"}}};

// PARAMETROS_BI holds rows of DESCRICAO and VALOR. Step 42 inserts the email entries by DESCRICAO,
// so code reading a parameter looks it up by that text.
const TableDef kParametrosBi{"PARAMETROS_BI",
                             {key(), required("DESCRICAO", varchar(200)), optional("VALOR", varchar(200))}};

// Steps 65 and 66 depend on each other in that order. The DELETE keeps the lowest ID of each
// (SEQ_PLA_USUARIO, ID_DASHBOARD) pair: for IDs 3, 7 and 9 with the same pair, 7 and 9 each have a
// smaller match and are removed, leaving 3. The unique constraint would then fail to create if
// duplicates still remained. Rows with NULL in either column never match under '=', so the DELETE
// leaves them alone.
const TableDef kFavoritos{
    "FAVORITOS", {key(), optional("ID_DASHBOARD", number(5)), optional("SEQ_PLA_USUARIO", varchar(200))}};

// DASHCOMPARTILHA and the later tables use key(6), with no foreign keys. OBJETO is a required
// clob.
const TableDef kDashCompartilha{
    "DASHCOMPARTILHA",
    {key(6), required("OBJETO", clob()), optional("DESCRICAO", clob()),
     required("SEQ_PLA_USUARIO", varchar(100)), required("ID_DASHBOARD", number(6)),
     optional("TEXTO_FILTRO", varchar(500))}};

// TOKEN allows 800 characters. ATIVO is added afterwards by step 64 with default 0.
const TableDef kUserDevice{
    "USER_DEVICE",
    {key(6), required("SEQ_PLA_USUARIO", varchar(100)), required("TOKEN", varchar(800)),
     required("IMEI", varchar(100)), optional("PLATAFORMA", varchar(50))}};

// ID_NOTI_QUERY is a plain number(6) with no foreign key to NOTIFICACAO_QUERY.
const TableDef kNotiQueryFiltro{"NOTI_QUERY_FILTRO",
                                {key(6), required("ID_NOTI_QUERY", number(6)),
                                 required("MACRO_PARAM", varchar(20)), optional("VALOR", varchar(50))}};

// One row per server node on the database: its last sign of life, by the database's clock.
const TableDef kNodeHeartbeat{"NODE_HEARTBEAT",
                              {{"NODE", varchar(100), true, ""},
                               required("STARTED", timestamp(6)),
                               required("LAST_BEAT", timestamp(6))}};
// Who read which log entry: the read mark belongs to each recipient, not to the entry.
const TableDef kNotificacaoLeitura{
    "NOTIFICACAO_LEITURA",
    {key(6), required("ID_LOG", number(5)), required("SEQ_PLA_USUARIO", varchar(100)),
     optional("DATA_LEITURA", date())},
    {{"FK_NOTIFLEITURA_IDLOG", "ID_LOG", "NOTIFICACAO_LOG"}}};

// Step 42 passes these texts to insertSequencedTexts, which writes them into
// PARAMETROS_BI.DESCRICAO with IDs from SEQUENCIA_ID. That is the same sequence Atualizador's
// bootstrap makes sure exists before any step runs.
const std::vector<std::string> kEmailParameters = {"EMAIL_NOTIFICACAO_EMAIL", "SMTP_NOTIFICACAO_EMAIL",
                                                   "USER_NOTIFICACAO_EMAIL", "PORT_NOTIFICACAO_EMAIL",
                                                   "SENHA_NOTIFICACAO_EMAIL"};

}  // namespace

// Builds the statements again on each call from the dialect it is given. The lambdas only shorten
// the Dialect calls.
std::vector<SchemaStep> schemaSteps(const db::Dialect& d) {
    const auto create = [&](const TableDef& t) { return d.createTable(t); };
    const auto add = [&](const char* table, ColumnDef column) { return d.addColumn(table, column); };
    const auto drop = [&](const char* table, const char* column) { return d.dropColumn(table, column); };
    // Atualizador applies this list in vector order and skips numbers already recorded. A failing
    // step is logged, left unrecorded and retried at the next start, while the steps after it
    // still run in the same pass. Order therefore matters: add steps follow their table's
    // creation, and the fill steps 40, 41 and 44 follow the ID_ORDENACAO additions in 34, 33 and
    // 43. Steps 55, 65 and 66 are literal SQL that does not go through the dialect.
    return {
        {1, "Criacao da Tabela cadastro de categorias", create(kCadCategoria)},
        {2, "Criacao da Tabela cadastro de consulta", create(kCadConsulta)},
        {3, "Criacao da Tabela cadastro de campos da consulta", create(kConsultaCampo)},
        {4, "Criacao da Tabela cadastro de indicadores", create(kCadIndicador)},
        {5, "Criacao da Tabela cadastro de itens do indicador", create(kCadIndicadorItens)},
        {6, "Criacao da Tabela cadastro de dashboards", create(kCadDashboard)},
        {7, "Criacao da Tabela cadastro de indicadores da dashboard", create(kDashIndicador)},
        {8, "Criacao da Tabela cadastro de filtros", create(kDashFiltros)},
        {9, "Criacao da Tabela de menu", create(kMenus)},
        {10, "Criacao da Tabela de itens do menu", create(kMenuOpcoes)},
        {11, "Criacao da Tabela de menu do usuario", create(kMenuItens)},
        {12, "Criacao da Tabela de importacao", create(kImportaDash)},
        {13, "Criacao da Tabela de parametros do indicador", create(kIndItensParam)},
        {14, "Criacao da Tabela de controle de sessao", create(kSessionControl)},
        {15, "Criacao da Tabela de cadastro de filtros por usuario", create(kFiltroUsuario)},
        {16, "Criacao da Tabela de itens de filtros por usuario", create(kFiltroUsuarioItens)},
        {17, "Criacao da Tabela de cadastro de notificao", create(kNotificacao)},
        {18, "Criacao da Tabela de cadastro de notificao por usuario", create(kNotificacaoUser)},
        {19, "Criacao da Tabela de cadastro de notificao por usuario", create(kNotificacaoUser)},
        {20, "Criacao da Tabela de log de notificao", create(kNotificacaoLog)},
        {21, "Criacao da Tabela de consultas da notificao", create(kNotificacaoQuery)},
        {22, "Criacao da Tabela de parametros do BI", create(kParametrosBi)},
        {23, "Criacao da Tabela de favoritos do BI", create(kFavoritos)},
        {24, "Adicao do campo ANIMA_PROGRESS na Tabela de CADINDICADOR",
         add("CADINDICADOR", withDefault("ANIMA_PROGRESS", number(1), "0"))},
        {25, "Adicao do campo COR_PROGRESS na Tabela de CADINDICADOR",
         add("CADINDICADOR", optional("COR_PROGRESS", varchar(10)))},
        {26, "Adicao do campo TXT_PROGRESS na Tabela de CADINDICADOR_ITENS",
         add("CADINDICADOR_ITENS", optional("TXT_PROGRESS", varchar(200)))},
        {27, "Criacao da Tabela de compartilhamento de dash DASHCOMPARTILHA", create(kDashCompartilha)},
        {28, "Adicao do campo ATIVA_MEMO na Tabela de CADINDICADOR_ITENS",
         add("CADINDICADOR_ITENS", withDefault("ATIVA_MEMO", number(1), "0"))},
        {29, "Adicao do campo AGRUP_TABELA na Tabela de CADINDICADOR",
         add("CADINDICADOR", withDefault("AGRUP_TABELA", number(1), "0"))},
        {30, "Adicao do campo AGRUP_CAMPO_TABELA na Tabela de CADINDICADOR",
         add("CADINDICADOR", optional("AGRUP_CAMPO_TABELA", varchar(100)))},
        {31, "Adicao do campo AGRUP_CAMPO_TABELA na Tabela de CADINDICADOR",
         add("CADINDICADOR", withDefault("PAGINA_GRID", number(1), "1"))},
        {32, "Dropa campo DESC_CAMPO na Tabela de CADINDICADOR_ITENS",
         drop("CADINDICADOR_ITENS", "DESC_CAMPO")},
        {33, "Adicao do campo ID_ORDENACAO na Tabela de CADINDICADOR_ITENS",
         add("CADINDICADOR_ITENS", withDefault("ID_ORDENACAO", number(5), "0"))},
        {34, "Adicao do campo ID_ORDENACAO na Tabela de DASHFILTROS",
         add("DASHFILTROS", withDefault("ID_ORDENACAO", number(5), "0"))},
        {35, "Adicao do campo ACTIVE na Tabela de SESSION_CONTROL",
         add("SESSION_CONTROL", withDefault("ACTIVE", number(1), "0"))},
        {36, "Adicao do campo LOGOUT_TIME na Tabela de SESSION_CONTROL",
         add("SESSION_CONTROL", optional("LOGOUT_TIME", timestamp(6)))},
        {37, "Adicao do campo REALTIME na Tabela de DASHFILTROS",
         add("DASHFILTROS", optional("REALTIME", number(5)))},
        {38, "Adicao do campo TIPO_REALTIME na Tabela de DASHFILTROS",
         add("DASHFILTROS", optional("TIPO_REALTIME", varchar(50)))},
        {39, "Adicao do campo IND_FILTRO na Tabela de DASHINDICADOR",
         add("DASHINDICADOR", optional("IND_FILTRO", number(1)))},
        {40, "Update para atualizar os indices no campo novo de ordenação na DASHFILTROS",
         d.fillDisplayOrder("DASHFILTROS", "ID_DASHBOARD")},
        {41, "Update para atualizar os indices no campo novo de ordenação na CADINDICADOR_ITENS",
         d.fillDisplayOrder("CADINDICADOR_ITENS", "ID_INDICADOR")},
        {42, "Insert inicial config de email na tabela PARAMETROS",
         d.insertSequencedTexts("PARAMETROS_BI", "ID", "DESCRICAO", "SEQUENCIA_ID", kEmailParameters)},
        {43, "Adicao do campo ID_ORDENACAO na Tabela de CONSULTACAMPO",
         add("CONSULTACAMPO", withDefault("ID_ORDENACAO", number(5), "0"))},
        {44, "Update para atualizar os indices no campo novo de ordenação na CONSULTACAMPO",
         d.fillDisplayOrder("CONSULTACAMPO", "ID_CONSULTA")},
        {45, "Adicao do campo TIMER_DIARIO na Tabela de NOTIFICACAO",
         add("NOTIFICACAO", withDefault("TIMER_DIARIO", number(1), "0"))},
        {46, "Adicao do campo TIMER_HORAS na Tabela de NOTIFICACAO",
         add("NOTIFICACAO", withDefault("TIMER_HORAS", number(1), "0"))},
        {47, "Adicao do campo HORA_ESPECIFICA na Tabela de NOTIFICACAO",
         add("NOTIFICACAO", optional("HORA_ESPECIFICA", varchar(8)))},
        {48, "Adicao do campo HORA_ESPECIFICA na Tabela de NOTIFICACAO",
         add("NOTIFICACAO", optional("HORA_ESPECIFICA", varchar(8)))},
        {49, "Exclusao do campo TIMER na Tabela de NOTIFICACAO", drop("NOTIFICACAO", "TIMER")},
        {50, "Exclusao do campo HORAS na Tabela de NOTIFICACAO", drop("NOTIFICACAO", "HORAS")},
        {51, "Adicao do campo DATA_RECEBIDA na Tabela de NOTIFICACAO_LOG",
         add("NOTIFICACAO_LOG", optional("DATA_RECEBIDA", date()))},
        {52, "Adicicao do campo STATUS_RECEBIDA na Tabela de NOTIFICACAO_LOG",
         add("NOTIFICACAO_LOG", withDefault("STATUS_RECEBIDA", number(1), "0"))},
        {53, "Adicao do campo TABELA_TOTAL_GRUPO na Tabela de CADINDICADOR",
         add("CADINDICADOR", withDefault("TABELA_TOTAL_GRUPO", number(1), "0"))},
        {54, "Adicicao do campo TABELA_TOTAL_GERAL na Tabela de CADINDICADOR",
         add("CADINDICADOR", withDefault("TABELA_TOTAL_GERAL", number(1), "1"))},
        {55,
         "Seta como 1 todos os campos novos para não perder os totalizadores ja existentes na Tabela de "
         "CADINDICADOR",
         " UPDATE CADINDICADOR SET TABELA_TOTAL_GERAL = 1 WHERE UPPER(TP_INDICADOR) = 'TABELA'"},
        {56, " Drop da chave estrangeria do indicador da tabela DASHINDICADOR",
         d.dropConstraint("DASHINDICADOR", "FK_DASHINDICADOR_IDINDICADOR")},
        {57, "Exclusao do campo ID_CONSULTA na Tabela de NOTIFICACAO", drop("NOTIFICACAO", "ID_CONSULTA")},
        {58, "Adição do campo CORPO_MENSAGEM_MOBILE na Tabela de NOTIFICACAO",
         add("NOTIFICACAO", optional("CORPO_MENSAGEM_MOBILE", varchar(300)))},
        {59, "Criacao da Tabela para salvar os tokens do app de celular USER_DEVICE", create(kUserDevice)},
        {60, "Adição do campo PARAM_MOBILE_ID_DASH na Tabela de NOTIFICACAO",
         add("NOTIFICACAO", optional("PARAM_MOBILE_ID_DASH", varchar(5)))},
        {61, "Criacao da Tabela para salvar os filtros da query da notificacao", create(kNotiQueryFiltro)},
        {62, "Adição do campo HORA_INICIO na Tabela de NOTIFICACAO",
         add("NOTIFICACAO", optional("HORA_INICIO", varchar(8)))},
        {63, "Adição do campo HORA_FIM na Tabela de NOTIFICACAO",
         add("NOTIFICACAO", optional("HORA_FIM", varchar(8)))},
        {64, "Adição do campo ATIVO na Tabela de USER_DEVICE",
         add("USER_DEVICE", withDefault("ATIVO", number(1), "0"))},
        {65, "Exclusao dos favoritos repetidos de um mesmo usuario",
         "DELETE FROM FAVORITOS WHERE EXISTS (SELECT 1 FROM FAVORITOS F WHERE F.SEQ_PLA_USUARIO = "
         "FAVORITOS.SEQ_PLA_USUARIO AND F.ID_DASHBOARD = FAVORITOS.ID_DASHBOARD AND F.ID < FAVORITOS.ID)"},
        {66, "Chave unica de usuario e dashboard na Tabela de FAVORITOS",
         "ALTER TABLE FAVORITOS ADD CONSTRAINT UQ_FAVORITOS_USUARIO_DASH UNIQUE (SEQ_PLA_USUARIO, "
         "ID_DASHBOARD)"},
        {67, "Criacao da Tabela de leitura das notificacoes por usuario NOTIFICACAO_LEITURA",
         create(kNotificacaoLeitura)},
        {68, "Criacao da Tabela NODE_HEARTBEAT dos nos do servidor", create(kNodeHeartbeat)},
        {69, "Adicao do campo NODE na Tabela de SESSION_CONTROL",
         add("SESSION_CONTROL", optional("NODE", varchar(100)))},
    };
}

}  // namespace corvane::server
