'use strict';
// The chart labels of the demo dashboard "Painel de vendas" stay readable at 1024 wide and on a phone: every
// region of the column chart keeps its label, no two of them overlap, none crosses the axis or leaves the
// chart; with two regions chosen the pie's labels are whole (no "...") and inside the chart. Measured on what
// ECharts drew: the rectangles of its text elements.
const assert = require('node:assert/strict');
const {test} = require('./support/timeouts');
const {widget} = require('./support/browser');
const {useCorvaneBI} = require('./support/corvanebi');
const {drawnChart, openFilterPanel, openSalesDashboard, openSalesDashboardOnPhone, option} =
    require('./support/dashboard');

const running = useCorvaneBI({phone: true, demoDashboards: true});
const COLUMNS = '.cv-widget:has(> .cv-panel-header :text("Vendas por região"))';
const PIE = '.cv-widget:has(> .cv-panel-header :text("Participação por região"))';

// The texts ECharts drew in the chart, with their rectangles in the chart's pixels, and where its axes are.
function drawnTexts(canvas) {
    return canvas.evaluate((el) => {
        const chart = echarts.getInstanceByDom(el);
        const option = chart.getOption();
        const texts = chart.getZr()
                          .storage.getDisplayList(true)
                          .filter((shape) => shape.style?.text && !shape.invisible)
                          .map((shape) => {
                              const rect = shape.getBoundingRect().clone();
                              if (shape.transform) rect.applyTransform(shape.transform);
                              const fontSize = Number(/(\d+)px/.exec(shape.style.font ?? '')?.[1] ?? 12);
                              return {
                                  text: shape.style.text,
                                  x: rect.x,
                                  y: rect.y,
                                  width: rect.width,
                                  height: Math.max(rect.height, fontSize)
                              };
                          });
        const categoryAxis = option.xAxis?.[0]?.type === 'category' ? option.xAxis[0] : option.yAxis?.[0];
        const categories = (categoryAxis?.data ?? []).map((name) => categoryAxis.axisLabel.formatter(name));
        return {
            texts,
            categories,
            width: chart.getWidth(),
            height: chart.getHeight(),
            columns: option.xAxis?.[0]?.type === 'category',
            // The category axis line: the value 0 of the first value axis.
            axis: categoryAxis ?
                chart.convertToPixel(
                    option.xAxis[0].type === 'category' ? {yAxisIndex: 0} : {xAxisIndex: 0}, 0) :
                null,
        };
    });
}

const overlap = (a, b) => a.x < b.x + b.width - 1 && b.x < a.x + a.width - 1 && a.y < b.y + b.height - 1 &&
    b.y < a.y + a.height - 1;
const inside = (drawn, rect) => rect.x >= -1 && rect.y >= -1 && rect.x + rect.width <= drawn.width + 1 &&
    rect.y + rect.height <= drawn.height + 1;

async function checkCategoryLabels(canvas, where) {
    const drawn = await drawnTexts(canvas);
    const labels = drawn.categories.map((text) => drawn.texts.find((shown) => shown.text === text));
    assert.ok(labels.every(Boolean), `${where}: every category has its label: ${JSON.stringify(drawn)}`);
    labels.forEach((label, i) => {
        assert.ok(inside(drawn, label), `${where}: ${label.text} inside the chart`);
        assert.ok(
            drawn.columns ? label.y >= drawn.axis - 1 : label.x + label.width <= drawn.axis + 1,
            `${where}: ${label.text} clear of the axis at ${drawn.axis}: ${JSON.stringify(label)}`);
        for (const other of labels.slice(i + 1))
            assert.ok(
                !overlap(label, other),
                `${where}: ${JSON.stringify(label)} and ${JSON.stringify(other)} overlap`);
    });
}

async function checkPieLabels(canvas, where) {
    const drawn = await drawnTexts(canvas);
    const figures = drawn.texts.filter((shown) => /%$/.test(shown.text));
    assert.equal(figures.length, 2, `${where}: two slices: ${JSON.stringify(drawn.texts)}`);
    for (const shown of drawn.texts) {
        assert.doesNotMatch(shown.text, /\.\.\./, `${where}: a label cut by the chart`);
        assert.ok(inside(drawn, shown), `${where}: ${shown.text} inside the chart: ${JSON.stringify(shown)}`);
    }
}

// The pie once it shows the two regions chosen.
async function twoSlices(viewer) {
    const pie = await drawnChart(viewer, PIE);
    await pie.page().waitForFunction(
        (el) => echarts.getInstanceByDom(el).getOption().series[0].data.length === 2,
        await pie.elementHandle());
    return pie;
}

async function tickTwoRegions(page, list) {
    await list.locator('.ts-control').click();
    for (const region of ['Nordeste', 'Sudeste']) await option(page, region).click();
    await page.keyboard.press('Escape');
    await widget(page, 'btnFiltro').click();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
}

test('1024 wide: column labels whole and apart, the two-slice pie uncut', async () => {
    const {page, viewer} = await openSalesDashboard(running, 1024);
    await checkCategoryLabels(await drawnChart(viewer, COLUMNS), '1024');
    await openFilterPanel(page);
    await tickTwoRegions(page, widget(page, 'containerFiltro').locator('[id^="combo"]').first());
    await checkPieLabels(await twoSlices(viewer), '1024');
    await page.close();
});

test('phone: column labels whole and apart, the two-slice pie uncut', async () => {
    const {page, viewer} = await openSalesDashboardOnPhone(running);
    await checkCategoryLabels(await drawnChart(viewer, COLUMNS), 'phone');
    await widget(page, 'UniImage2').click();
    await tickTwoRegions(page, widget(page, 'panelFiltro').locator('[id^="combo"]').first());
    await checkPieLabels(await twoSlices(viewer), 'phone');
    await page.close();
});
