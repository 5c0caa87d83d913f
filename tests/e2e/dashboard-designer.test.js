'use strict';
// The whole way from a fresh catalog to a dashboard in a user's hands, in the browser and without SQL beyond
// the stored query's own text: an administrator stores a query, turns it and the demo queries into a card, a
// progress circle, a chart (with a drill-down target) and a table (with a value range and a drill-down
// target) through the indicator designer, dragging the fields with the mouse, and sees each in the preview
// with the numbers of its query; a drop the groupers cannot take says why. He then creates a dashboard, lays
// out those four indicators with the mouse, loads and completes its filters (a multi-select region macro over
// a list query, a start date with a date default, a realtime product card), moves and resizes a component
// and saves; a user granted the dashboard sees the same layout and numbers on the desktop and on a phone,
// filters it and drills down. Each state is saved as a PNG into build/screenshots/{designer,canvas} (or under
// $CORVANE_SCREENSHOTS).
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {test} = require('./support/timeouts');
const {collectErrors, eventually, widget} = require('./support/browser');
const {ADMIN_URL, answerDialog, gridRow, openOption, storeQuery} = require('./support/catalog');
const {logInAsMaria, openFilterPanel, option} = require('./support/dashboard');
const {useCorvaneBI} = require('./support/corvanebi');
const designer = require('./support/dashboard-designer');
const {
    chooseKind,
    closeDesigner,
    createIndicatorRow,
    designIndicator,
    fieldCell,
    openDesigner,
    previewIndicator,
} = require('./support/designer');

const SCREENSHOTS = process.env.CORVANE_SCREENSHOTS || path.join(__dirname, '..', '..', 'build', 'screenshots');
const FOLDER = path.join(SCREENSHOTS, 'designer');
const SHOTS = path.join(SCREENSHOTS, 'canvas');
const DASHBOARD = 'Painel montado no designer';
const CATEGORY = 'Demonstração - Vendas';

// The administrator's own stored query: the sales total and count, under the dashboard's start date and
// region filters.
const QUERY = 'Resumo por região e data';
const QUERY_SQL = "SELECT SUM(VALOR) AS VALOR_TOTAL, COUNT(*) AS QTD_VENDAS FROM VENDAS " +
                  "WHERE DATA_VENDA >= COALESCE(TO_DATE(:DATA_INI, 'DD/MM/YYYY'), DATE '1900-01-01') &REGIOES";

// The indicators the designer builds, one of each kind.
const INDICATORS = {
    chart: 'Vendas por região - designer',
    card: 'Resumo - designer',
    table: 'Filiais - designer',
    progress: 'Meta - designer',
};

const running = useCorvaneBI({demoDashboards: true, phone: true});

async function adminPage(width = 1366, height = 768) {
    fs.mkdirSync(SHOTS, {recursive: true});
    const page = await running.desktop.context.newPage();
    await page.setViewportSize({width, height});
    const errors = collectErrors(page);
    await page.goto(running.server.url + ADMIN_URL);
    await widget(page, 'MainForm').waitFor();
    return {page, errors};
}

const SIZES = [[1366, 768], [1920, 1080]];

// The page at both sizes, ending at the first (or only at the size it has).
async function shoot(page, name, resize = true) {
    if (!resize) {
        const {width, height} = page.viewportSize();
        return page.screenshot({path: path.join(FOLDER, `${name}-${width}x${height}.png`)});
    }
    for (const [width, height] of [...SIZES].reverse()) {
        await page.setViewportSize({width, height});
        await page.waitForTimeout(300);  // the layout settles after a resize; only the picture waits on it
        await page.screenshot({path: path.join(FOLDER, `${name}-${width}x${height}.png`)});
    }
}

// Drags `from` onto `to` with the mouse, running `during` while the rows are held over the target.
async function dragHolding(page, from, to, during) {
    const start = await from.boundingBox();
    const end = await to.boundingBox();
    await page.mouse.move(start.x + 20, start.y + start.height / 2);
    await page.mouse.down();
    await page.mouse.move(start.x + 40, start.y + start.height / 2, {steps: 5});
    await page.mouse.move(end.x + end.width / 2, end.y + end.height / 2, {steps: 10});
    await during();
    await page.mouse.up();
}

// pt-BR with two decimals, as the "numero" fields show.
const brl = (value) =>
    Number(value).toLocaleString('pt-BR', {minimumFractionDigits: 2, maximumFractionDigits: 2});

test('an administrator stores a query and designs a chart, a card, a table and a progress circle',
     {timeout: 420000}, async () => {
    fs.mkdirSync(FOLDER, {recursive: true});
    const {page, errors} = await adminPage();
    await storeQuery(page, {description: QUERY, category: CATEGORY, sql: QUERY_SQL,
                            fields: ['VALOR_TOTAL', 'QTD_VENDAS'], types: {VALOR_TOTAL: 'numero'}});
    assert.deepEqual(running.server.sql(`SELECT QUERY FROM CADCONSULTA WHERE DESCRICAO = '${QUERY}'`), [[QUERY_SQL]]);

    // Chart with a drill-down target; first its empty and one-series states.
    const {chart, card, table, progress} = INDICATORS;
    await createIndicatorRow(page, {description: chart, category: CATEGORY, query: 'Demo - Vendas por região'});
    let form = await openDesigner(page, chart);
    await shoot(page, 'empty');
    await chooseKind(form, 'Grafico');
    await fieldCell(form, 'gridCampos', 'VALOR_TOTAL').dragTo(form.locator('#gridSeries_id .cv-grid-table'));
    await gridRow(form, 'gridSeries', 'VALOR_TOTAL').waitFor();
    await shoot(page, 'one-series');
    await closeDesigner(form);
    form = await designIndicator(page, {
        description: chart,
        create: false,
        kind: 'Grafico',
        groupers: ['REGIAO'],
        series: ['QTD_VENDAS'],
        chart: {VALOR_TOTAL: {type: 'Colunas', color: '4169E1'}, QTD_VENDAS: {type: 'Linhas', color: 'EA4335'}},
        drillTarget: 'Filiais da região',
    });
    const chartPreview = await previewIndicator(form, 'Grafico');
    assert.match(await chartPreview.innerText(), new RegExp(chart));
    await shoot(page, 'full-chart');
    await closeDesigner(form);

    // Card on the stored query, with an uploaded icon: the groupers refuse a drop and say why.
    const cardImage = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-card-')), 'designer-card.png');
    fs.copyFileSync(path.join(__dirname, '..', '..', 'files', 'Images', 'favicon.png'), cardImage);
    form = await designIndicator(page, {
        description: card,
        category: CATEGORY,
        query: QUERY,
        kind: 'Card',
        series: ['VALOR_TOTAL', 'QTD_VENDAS'],
        card: {captions: {VALOR_TOTAL: 'Faturado'}, color: '077A41', image: cardImage},
    });
    const refusal = 'Um indicador Card não usa agrupadores.';
    // The groupers are disabled (inert): the pointer is let go over them all the same, the series outlined as a
    // target on the way.
    await dragHolding(page, fieldCell(form, 'gridCampos', 'QTD_VENDAS'), form.locator('#gridAgrupador_id'),
                      async () => {
                          await form.locator('#gridAgrupador_id.cv-drop-refused').waitFor();
                          assert.ok(await form.locator('#gridSeries_id.cv-drop-ready').count());
                          await shoot(page, 'dragging-refused', false);
                      });
    await page.locator('.cv-toast', {hasText: refusal}).waitFor();
    const cardPreview = await previewIndicator(form, 'Card');
    const [[total]] = running.server.sql('SELECT SUM(VALOR) FROM VENDAS');
    await page.waitForFunction(
        ([text]) => document.querySelector('#pnlPreview_id').innerText.includes(text), [brl(total)]);
    assert.match(await cardPreview.innerText(), /Faturado/);
    await cardPreview.locator('img[src*="files/images/designer-card.png"]').first().waitFor();
    assert.deepEqual(running.server.sql(`SELECT IMG_CARD FROM CADINDICADOR WHERE DESCRICAO = '${card}'`),
                     [['files/images/designer-card.png']]);
    await shoot(page, 'error-refused-drop');
    await closeDesigner(form);

    // Table with a value range and a drill-down target.
    form = await designIndicator(page, {
        description: table,
        category: CATEGORY,
        query: 'Demo - Vendas por filial',
        kind: 'Tabela',
        drillTarget: 'Vendedores da filial',
        groupers: ['FILIAL'],
        series: ['REGIAO', 'FILIAL', 'VALOR_TOTAL'],
        table: {paging: true, grandTotal: true},
        ranges: {VALOR_TOTAL: [{kind: 'FAIXA', from: '0', to: '999999999', bold: true, color: 'EA4335'}]},
    });
    const tablePreview = await previewIndicator(form, 'Tabela');
    const styled = await tablePreview.locator('.tabulator-row[data-cv-key] .tabulator-cell').evaluateAll(
        (cells) => cells.filter((cell) => getComputedStyle(cell).fontWeight === '700').length);
    assert.ok(styled > 0, 'the range makes the totals bold');
    await shoot(page, 'full-table');
    // A branch clicked in the preview opens its drill-down target.
    await tablePreview.locator('.tabulator-row[data-cv-key] .tabulator-cell.cv-drillable').first().click();
    const detail = page.locator('.cv-form', {hasText: 'Análise detalhada'});
    await detail.locator('.tabulator-row[data-cv-key]').first().waitFor();
    await detail.locator('.cv-form-close').first().click();
    await detail.waitFor({state: 'detached'});
    await closeDesigner(form);

    // Progress circle.
    form = await designIndicator(page, {
        description: progress,
        category: CATEGORY,
        query: 'Demo - Resumo de vendas',
        kind: 'Progress',
        series: ['PERC_META'],
        progress: {color: 'FBBC05'},
    });
    await previewIndicator(form, 'Progress');
    await shoot(page, 'full-progress');
    await closeDesigner(form);

    assert.deepEqual(
        running.server.sql(`SELECT CI.DESCRICAO, CI.TP_INDICADOR, COALESCE(T.DESCRICAO, '-'),
                                   (SELECT STRING_AGG(IT.CAMPO || ':' || CASE WHEN IT.SERIE = 1 THEN 'S' ELSE 'A' END
                                                      || ':' || COALESCE(IT.TP_GRAFICO, ''), ','
                                                      ORDER BY COALESCE(IT.SERIE, 0), IT.ID_ORDENACAO)
                                      FROM CADINDICADOR_ITENS IT WHERE IT.ID_INDICADOR = CI.ID)
                              FROM CADINDICADOR CI LEFT JOIN CADINDICADOR T ON T.ID = CI.ID_IND_DRILLDOWN
                             WHERE CI.DESCRICAO LIKE '% - designer' ORDER BY CI.ID`),
        [
            [chart, 'Grafico', 'Filiais da região', 'REGIAO:A:,VALOR_TOTAL:S:Colunas,QTD_VENDAS:S:Linhas'],
            [card, 'Card', '-', 'VALOR_TOTAL:S:,QTD_VENDAS:S:'],
            [table, 'Tabela', 'Vendedores da filial', 'FILIAL:A:,REGIAO:S:,FILIAL:S:,VALOR_TOTAL:S:'],
            [progress, 'Progress', '-', 'PERC_META:S:'],
        ]);
    assert.deepEqual(
        running.server.sql(`SELECT P.TIPO, P.NEGRITO, P.VALOR_INI, P.VALOR_FIM, P.COR_FAIXA FROM IND_ITENS_PARAM P
                              JOIN CADINDICADOR_ITENS IT ON IT.ID = P.ID_IND_ITENS
                              JOIN CADINDICADOR CI ON CI.ID = IT.ID_INDICADOR WHERE CI.DESCRICAO = '${table}'`),
        [['FAIXA', '1', '0.00', '999999999.00', '$003543EA']]);
    assert.deepEqual(errors, []);
    await page.close();
});

// The id of a designed indicator, which names its component on every page.
const indicatorId = (description) =>
    running.server.sql(`SELECT ID FROM CADINDICADOR WHERE DESCRICAO = '${description}'`)[0][0];

// What the canvas showed when it was saved: the figures of the designed card and progress circle.
let canvasFigures = [];
const componentOf = (page, container, kind, description) =>
    page.locator(`#${container}_id [id^="${kind}"][id$="_${indicatorId(description)}_id"]`).first();
const figuresOf = async (page, container) => [
    await componentOf(page, container, 'Card', INDICATORS.card).innerText(),
    await componentOf(page, container, 'Progress', INDICATORS.progress).innerText(),
];

const placementsSql = `SELECT DI.ID_INDICADOR, DI.IND_FILTRO, DI."left", DI.TOP, DI.LARGURA, DI.ALTURA
                         FROM DASHINDICADOR DI JOIN CADDASHBOARD CD ON CD.ID = DI.ID_DASHBOARD
                        WHERE CD.DESCRICAO = '${DASHBOARD}' ORDER BY DI.ID`;

test('an administrator lays out the designed indicators with the mouse and completes the filters', async () => {
    const {page, errors} = await adminPage();
    await designer.createDashboard(page, DASHBOARD, CATEGORY);
    await page.screenshot({path: `${SHOTS}/list-new-1366.png`});

    let canvas = await designer.openCanvas(page);
    await page.screenshot({path: `${SHOTS}/canvas-empty-1366.png`});
    await designer.dropOnCanvas(page, canvas, 'UniDBGrid1', INDICATORS.card, 20, 20);
    await page.screenshot({path: `${SHOTS}/canvas-one-1366.png`});
    await designer.dropOnCanvas(page, canvas, 'UniDBGrid1', INDICATORS.progress, 340, 20);
    await designer.dropOnCanvas(page, canvas, 'UniDBGrid1', INDICATORS.chart, 20, 340);
    await designer.dropOnCanvas(page, canvas, 'UniDBGrid1', INDICATORS.table, 20, 860);
    const dropped = await designer.canvasComponents(page);
    const placed = (kind, description, left, top) => [`${kind}_${indicatorId(description)}`, left, top];
    assert.deepEqual(dropped.map((c) => [c.name.replace(/\d+_/, '_'), c.left, c.top]), [
        placed('Card', INDICATORS.card, 20, 20), placed('Progress', INDICATORS.progress, 340, 20),
        placed('Chart', INDICATORS.chart, 20, 340), placed('Table', INDICATORS.table, 20, 860),
    ]);
    await designer.saveCanvas(page, canvas);
    assert.equal(running.server.sql(placementsSql).length, 4);
    await designer.closeWindow(canvas);

    const filters = await designer.loadFilterDefinitions(page);
    await page.screenshot({path: `${SHOTS}/filters-loaded-1366.png`});
    const set = (macro, column, value, list = false) =>
        designer.setFilterCell(page, filters, macro, column, value, {list});
    await set('REGIOES', 'Descrição', 'Região');
    await set('REGIOES', 'Consulta', 'Demo - Lista de regiões', true);
    await set('REGIOES', 'Codigo', 'AND REGIAO IN ({REGIAO})');
    await set('REGIOES', 'Multi Seleção?', 'Sim', true);
    await set('REGIOES', 'Tipo Filtro', 'TEXTO', true);
    await set('REGIOES', 'Visível', 'Sim', true);
    await set('DATA_INI', 'Descrição', 'Data inicial');
    await set('DATA_INI', 'Tipo Filtro', 'DATA', true);
    await set('DATA_INI', 'Filtro Data', 'Primeiro dia do ano', true);
    await set('DATA_INI', 'Visível', 'Sim', true);
    await set('PRODUTO', 'Descrição', 'Produto contém');
    await set('PRODUTO', 'Tipo Filtro', 'TEXTO', true);
    await set('PRODUTO', 'Tempo Real?', 'Sim', true);
    await set('PRODUTO', 'Tipo Componente', 'Card', true);
    await page.screenshot({path: `${SHOTS}/filters-completed-1366.png`});
    assert.deepEqual(
        running.server.sql(`SELECT DF.MACRO, DF.TP_MACRO_PARAM, DF.MULTISELECAO, DF.TIPO_FILTRO,
                                   COALESCE(DF.VLR_PADRAO_DATA, ''), DF.VISIVEL, COALESCE(DF.REALTIME, 0),
                                   COALESCE(CC.DESCRICAO, '')
                              FROM DASHFILTROS DF JOIN CADDASHBOARD CD ON CD.ID = DF.ID_DASHBOARD
                              LEFT JOIN CADCONSULTA CC ON CC.ID = DF.ID_CONSULTA
                             WHERE CD.DESCRICAO = '${DASHBOARD}' AND DF.TIPO_FILTRO IS NOT NULL
                             ORDER BY DF.ID_ORDENACAO`),
        [['REGIOES', '1', '1', 'TEXTO', '', '1', '0', 'Demo - Lista de regiões'],
         ['DATA_INI', '0', '0', 'DATA', 'Primeiro dia do ano', '1', '0', ''],
         ['PRODUTO', '0', '0', 'TEXTO', '', '0', '1', '']]);
    await designer.closeWindow(filters);

    canvas = await designer.openCanvas(page);
    await designer.dropOnCanvas(page, canvas, 'UniDBGrid2', 'PRODUTO', 660, 20);
    const chart = widget(page, (await designer.canvasComponents(page)).find((c) => c.name.startsWith('Chart')).name);
    await designer.dragBy(page, chart.locator('.cv-panel-header'), 300, 20);
    await designer.dragBy(page, chart.locator('.ui-resizable-se'), 100, 50);
    await page.screenshot({path: `${SHOTS}/canvas-full-1366.png`});
    await designer.saveCanvas(page, canvas);
    const saved = running.server.sql(placementsSql);
    assert.equal(saved.length, 5);
    const movedChart = saved.find(([indicator]) => indicator === indicatorId(INDICATORS.chart));
    assert.deepEqual(movedChart.slice(2), ['320', '360', '700', '450'], 'moved by (300, 20), 100 × 50 larger');
    assert.equal(saved.filter(([, filterCard]) => filterCard === '1').length, 1, 'the realtime card');
    canvasFigures = await figuresOf(page, 'ContainerCentral');
    assert.match(canvasFigures[0], /Faturado/);
    assert.match(canvasFigures[1], /\d/);
    assert.deepEqual(errors, []);
    await page.close();
});

// Name without its placement number, and bounds, of every component of a page, sorted.
async function layoutOf(page, container) {
    return (await designer.canvasComponents(page, container))
        .map((c) => [c.name.replace(/^([A-Za-z]+?)(Filtro)?\d+_/, '$1_'), c.left, c.top, c.width, c.height])
        .sort();
}

test('MARIA, granted the dashboard, sees the canvas on the desktop and the phone, filters and drills', async () => {
    const admin = await adminPage();
    await designer.grantOption(admin.page, 'MARIA', DASHBOARD);
    assert.deepEqual(admin.errors, []);
    await admin.page.close();

    const {page, errors} = await logInAsMaria(running);
    await openOption(page, DASHBOARD, 'Dashboards');
    const viewer = widget(page, 'fmDashboard');
    await viewer.locator('.tabulator-row[data-cv-key]').first().waitFor();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
    const saved = running.server.sql(placementsSql)
        .map(([id, filterCard, left, top, width, height]) =>
            [(filterCard === '1' ? 'Card_' : '') + id, Number(left), Number(top), Number(width), Number(height)]);
    const shown = await layoutOf(page, 'panelCentral');
    assert.deepEqual(shown.map(([name, ...bounds]) => [name.replace(/^[A-Za-z]+_/, ''), ...bounds]).sort(),
                     saved.map(([name, ...bounds]) => [name.replace(/^Card_/, ''), ...bounds]).sort());
    assert.deepEqual(await figuresOf(page, 'panelCentral'), canvasFigures);
    await page.screenshot({path: `${SHOTS}/viewer-1366.png`});
    await page.setViewportSize({width: 1920, height: 1080});
    await page.screenshot({path: `${SHOTS}/viewer-1920.png`});

    const [[regionFilter]] = running.server.sql(
        `SELECT DF.ID FROM DASHFILTROS DF JOIN CADDASHBOARD CD ON CD.ID = DF.ID_DASHBOARD
          WHERE CD.DESCRICAO = '${DASHBOARD}' AND DF.MACRO = 'REGIOES'`);
    await openFilterPanel(page);
    await widget(page, `combo1_${regionFilter}`).locator('.ts-control').click();
    await option(page, 'Sul').click();
    await page.keyboard.press('Escape');
    await widget(page, 'btnFiltro').click();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
    await page.waitForFunction(
        ([before, card]) =>
            document.querySelector(`#panelCentral_id [id^="Card"][id$="_${card}_id"]`).innerText !== before,
        [canvasFigures[0], indicatorId(INDICATORS.card)]);

    await viewer.locator('[id^="Table"] .tabulator-cell.cv-drillable').first().click();
    const detail = page.locator('.cv-form.fm-chart-detail');
    await detail.locator('.cv-tab-caption', {hasText: 'Vendedores da filial'}).waitFor();
    await detail.locator('.tabulator-row[data-cv-key]').first().waitFor();
    await page.screenshot({path: `${SHOTS}/viewer-drill-1920.png`});
    assert.deepEqual(errors, []);
    await page.close();

    const phone = await running.phone.context.newPage();
    const phoneErrors = collectErrors(phone);
    await phone.goto(`${running.server.url}?usuario=MARIA&senha=maria123`);
    const tree = widget(phone, 'NavTreeMobile');
    await tree.waitFor();
    await tree.locator('.cv-tree-row').filter({has: phone.locator('.cv-tree-text', {hasText: DASHBOARD})}).click();
    await widget(phone, 'fmDashboardMobile').waitFor();
    await phone.locator('.cv-mask').waitFor({state: 'detached'});
    await phone.locator('#panelCentral_id .tabulator-row[data-cv-key]').first().waitFor();
    const stacked = (await layoutOf(phone, 'panelCentral')).map(([name]) => name);
    assert.deepEqual(stacked, shown.map(([name]) => name));
    assert.deepEqual(await figuresOf(phone, 'panelCentral'), canvasFigures);
    await phone.screenshot({path: `${SHOTS}/phone.png`, fullPage: true});
    assert.deepEqual(phoneErrors, []);
    await phone.close();
});

// The screens at 1920 × 1080 with the dashboard built above; a filter row dragged up the grid; a blank
// description refused with what was typed kept; the administrator's own dashboard refused for deletion.
test('the dashboard screens at full HD: reordering filters, refusals and the full canvas', async () => {
    const {page, errors} = await adminPage(1920, 1080);
    const list = await designer.openDashboardList(page);
    await designer.selectDashboard(page, DASHBOARD);
    await page.screenshot({path: `${SHOTS}/list-1920.png`});

    const filters = await designer.loadFilterDefinitions(page);
    const order = () => running.server.sql(
        `SELECT DF.MACRO FROM DASHFILTROS DF JOIN CADDASHBOARD CD ON CD.ID = DF.ID_DASHBOARD
          WHERE CD.DESCRICAO = '${DASHBOARD}' ORDER BY DF.ID_ORDENACAO`).map(([macro]) => macro);
    assert.deepEqual(order().slice(0, 5), ['REGIOES', 'DATA_INI', 'FILIAIS', 'DATA_FIM', 'PRODUTO']);
    // Held by the kind column, which is read-only: a press on an editable cell starts editing it.
    const kindCell = (macro) => designer.filterRow(page, filters, macro).locator('.tabulator-cell').nth(1);
    await kindCell('PRODUTO').dragTo(kindCell('DATA_INI'), {targetPosition: {x: 10, y: 3}});
    await designer.filterRow(page, filters, 'PRODUTO').waitFor();
    assert.deepEqual(await eventually(() => order().slice(0, 6), (seen) => seen[1] === 'PRODUTO'), ['REGIOES', 'PRODUTO', 'DATA_INI', 'FILIAIS', 'DATA_FIM', 'REGIAO']);
    await page.screenshot({path: `${SHOTS}/filters-1920.png`});
    await designer.closeWindow(filters);

    const canvas = await designer.openCanvas(page);
    await page.screenshot({path: `${SHOTS}/canvas-full-1920.png`});
    await designer.closeWindow(canvas);

    await designer.control(list, 'btnEditar').click();
    const description = designer.control(list, 'editDescricao').locator('input');
    await description.fill(' ');
    await designer.control(list, 'editTimer').locator('input').fill('15');
    await designer.control(list, 'btnSalvar').click();
    await page.locator('.cv-dialog-text', {hasText: 'Erro ao salvar registro!'}).waitFor();
    await page.screenshot({path: `${SHOTS}/list-error-1920.png`});
    await page.getByRole('button', {name: 'OK', exact: true}).click();
    assert.equal(await designer.control(list, 'editTimer').locator('input').inputValue(), '15');
    await designer.control(list, 'UniButton1').click();  // "Cancelar"

    await designer.selectDashboard(page, 'Painel de vendas');
    await designer.control(list, 'btnExcluir').click();
    await answerDialog(page, 'Excluir registro?', 'SIM');
    await page.locator('.cv-dialog-text', {hasText: 'Dashboard vinculada a um usuário'}).waitFor();
    await page.screenshot({path: `${SHOTS}/list-refused-1920.png`});
    await answerDialog(page, 'Dashboard vinculada a um usuário, não foi possível realizar a exclusão.');
    assert.deepEqual(errors, []);
    await page.close();
});
