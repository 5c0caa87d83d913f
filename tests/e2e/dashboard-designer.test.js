'use strict';
// An administrator builds a dashboard in the browser from the demo indicators: creates it in the dashboard
// list, lays out four indicators with the mouse, loads and completes its filters (a multi-select region
// macro over a list query, a start date with a date default, a realtime product card), moves and resizes a
// component and saves; a user granted the dashboard then sees the same layout and numbers on the desktop and
// on a phone, filters it and drills down.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {test} = require('./support/timeouts');
const {collectErrors, eventually, widget} = require('./support/browser');
const {answerDialog, openOption} = require('./support/catalog');
const {logInAsMaria, openFilterPanel, option} = require('./support/dashboard');
const {useCorvaneBI} = require('./support/corvanebi');
const designer = require('./support/dashboard-designer');

const SHOTS = '/work/notes/shots/23-canvas';
const DASHBOARD = 'Painel montado no designer';
const CATEGORY = 'Demonstração - Vendas';

const running = useCorvaneBI({demoDashboards: true, phone: true});

async function adminPage(width = 1366, height = 768) {
    fs.mkdirSync(SHOTS, {recursive: true});
    const page = await running.desktop.context.newPage();
    await page.setViewportSize({width, height});
    const errors = collectErrors(page);
    await page.goto(`${running.server.url}?usuario=ADMIN&senha=admin123`);
    await widget(page, 'MainForm').waitFor();
    return {page, errors};
}

// What the canvas showed when it was saved: the figures of the "Faturamento" card.
let canvasFigures = '';
const figuresOf = (page, container) =>
    page.locator(`#${container}_id [id^="Card"][id$="_99300_id"]`).first().innerText();

const placementsSql = `SELECT DI.ID_INDICADOR, DI.IND_FILTRO, DI."left", DI.TOP, DI.LARGURA, DI.ALTURA
                         FROM DASHINDICADOR DI JOIN CADDASHBOARD CD ON CD.ID = DI.ID_DASHBOARD
                        WHERE CD.DESCRICAO = '${DASHBOARD}' ORDER BY DI.ID`;

test('an administrator lays out a dashboard with the mouse and a granted user sees it', async () => {
    const {page, errors} = await adminPage();
    await designer.createDashboard(page, DASHBOARD, CATEGORY);
    await page.screenshot({path: `${SHOTS}/list-new-1366.png`});

    let canvas = await designer.openCanvas(page);
    await page.screenshot({path: `${SHOTS}/canvas-empty-1366.png`});
    await designer.dropOnCanvas(page, canvas, 'UniDBGrid1', 'Faturamento', 20, 20);
    await page.screenshot({path: `${SHOTS}/canvas-one-1366.png`});
    await designer.dropOnCanvas(page, canvas, 'UniDBGrid1', 'Meta anual atingida', 340, 20);
    await designer.dropOnCanvas(page, canvas, 'UniDBGrid1', 'Vendas por região', 20, 340);
    await designer.dropOnCanvas(page, canvas, 'UniDBGrid1', 'Vendas por filial', 20, 860);
    const dropped = await designer.canvasComponents(page);
    assert.deepEqual(dropped.map((c) => [c.name.replace(/\d+_/, '_'), c.left, c.top]), [
        ['Card_99300', 20, 20], ['Progress_99304', 340, 20], ['Chart_99302', 20, 340], ['Table_99307', 20, 860]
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
    const movedChart = saved.find(([indicator]) => indicator === '99302');
    assert.deepEqual(movedChart.slice(2), ['320', '360', '700', '450'], 'moved by (300, 20), 100 × 50 larger');
    assert.equal(saved.filter(([, filterCard]) => filterCard === '1').length, 1, 'the realtime card');
    canvasFigures = await figuresOf(page, 'ContainerCentral');
    assert.match(canvasFigures, /Total R\$/);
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
    assert.equal(await figuresOf(page, 'panelCentral'), canvasFigures);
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
        (before) => document.querySelector('#panelCentral_id [id^="Card"][id$="_99300_id"]').innerText !== before,
        canvasFigures);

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
    assert.equal(await figuresOf(phone, 'panelCentral'), canvasFigures);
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
    assert.deepEqual(order().slice(0, 5), ['REGIOES', 'FILIAIS', 'DATA_INI', 'DATA_FIM', 'PRODUTO']);
    // Held by the kind column, which is read-only: a press on an editable cell starts editing it.
    const kindCell = (macro) => designer.filterRow(page, filters, macro).locator('.tabulator-cell').nth(1);
    await kindCell('PRODUTO').dragTo(kindCell('FILIAIS'), {targetPosition: {x: 10, y: 3}});
    await designer.filterRow(page, filters, 'PRODUTO').waitFor();
    assert.deepEqual(await eventually(() => order().slice(0, 6), (seen) => seen[1] === 'PRODUTO'), ['REGIOES', 'PRODUTO', 'FILIAIS', 'DATA_INI', 'DATA_FIM', 'REGIAO']);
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
