/*
 * Builds one page of captioned sections, in a fixed order, with each widget's handler writing into
 * one of five result labels. The constructor creates lblResultado_ before any section, because the
 * control and container handlers write to it. Each later section creates its own label first.
 * buildGrids resets LAB_ITENS before opening the two item queries. A drop then updates LAB_ITENS
 * on the page's own connection and refreshes both item sources, so a row leaves one grid and
 * appears in the other.
 */
#include "fmWidgetLab.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

#include "framework/Dialogs.hpp"
#include "framework/Files.hpp"
#include "framework/Screens.hpp"
#include "framework/widgets/Common.hpp"
#include "framework/widgets/TUniButton.hpp"
#include "framework/widgets/TUniCheckBox.hpp"
#include "framework/widgets/TUniCheckList.hpp"
#include "framework/widgets/TUniColorPalette.hpp"
#include "framework/widgets/TUniComboBox.hpp"
#include "framework/widgets/TUniDatePicker.hpp"
#include "framework/widgets/TUniEdit.hpp"
#include "framework/widgets/TUniFileUpload.hpp"
#include "framework/widgets/TUniHTMLFrame.hpp"
#include "framework/widgets/TUniHTMLMemo.hpp"
#include "framework/widgets/TUniImage.hpp"
#include "framework/widgets/TUniLookupList.hpp"
#include "framework/widgets/TUniMemo.hpp"
#include "framework/widgets/TUniPageControl.hpp"
#include "framework/widgets/TUniPopupMenu.hpp"
#include "framework/widgets/TUniSqlEditor.hpp"
#include "framework/widgets/TUniTimer.hpp"
#include "framework/widgets/TUniTreeMenu.hpp"
#include "server/ServerModule.hpp"

namespace corvane::e2e {

using namespace framework;

namespace {

// The client events of a movable, resizable component, as the dashboard designer attaches them.
constexpr const char* kResizeEvent =
    "resize=function resize(sender, width, height, oldWidth, oldHeight, eOpts)  { if  ((width!= oldWidth) || "
    "(height != oldHeight)) { ajaxRequest(sender, \"resize\", [\"w=\" + width, \"h=\" + height, \"x=\" + "
    "sender.x ]);  }   }";
// Sends the new position as parameters x and y, which the "ajax" handler in buildClientEvents
// reads.
constexpr const char* kMoveEvent =
    "move=function move(sender, x, y, eOpts) {  ajaxRequest(sender, \"move\", [\"x=\" + x, \"y=\" + y]);  }";
// Turns on resizing and dragging on the client when the component is added, without which the
// other two events never fire.
constexpr const char* kAddedEvent =
    "added=function added(sender, container, pos, eOpts){ sender.resizable= true; sender.draggable= true; }";

// Sends the fixed parameters a=1 and b=dois, so the ping handler's caption is predictable.
constexpr const char* kPingEvent =
    "click=function click(sender, e) { ajaxRequest(sender, \"ping\", [\"a=1\", \"b=dois\"]); }";

// An inline data URL, so the image needs no file from the server.
constexpr const char* kLogo =
    "data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' width='48' height='48'>"
    "<rect width='48' height='48' rx='8' fill='%23336699'/><text x='24' y='31' font-size='18' fill='white' "
    "text-anchor='middle'>CB</text></svg>";

// Written to a temporary file and sent under the name relatorio.csv.
constexpr const char* kDownloadText = "Relatório do laboratório\n1;2;3\n";

// The two lists the drag-and-drop grids show, filled afresh for each session.
void resetItems(db::Connection& connection) {
    // All three statements are committed together, and only after each of them has run.
    db::Transaction transaction(connection);
    connection.execute(
        "CREATE TABLE IF NOT EXISTS LAB_ITENS (ID INTEGER PRIMARY KEY, NOME VARCHAR(30) NOT NULL, "
        "LISTA CHAR(1) NOT NULL)");
    // Clearing first lets the fixed primary keys 1 to 4 be inserted again for every session. Three
    // rows start in list A and one in list B.
    connection.execute("DELETE FROM LAB_ITENS");
    connection.execute(
        "INSERT INTO LAB_ITENS VALUES (1, 'Alface', 'A'), (2, 'Batata', 'A'), (3, 'Cenoura', 'A'), "
        "(4, 'Damasco', 'B')");
    transaction.commit();
}

// A result label starts as "-", which it shows until a handler writes to it.
TUniLabel& resultLabel(Widget& parent, const std::string& name) {
    auto& label = parent.create<TUniLabel>(name);
    label.setCaption("-");
    label.setFontBold(true);
    return label;
}

// Buttons side by side.
TUniContainerPanel& buttonRow(Widget& parent, const std::string& name) {
    auto& row = parent.create<TUniContainerPanel>(name);
    row.setLayout(Layout::Horizontal);
    row.setMargins("4 0 4 0");
    return row;
}

TUniButton& button(Widget& parent, const std::string& name, const std::string& caption,
                   std::function<void()> onClick) {
    auto& b = parent.create<TUniButton>(name);
    b.setCaption(caption);
    b.onClick(std::move(onClick));
    return b;
}

}  // namespace

// The page opens its own connection from the server configuration, not a pooled one. connection_
// is declared before the queries, so it exists when they are constructed with it.
TfmWidgetLab::TfmWidgetLab(Session& session)
    : TUniPage(session, "fmWidgetLab"), connection_(server::UniServerModule().config().connectionSettings()) {
    setCaption("Laboratório de widgets");
    setLayout(Layout::Auto);
    setPadding("8 8 8 8");
    lblResultado_ = &resultLabel(*this, "lblResultado");
    buildControls();
    buildContainers();
    buildFeedback();
    buildFiles();
    buildClientEvents();
    buildGrids();
}

TUniPanel& TfmWidgetLab::section(const std::string& name, const std::string& caption) {
    auto& panel = create<TUniPanel>(name);
    panel.setCaption(caption);
    panel.setLayout(Layout::Auto);
    panel.setMargins("8 0 0 0");
    panel.setPadding("6 6 6 6");
    return panel;
}

void TfmWidgetLab::buildControls() {
    auto& body = section("pnlControles", "Controles");

    auto& logo = body.create<TUniImage>("imgLogo");
    logo.setUrl(kLogo);
    logo.setWidth(48);
    logo.setHeight(48);
    logo.onClick([this] { lblResultado_->setCaption("imagem"); });

    auto& ping = body.create<TUniButton>("btnPing");
    ping.setCaption("Ping");
    ping.setIcon(fontAwesome("exchange"));
    ping.setHint("Pergunta ao servidor por ajaxRequest");
    ping.addClientEvent(kPingEvent);
    // For the ping event the name is "ping", so the label reads "pong ping a=1 b=dois".
    ping.on("ajax", [this](const EventArgs& args) {
        lblResultado_->setCaption("pong " + args.name + " a=" + args.param("a") + " b=" + args.param("b"));
    });

    auto& eco = body.create<TUniEdit>("edEco");
    eco.setPlaceholder("Texto para o eco");
    eco.setClearButton(true);
    eco.setFieldLabel("Eco");
    // Enter and the Ecoar button read the same edit and differ only in the caption's prefix.
    eco.onEnter([this, &eco] { lblResultado_->setCaption("enter: " + eco.text()); });
    button(buttonRow(body, "pnlEco"), "btnEco", "Ecoar",
           [this, &eco] { lblResultado_->setCaption("eco: " + eco.text()); });

    auto& maiusculas = body.create<TUniEdit>("edMaiusculas");
    maiusculas.setUpperCase(true);
    // With upper case on, typed letters fill the AAA part of the mask in capitals.
    maiusculas.setMask("AAA-9999");
    maiusculas.setPlaceholder("AAA-9999");

    body.create<TUniMemo>("mmNotas").setText("primeira linha\nsegunda linha");
    body.create<TUniHTMLMemo>("hmCorpo").setHtml("<p>Texto <b>rico</b></p>");

    auto& ativo = body.create<TUniCheckBox>("chkAtivo");
    ativo.setCaption("Ativo");
    ativo.onChange(
        [this, &ativo] { lblResultado_->setCaption(ativo.checked() ? "ativo: sim" : "ativo: não"); });

    auto& regiao = body.create<TUniComboBox>("cbxRegiao");
    regiao.setItems({"Norte", "Sul", "Leste"});
    regiao.setItemIndex(0);
    regiao.onChange([this, &regiao] { lblResultado_->setCaption("região: " + regiao.text()); });

    auto& vendedor = body.create<TUniLookupList>("lkpVendedor");
    vendedor.setItems({{"1", "Ana Souza"}, {"2", "Bruno Lima"}, {"3", "Carla Dias"}});
    vendedor.setAnyMatch(true);
    vendedor.setPlaceholder("Vendedor");

    auto& produtos = body.create<TUniCheckList>("mslProdutos");
    produtos.setItems({{"p1", "Café"}, {"p2", "Chá"}, {"p3", "Suco"}});
    // p2 starts selected.
    produtos.setSelected({"p2"});

    body.create<TUniDatePicker>("dtInicio").setText("15/03/2025");
    body.create<TUniSqlEditor>("sqlConsulta")
        .setText("SELECT ID, NOME\n  FROM LAB_ITENS\n WHERE LISTA = 'A'");
    body.create<TUniHTMLFrame>("hfAviso").setHtml("<div class=\"lab-aviso\">Quadro <i>HTML</i></div>");

    auto& cores = body.create<TUniColorPalette>("cpCor");
    cores.setColors({"EA4335", "FBBC05", "34A853", "4285F4"});
    cores.onSelect([this, &cores] { lblResultado_->setCaption("cor: " + cores.value()); });

    // Fires once, 200 ms after start, and writes lblTimer a single time.
    auto& timer = body.create<TUniTimer>("tmrInicio");
    timer.setInterval(200);
    timer.setRunOnce(true);
    auto& lblTimer = resultLabel(body, "lblTimer");
    // lblTimer is captured by reference, which holds while the page that owns the label exists.
    timer.onTimer([&lblTimer] { lblTimer.setCaption("timer: disparou"); });
}

void TfmWidgetLab::buildContainers() {
    auto& body = section("pnlConteineres", "Contêineres");

    auto& boxes = body.create<TUniPanel>("pnlHorizontal");
    boxes.setLayout(Layout::Horizontal);
    boxes.setAlign(BoxAlign::Stretch);
    boxes.setHeight(90);
    auto& vertical = boxes.create<TUniPanel>("pnlVertical");
    vertical.setLayout(Layout::Vertical);
    vertical.setFlex(1);
    vertical.create<TUniLabel>("lblVertical1").setCaption("vbox 1");
    vertical.create<TUniLabel>("lblVertical2").setCaption("vbox 2");
    auto& fit = boxes.create<TUniContainerPanel>("pnlAjuste");
    fit.setLayout(Layout::Fit);
    fit.setFlex(2);
    fit.create<TUniLabel>("lblAjuste").setCaption("fit");
    auto& absolute = boxes.create<TUniPanel>("pnlAbsoluto");
    absolute.setLayout(Layout::Absolute);
    absolute.setWidth(160);
    auto& placed = absolute.create<TUniLabel>("lblAbsoluto");
    placed.setCaption("em 30,20");
    placed.setLeft(30);
    placed.setTop(20);

    auto& menu = body.create<TUniTreeMenu>("tmNavegacao");
    // The returned id makes the next two nodes children of this one. Cadastros has no parent and
    // sits at the top level.
    const std::string paineis = menu.addNode("Painéis", fontAwesome("tachometer"));
    menu.addNode("Vendas", fontAwesome("bar-chart"), paineis);
    menu.addNode("Estoque", fontAwesome("cubes"), paineis);
    menu.addNode("Cadastros", fontAwesome("pencil"));
    menu.expandAll();
    menu.setHeight(180);
    menu.onClick([this, &menu](const std::string& id) {
        // The caption shows the clicked node's text, so clicking Vendas gives "árvore: Vendas".
        lblResultado_->setCaption("árvore: " + menu.findNode(id)->text);
    });

    auto& tabs = body.create<TUniPageControl>("pcAbas");
    tabs.setHeight(90);
    tabs.addPage("Principal", false).create<TUniLabel>("lblAbaPrincipal").setCaption("conteúdo principal");
    tabs.addPage("Detalhe", true).create<TUniLabel>("lblAbaDetalhe").setCaption("conteúdo do detalhe");

    auto& acoes = body.create<TUniPopupMenu>("pmAcoes");
    acoes.addItem(
        "editar", "Editar", [this] { lblResultado_->setCaption("menu: editar"); }, fontAwesome("pencil"));
    acoes.addItem(
        "excluir", "Excluir", [this] { lblResultado_->setCaption("menu: excluir"); }, fontAwesome("trash"));
    // The menu is only reachable through this button, which opens it at a fixed position.
    button(buttonRow(body, "pnlMenu"), "btnMenu", "Menu", [&acoes] { acoes.popup(120, 120); });
}

void TfmWidgetLab::buildFeedback() {
    auto& body = section("pnlDialogos", "Diálogos");
    lblResposta_ = &resultLabel(body, "lblResposta");
    // Handlers capture the session by reference rather than calling session() inside each dialog
    // callback.
    auto& s = session();
    auto& row = buttonRow(body, "pnlBotoesDialogos");
    button(row, "btnMensagem", "Mensagem", [this, &s] {
        showMessage(s, "Mensagem do laboratório", [this] { lblResposta_->setCaption("mensagem: OK"); });
    });
    button(row, "btnConfirmar", "Confirmar", [this, &s] {
        confirm(s, "Confirma a operação?", [this](bool yes) {
            // The answer's text comes from the shared confirm constants, so it matches whatever
            // the dialog offers.
            lblResposta_->setCaption(std::string("resposta: ") + (yes ? kConfirmYes : kConfirmNo));
        });
    });
    button(row, "btnSucesso", "Sucesso", [this, &s] {
        alertSuccess(s, "Tudo certo", [this] { lblResposta_->setCaption("sucesso: OK"); });
    });
    button(row, "btnInfo", "Informação", [this, &s] {
        alertInfo(s, "Para saber", [this] { lblResposta_->setCaption("informação: OK"); });
    });
    button(row, "btnErro", "Erro",
           [this, &s] { alertError(s, "Algo falhou", [this] { lblResposta_->setCaption("erro: OK"); }); });
    button(row, "btnToast", "Toast", [&s] { toast(s, ToastKind::Success, "Aviso rápido", 1500); });
    button(row, "btnMascara", "Máscara", [&s] {
        // The task sleeps 400 ms and then throws, so the mask is shown around a task that fails.
        waitMask(s, "Processando...", [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            throw std::runtime_error("falha proposital do laboratório");
        });
    });
    button(row, "btnMascaraLonga", "Máscara longa", [this, &s] {
        // Stands for a long statement: runs until the session's interrupt (the mask's "Cancelar") stops it.
        auto stopped = std::make_shared<std::atomic<bool>>(false);
        // The hook is installed before the mask starts, so a cancel that comes at once still sets
        // the flag.
        s.setInterruptHook([stopped] { *stopped = true; });
        waitMask(s, "Executando SQL...", [this, &s, stopped] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // Polls every 10 ms and gives up after 30 s, so an uninterrupted run ends with
            // "terminou".
            while (!*stopped && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The hook is cleared on either exit, so a later interrupt no longer writes to this
            // finished task's flag.
            s.setInterruptHook({});
            lblResposta_->setCaption(*stopped ? "máscara: interrompida" : "máscara: terminou");
        });
    });
    button(row, "btnFormulario", "Formulário", [this, &s] {
        auto& form = s.createRoot<TUniForm>("frmLab");
        form.setCaption("Formulário do laboratório");
        form.setWidth(320);
        form.setHeight(160);
        form.create<TUniLabel>("lblFormulario").setCaption("Um formulário modal");
        // Only this button closes with OK. Any other result from showModal is reported as
        // cancelado.
        button(form, "btnFormularioOk", "OK", [&form] { form.close(ModalResult::OK); });
        form.showModal([this](ModalResult result) {
            lblResposta_->setCaption(result == ModalResult::OK ? "formulário: OK" : "formulário: cancelado");
        });
    });
}

void TfmWidgetLab::buildFiles() {
    auto& body = section("pnlArquivos", "Arquivos");
    lblArquivo_ = &resultLabel(body, "lblArquivo");
    auto& upload = body.create<TUniFileUpload>("upArquivo");
    upload.setCaption("Enviar arquivo");
    // Uploads are capped at 64 KiB, which is 65 536 bytes.
    upload.setMaxBytes(64 * 1024);
    // The stored path is ignored. A 100-byte file named a.txt gives "recebido: a.txt (100 bytes)".
    upload.onCompleted([this](const std::string& name, const std::string& /*path*/, std::uint64_t size) {
        lblArquivo_->setCaption("recebido: " + name + " (" + std::to_string(size) + " bytes)");
    });
    auto& row = buttonRow(body, "pnlBotoesArquivos");
    button(row, "btnEnviar", "Enviar", [&upload] { upload.execute(); });
    button(row, "btnBaixar", "Baixar", [this] {
        auto& files = session().files();
        const auto path = files.newTempFile();
        // The unnamed stream is destroyed at the end of this statement, closing the file before
        // sendFile reads it. Binary mode keeps the newlines as written.
        std::ofstream(path, std::ios::binary) << kDownloadText;
        session().sendFile(path, "relatorio.csv");
    });
}

void TfmWidgetLab::buildClientEvents() {
    auto& body = section("pnlEventos", "Eventos do navegador");
    lblEventos_ = &resultLabel(body, "lblEventos");
    auto& canvas = body.create<TUniContainerPanel>("pnlCanvas");
    // The absolute layout is what lets setLeft and setTop place the movable panel inside the
    // canvas.
    canvas.setLayout(Layout::Absolute);
    canvas.setHeight(260);
    canvas.setColor("#f4f6f8");

    auto& movel = canvas.create<TUniPanel>("pnlMovel");
    movel.setCaption("Arraste-me");
    movel.setLeft(20);
    movel.setTop(20);
    movel.setWidth(200);
    movel.setHeight(120);
    movel.create<TUniLabel>("lblMovel").setCaption("componente");
    for (const char* event : {kResizeEvent, kMoveEvent, kAddedEvent}) movel.addClientEvent(event);
    movel.on("ajax", [this](const EventArgs& args) {
        // The client sends resize only when width or height changed. Resizing to 240 by 150 at x =
        // 20 shows "resize w=240 h=150 x=20". Event names other than resize and move are ignored.
        if (args.name == "resize") {
            lblEventos_->setCaption("resize w=" + args.param("w") + " h=" + args.param("h") +
                                    " x=" + args.param("x"));
        } else if (args.name == "move") {
            lblEventos_->setCaption("move x=" + args.param("x") + " y=" + args.param("y"));
        }
    });
}

TUniDBGrid& TfmWidgetLab::itemGrid(Widget& parent, const std::string& name, DataSource& source) {
    auto& grid = parent.create<TUniDBGrid>(name);
    grid.setDataSource(&source);
    grid.addColumn("ID", "Código").setWidth(70);
    grid.addColumn("NOME", "Nome").setFlex(1);
    // Both item grids get the same group name, "lab".
    grid.setDragGroup("lab");
    grid.setFlex(1);
    grid.setHeight(180);
    return grid;
}

void TfmWidgetLab::moveItem(const RowDrop& drop, const std::string& list, const std::string& gridName) {
    // The dragged row is read from the source grid's query at its current record.
    db::Query& source = *drop.source->dataSet();
    // The name is read before the update and the refreshes, which reopen the queries.
    const std::string nome = source.field("NOME").asString();
    // Dropping a row back onto its own grid sets the same list again, and only the refresh and the
    // caption change.
    connection_.execute("UPDATE LAB_ITENS SET LISTA = :LISTA WHERE ID = :ID",
                        {{"LISTA", list}, {"ID", source.field("ID").asInteger()}});
    // Both sources are refreshed, because the moved row leaves one list and joins the other.
    dsOrigem_.refresh();
    dsDestino_.refresh();
    lblArraste_->setCaption("solto em " + gridName + ": " + nome);
}

void TfmWidgetLab::buildGrids() {
    // The table is reset before the queries below are opened, so each new page starts from the
    // same four rows.
    resetItems(connection_);
    auto& body = section("pnlGrades", "Grades");
    lblArraste_ = &resultLabel(body, "lblArraste");

    auto& pair = body.create<TUniContainerPanel>("pnlListas");
    pair.setLayout(Layout::Horizontal);
    // One statement serves both grids, with the LISTA parameter choosing A or B.
    const std::string items = "SELECT ID, NOME FROM LAB_ITENS WHERE LISTA = :LISTA ORDER BY ID";
    qOrigem_.setSql(items);
    qOrigem_.setParam("LISTA", "A");
    qDestino_.setSql(items);
    qDestino_.setParam("LISTA", "B");
    // The sources are opened only after the SQL and parameters are set.
    dsOrigem_.open();
    dsDestino_.open();
    auto& origem = itemGrid(pair, "gridOrigem", dsOrigem_);
    auto& destino = itemGrid(pair, "gridDestino", dsDestino_);
    origem.setMargins("0 8 0 0");
    // Each grid's drop handler moves rows into that grid's own list: A for gridOrigem and B for
    // gridDestino.
    origem.onDropRows = [this](const RowDrop& drop) { moveItem(drop, "A", "gridOrigem"); };
    destino.onDropRows = [this](const RowDrop& drop) { moveItem(drop, "B", "gridDestino"); };

    // Reads the demo table VENDAS, which must already exist on this connection. LAB_ITENS is the
    // only table the page creates.
    qVendas_.setSql("SELECT ID, DATA_VENDA, REGIAO, VENDEDOR, PRODUTO, VALOR FROM VENDAS ORDER BY ID");
    dsVendas_.open();
    auto& vendas = body.create<TUniDBGrid>("gridVendas");
    vendas.setDataSource(&dsVendas_);
    vendas.setTitle("Vendas");
    // The grid pages the rows in pages of 25.
    vendas.setPaging(true, 25);
    vendas.setHeight(420);
    vendas.setMargins("8 0 0 0");
    vendas.addColumn("ID", "Código").setWidth(80);
    vendas.addColumn("DATA_VENDA", "Data").setWidth(110);
    vendas.addColumn("REGIAO", "Região").setWidth(120);
    vendas.addColumn("VENDEDOR", "Vendedor").setFlex(1);
    vendas.addColumn("PRODUTO", "Produto").setFlex(1);
    vendas.addColumn("VALOR", "Valor").setWidth(110);
}

}  // namespace corvane::e2e
