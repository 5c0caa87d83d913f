'use strict';
// What the browser tests of the dashboard viewer share: its filter panel, its lists, its active-filter bar,
// and waiting for what the server changes after an event.
const assert = require('node:assert/strict');
const {collectErrors, eventually, widget} = require('./browser');
const {openOption} = require('./catalog');

// The visible entry of the open list whose text is exactly `text`.
const option = (page, text) => page.locator('.ts-dropdown .option:visible', {hasText: new RegExp(`^${text}$`)});
const activeFilters = (viewer) =>
    viewer.locator('#panelFiltrosAtivos_id .txtFiltroAtivo').allTextContents();

async function openFilterPanel(page) {
    if (!(await widget(page, 'panelFiltro').isVisible())) await widget(page, 'imgFiltro').click();
    await widget(page, 'containerFiltro').waitFor();
}

// MARIA on a new desktop page of the running server, 1366 wide; `errors` collects what the page reports.
async function logInAsMaria(running) {
    const page = await running.desktop.context.newPage();
    await page.setViewportSize({width: 1366, height: 768});
    const errors = collectErrors(page);
    await page.goto(`${running.server.url}?usuario=MARIA&senha=maria123`);
    await widget(page, 'MainForm').waitFor();
    return {page, errors};
}

// MARIA's "Painel de vendas" on a new desktop page `width` wide, once its charts and table rows are drawn.
async function openSalesDashboard(running, width) {
    const page = await running.desktop.context.newPage();
    await page.setViewportSize({width, height: 900});
    const errors = collectErrors(page);
    await page.goto(`${running.server.url}?usuario=MARIA&senha=maria123`);
    await widget(page, 'MainForm').waitFor();
    await openOption(page, 'Painel de vendas', 'Dashboards');
    const viewer = widget(page, 'fmDashboard');
    await viewer.locator('canvas').first().waitFor();
    await viewer.locator('.tabulator-row[data-cv-key]').first().waitFor();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
    return {page, errors, viewer};
}

// The ECharts canvas under the element of that selector, once drawn.
async function drawnChart(scope, selector) {
    const canvas = scope.locator(`${selector} .cv-chart-canvas`).first();
    await canvas.waitFor();
    await canvas.page().waitForFunction(
        (el) => window.echarts?.getInstanceByDom(el)?.getOption()?.series, await canvas.elementHandle());
    return canvas;
}

// Clicks the middle of the bar of that category in the first series and returns the categories shown.
async function clickBar(canvas, category) {
    const page = canvas.page();
    await canvas.scrollIntoViewIfNeeded();
    const target = await page.evaluate(([el, wanted]) => {
        const chart = echarts.getInstanceByDom(el);
        const option = chart.getOption();
        const horizontal = option.yAxis?.[0]?.type === 'category';
        const categories = (horizontal ? option.yAxis : option.xAxis)[0].data;
        const index = categories.indexOf(wanted);
        const value = option.series[0].data[index];
        const point = horizontal ? [value / 2, index] : [index, value / 4];
        const [x, y] = chart.convertToPixel({xAxisIndex: 0, yAxisIndex: 0}, point);
        return {x, y, categories};
    }, [await canvas.elementHandle(), category]);
    assert.ok(target.categories.includes(category), `${category} in ${target.categories}`);
    const box = await canvas.boundingBox();
    await page.mouse.click(box.x + target.x, box.y + target.y);
    return target.categories;
}

// MARIA's "Painel de vendas" on a new phone page, once the wait mask is gone.
async function openSalesDashboardOnPhone(running) {
    const page = await running.phone.context.newPage();
    const errors = collectErrors(page);
    await page.goto(`${running.server.url}?usuario=MARIA&senha=maria123`);
    await widget(page, 'NavTreeMobile').locator('.cv-tree-row', {hasText: 'Painel de vendas'}).click();
    const viewer = widget(page, 'fmDashboardMobile');
    await viewer.waitFor();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
    return {page, errors, viewer};
}

module.exports = {
    activeFilters,
    clickBar,
    drawnChart,
    eventually,
    logInAsMaria,
    openFilterPanel,
    openSalesDashboard,
    openSalesDashboardOnPhone,
    option
};
