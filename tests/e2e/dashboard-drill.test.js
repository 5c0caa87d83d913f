'use strict';
// Drill-down on the demo dashboard "Painel de vendas" in the desktop viewer: a region bar opens "Análise
// detalhada" with the branches of that region; a branch bar opens a second tab with its sellers; each tab
// exports from its context menu.
const {test} = require('./support/timeouts');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {collectErrors, widget} = require('./support/browser');
const {useCorvaneBI} = require('./support/corvanebi');
const {clickBar, drawnChart} = require('./support/dashboard');
const {openOption} = require('./support/catalog');

const SHOTS = '/tmp/shots-b12c';
const running = useCorvaneBI({demoDashboards: true});

async function openDashboard() {
    fs.mkdirSync(SHOTS, {recursive: true});
    const page = await running.desktop.context.newPage();
    await page.setViewportSize({width: 1366, height: 768});
    const errors = collectErrors(page);
    await page.goto(`${running.server.url}?usuario=MARIA&senha=maria123`);
    await widget(page, 'MainForm').waitFor();
    await openOption(page, 'Painel de vendas', 'Dashboards');
    await widget(page, 'fmDashboard').waitFor();
    return {page, errors};
}

async function chartCategories(canvas) {
    return canvas.page().evaluate((el) => {
        const option = echarts.getInstanceByDom(el).getOption();
        const horizontal = option.yAxis?.[0]?.type === 'category';
        return (horizontal ? option.yAxis : option.xAxis)[0].data;
    }, await canvas.elementHandle());
}

const detailWindow = (page) => page.locator('.cv-form.fm-chart-detail');
const tabCaptions = (page) => detailWindow(page).locator('.cv-tab-caption').allTextContents();
const activeTabBody = (page) => detailWindow(page).locator('.cv-tabbody > .cv-widget:visible').last();

// The distinct branch of every data row of VENDAS in that region, as the server's schema holds them.
function branchesOf(region) {
    return running.server.sql(
        `SELECT DISTINCT FILIAL FROM VENDAS WHERE REGIAO = '${region.replace(/'/g, "''")}' ORDER BY 1`)
        .map((row) => row[0]);
}

async function exportFromContextMenu(page, target) {
    await target.click({button: 'right', position: {x: 40, y: 60}});
    // The viewer under the window has a context menu of its own: the item is the one that popped up.
    const item = page.locator('.cv-menu-item:visible', {hasText: 'Exportar excel'});
    await item.waitFor();
    const [download] = await Promise.all([page.waitForEvent('download'), item.click()]);
    return download;
}

test('a region bar opens its branches, a branch bar its sellers in a second tab, each exports', async () => {
    const {page, errors} = await openDashboard();
    const regions = await drawnChart(page, '.cv-widget:has(> .cv-panel-header :text("Vendas por região"))');
    // Points that drill show the pointer and the hint; the pie does not drill and keeps the arrow.
    const drillMarks = (canvas) => page.evaluate((el) => {
        const option = echarts.getInstanceByDom(el).getOption();
        const tooltip = option.tooltip[0].formatter;
        const point = {marker: '', seriesName: 's', name: 'n', value: 1};
        return {cursor: option.series.map((one) => one.cursor), hint: tooltip ? tooltip(point) : ''};
    }, canvas);
    const regionMarks = await drillMarks(await regions.elementHandle());
    assert.ok(regionMarks.cursor.every((cursor) => cursor === 'pointer'), JSON.stringify(regionMarks));
    assert.match(regionMarks.hint, /Clique para detalhar/);
    const pie = await drawnChart(page, '.cv-widget:has(> .cv-panel-header :text("Participação por região"))');
    const pieMarks = await drillMarks(await pie.elementHandle());
    assert.deepEqual(pieMarks.cursor, ['default']);
    assert.doesNotMatch(pieMarks.hint, /Clique para detalhar/);
    const branchCell = page.locator('#fmDashboard_id [id^="Table"] .tabulator-cell.cv-drillable').first();
    await branchCell.waitFor();
    // Only the branch column drills: one column of cells is marked.
    const markedColumns = await page.locator('#fmDashboard_id [id^="Table"] .tabulator-cell.cv-drillable')
        .evaluateAll((cells) => [...new Set(cells.map((cell) => cell.getAttribute('tabulator-field')))]);
    assert.equal(markedColumns.length, 1, JSON.stringify(markedColumns));
    assert.equal(await branchCell.getAttribute('title'), 'Clique para detalhar');
    assert.equal(await branchCell.evaluate((cell) => getComputedStyle(cell).cursor), 'pointer');
    const region = (await chartCategories(regions))[0];
    await clickBar(regions, region);

    const window = detailWindow(page);
    await window.waitFor();
    const title = () => window.locator('.cv-form-title').textContent();
    assert.equal(await title(), `Análise detalhada — Região: ${region}`);
    assert.deepEqual(await tabCaptions(page), ['Filiais da região']);
    const box = await window.boundingBox();
    assert.ok(Math.abs(box.width - 1366 * 0.8) < 4 && Math.abs(box.height - 768 * 0.8) < 4, JSON.stringify(box));
    assert.ok(Math.abs(box.x + box.width / 2 - 683) < 4, `centred: ${JSON.stringify(box)}`);

    const branches = await drawnChart(window, '.cv-tabbody');
    const shown = await chartCategories(branches);
    assert.deepEqual([...shown].sort(), branchesOf(region));
    await page.screenshot({path: `${SHOTS}/drill-level-one.png`});
    const branch = shown[0];
    await clickBar(branches, branch);
    await window.locator('.cv-tab-caption', {hasText: 'Vendedores da filial'}).waitFor();
    assert.deepEqual(await tabCaptions(page), ['Filiais da região', 'Vendedores da filial']);
    assert.equal(await title(), `Análise detalhada — Região: ${region} › Filial: ${branch}`);
    // The sellers of that branch of that region in the dashboard's date range (this year up to today).
    const sellers = activeTabBody(page).locator('.tabulator-row:not(.tabulator-calcs)');
    await sellers.first().waitFor();
    const quoted = (text) => `'${text.replace(/'/g, "''")}'`;
    const expected = Number(running.server.sql(
        `SELECT COUNT(DISTINCT VENDEDOR) FROM VENDAS WHERE REGIAO = ${quoted(region)} ` +
        `AND FILIAL = ${quoted(branch)} AND DATA_VENDA >= DATE_TRUNC('year', CURRENT_DATE) ` +
        'AND DATA_VENDA <= CURRENT_DATE')[0][0]);
    assert.ok(expected > 0);
    assert.equal(await sellers.count(), expected);
    await page.screenshot({path: `${SHOTS}/drill-two-tabs.png`});

    const table = await exportFromContextMenu(page, activeTabBody(page));
    assert.equal(table.suggestedFilename(), 'Vendedores da filial.xlsx');
    assert.ok(fs.statSync(await table.path()).size > 0);

    await window.locator('.cv-tab', {hasText: 'Filiais da região'}).click();
    await page.waitForFunction(
        (text) => document.querySelector('.fm-chart-detail .cv-form-title')?.textContent === text,
        `Análise detalhada — Região: ${region}`);
    const chart = await exportFromContextMenu(page, window.locator('.cv-tabbody .cv-chart-canvas').first());
    assert.equal(chart.suggestedFilename(), 'Filiais da região.xls');
    assert.ok(fs.statSync(await chart.path()).size > 0);

    await window.locator('.cv-form-maximize').click();
    await page.screenshot({path: `${SHOTS}/drill-maximized.png`});
    const full = await window.boundingBox();
    assert.ok(full.width >= 1360 && full.height >= 760, JSON.stringify(full));
    // The chart grows with the window instead of keeping the width it reported before.
    const chartPanel = window.locator('.cv-tabbody .cv-fill-tab').first();
    await page.waitForFunction(
        (min) => document.querySelector('.cv-tabbody .cv-fill-tab')?.getBoundingClientRect().width >= min,
        full.width - 20);
    assert.ok((await chartPanel.boundingBox()).width >= full.width - 20);
    assert.deepEqual(errors, []);
    await page.close();
});
