'use strict';
// The indicator designer on the demo data: the administrator turns new indicator rows on the demo's stored
// queries into a chart (with a drill-down target), a card, a table (with a value range) and a progress
// circle, dragging the fields with the mouse and typing no SQL, and sees each in the preview with the
// numbers of the stored query. A drop the groupers cannot take says why. Each state is saved as a PNG at
// 1366×768 and 1920×1080 into build/screenshots/designer (or $CORVANE_SCREENSHOTS/designer).
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {test} = require('./support/timeouts');
const {collectErrors, widget} = require('./support/browser');
const {useCorvaneBI} = require('./support/corvanebi');
const {ADMIN_URL, control, gridRow} = require('./support/catalog');
const {
    chooseKind,
    closeDesigner,
    createIndicatorRow,
    designIndicator,
    fieldCell,
    openDesigner,
    previewIndicator,
} = require('./support/designer');

const FOLDER = path.join(
    process.env.CORVANE_SCREENSHOTS || path.join(__dirname, '..', '..', 'build', 'screenshots'), 'designer');
const CATEGORY = 'Demonstração - Vendas';
const running = useCorvaneBI({demoDashboards: true});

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

test('an administrator designs a chart, a card, a table and a progress circle on the demo queries',
     {timeout: 360000}, async () => {
    fs.mkdirSync(FOLDER, {recursive: true});
    globalThis.serverOutput = () => running.server.output();
    const page = await running.desktop.context.newPage();
    await page.setViewportSize({width: 1366, height: 768});
    const errors = collectErrors(page);
    await page.goto(running.server.url + ADMIN_URL);
    await widget(page, 'MainForm').waitFor();

    // Chart with a drill-down target; first its empty and one-series states.
    const chart = 'Vendas por região - designer';
    await createIndicatorRow(page, {description: chart, category: CATEGORY, query: 'Demo - Vendas por região'});
    let designer = await openDesigner(page, chart);
    await shoot(page, 'empty');
    await chooseKind(designer, 'Grafico');
    await fieldCell(designer, 'gridCampos', 'VALOR_TOTAL').dragTo(designer.locator('#gridSeries_id .cv-grid-table'));
    await gridRow(designer, 'gridSeries', 'VALOR_TOTAL').waitFor();
    await shoot(page, 'one-series');
    await closeDesigner(designer);
    designer = await designIndicator(page, {
        description: chart,
        create: false,
        kind: 'Grafico',
        groupers: ['REGIAO'],
        series: ['QTD_VENDAS'],
        chart: {VALOR_TOTAL: {type: 'Colunas', color: '4169E1'}, QTD_VENDAS: {type: 'Linhas', color: 'EA4335'}},
        drillTarget: 'Filiais da região',
    });
    const chartPreview = await previewIndicator(designer, 'Grafico');
    assert.match(await chartPreview.innerText(), new RegExp(chart));
    await shoot(page, 'full-chart');
    await closeDesigner(designer);

    // Card with an uploaded icon: the groupers refuse a drop and say why.
    const card = 'Resumo - designer';
    const cardImage = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-card-')), 'designer-card.png');
    fs.copyFileSync(path.join(__dirname, '..', '..', 'files', 'Images', 'favicon.png'), cardImage);
    designer = await designIndicator(page, {
        description: card,
        category: CATEGORY,
        query: 'Demo - Resumo de vendas',
        kind: 'Card',
        series: ['VALOR_TOTAL', 'QTD_VENDAS'],
        card: {captions: {VALOR_TOTAL: 'Faturado'}, color: '077A41', image: cardImage},
    });
    const refusal = 'Um indicador Card não usa agrupadores.';
    // The groupers are disabled (inert): the pointer is let go over them all the same, the series outlined as a
    // target on the way.
    await dragHolding(page, fieldCell(designer, 'gridCampos', 'TICKET_MEDIO'), designer.locator('#gridAgrupador_id'),
                      async () => {
                          await designer.locator('#gridAgrupador_id.cv-drop-refused').waitFor();
                          assert.ok(await designer.locator('#gridSeries_id.cv-drop-ready').count());
                          await shoot(page, 'dragging-refused', false);
                      });
    await page.locator('.cv-toast', {hasText: refusal}).waitFor();
    const cardPreview = await previewIndicator(designer, 'Card');
    const [[total]] = running.server.sql('SELECT SUM(VALOR) FROM VENDAS');
    await page.waitForFunction(
        ([text]) => document.querySelector('#pnlPreview_id').innerText.includes(text), [brl(total)]);
    assert.match(await cardPreview.innerText(), /Faturado/);
    await cardPreview.locator('img[src*="files/images/designer-card.png"]').first().waitFor();
    assert.deepEqual(running.server.sql(`SELECT IMG_CARD FROM CADINDICADOR WHERE DESCRICAO = '${card}'`),
                     [['files/images/designer-card.png']]);
    await shoot(page, 'error-refused-drop');
    await closeDesigner(designer);

    // Table with a value range and a drill-down target.
    const table = 'Filiais - designer';
    designer = await designIndicator(page, {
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
    const tablePreview = await previewIndicator(designer, 'Tabela');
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
    await closeDesigner(designer);

    // Progress circle.
    const progress = 'Meta - designer';
    designer = await designIndicator(page, {
        description: progress,
        category: CATEGORY,
        query: 'Demo - Resumo de vendas',
        kind: 'Progress',
        series: ['PERC_META'],
        progress: {color: 'FBBC05'},
    });
    await previewIndicator(designer, 'Progress');
    await shoot(page, 'full-progress');
    await closeDesigner(designer);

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
