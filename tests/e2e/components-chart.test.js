'use strict';
// The chart indicator on the component lab: what ECharts is given, clicks on points reaching the server, the
// chart following its panel's size, and how it looks on a desktop and a phone.
const {test} = require('./support/timeouts');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {useComponentLab} = require('./support/components');

const lab = useComponentLab();
const SHOTS = '/tmp/shots-b11chart';
const REGIONS = ['Centro-Oeste', 'Nordeste', 'Norte', 'Sudeste', 'Sul'];

// Waits until the chart of that panel is drawn.
async function drawn(page, panel) {
    await page.waitForFunction((selector) => {
        const el = document.querySelector(selector);
        return el && window.echarts?.getInstanceByDom(el)?.getOption()?.series;
    }, canvasOf(panel));
}

function canvasOf(panel) { return `#${panel}_grafico_id .cv-chart-canvas`; }

// The parts of the ECharts option a user sees, with the label and axis formatters applied to samples.
async function chartOf(page, panel) {
    await drawn(page, panel);
    return page.evaluate((selector) => {
        const option = echarts.getInstanceByDom(document.querySelector(selector)).getOption();
        const axis = (a) => ({
            type: a.type,
            data: a.data,
            position: a.position,
            show: a.show,
            label: a.axisLabel?.formatter?.(1234.5)
        });
        return {
            legend: option.legend[0].show,
            x: option.xAxis?.map(axis),
            y: option.yAxis?.map(axis),
            series: option.series.map((s) => ({
                                          type: s.type,
                                          name: s.name,
                                          data: s.data,
                                          color: s.itemStyle?.color,
                                          axis: s.yAxisIndex ?? s.xAxisIndex,
                                          label: s.label.formatter({dataIndex: 0, name: 'Norte'}),
                                      })),
        };
    }, canvasOf(panel));
}

test('charts draw their series, categories, axes and pt-BR labels from the data set', async () => {
    const {page, errors} = await lab.open();
    const combo = await chartOf(page, 'Chart1_1');
    assert.deepEqual(combo.x.map((a) => [a.type, a.data]), [['category', REGIONS]]);
    assert.deepEqual(
        combo.y.map((a) => [a.type, a.position, a.show, a.label]),
        [['value', 'left', true, '1.235'], ['value', 'right', true, '1.235']]);
    assert.deepEqual(
        combo.series.map((s) => [s.type, s.name, s.axis, s.color]),
        [['bar', 'Vendas (R$)', 0, '#4682B4'], ['line', 'Quantidade', 1, '#FF7F00']]);
    assert.equal(combo.legend, true);
    for (const s of combo.series) {
        assert.equal(s.data.length, REGIONS.length);
        assert.ok(s.data.every((v) => v > 0));
        // Thousands dots, decimal comma, the field's decimals: whole numbers without any.
        const decimals = Number.isInteger(s.data[0]) && !/,/.test(s.label) ? 0 : 2;
        assert.equal(
            s.label, new Intl.NumberFormat('pt-BR', {minimumFractionDigits: decimals}).format(s.data[0]));
        assert.match(s.label, /^\d{1,3}(\.\d{3})*(,\d{2})?$/);
    }

    // A pie with percentages: the slice's name, a line break and its share with one decimal.
    const pie = await chartOf(page, 'Chart2_2');
    assert.equal(pie.x, undefined);
    assert.deepEqual(pie.series.map((s) => [s.type, s.name]), [['pie', 'Participacao']]);
    assert.deepEqual(pie.series[0].data.map((d) => d.name), REGIONS);
    const total = pie.series[0].data.reduce((sum, d) => sum + d.value, 0);
    const share = ((pie.series[0].data[0].value / total) * 100).toFixed(1).replace('.', ',');
    assert.equal(pie.series[0].label, `Norte:\n${share} %`);

    // Bars lie on their side: the categories go down the left.
    const bars = await chartOf(page, 'Chart3_3');
    assert.equal(bars.y[0].type, 'category');
    assert.equal(bars.x[0].type, 'value');
    assert.equal(bars.series[0].type, 'bar');
    assert.ok(bars.y[0].data.length > 5);
    await page.waitForLoadState('networkidle');
    assert.deepEqual(errors, []);
    await page.close();
});

test('a click on a bar tells the server its series, category and value', async () => {
    const {page, errors} = await lab.open();
    await drawn(page, 'Chart1_1');
    const canvas = page.locator(canvasOf('Chart1_1'));
    await canvas.scrollIntoViewIfNeeded();
    const target = await page.evaluate((selector) => {
        const chart = echarts.getInstanceByDom(document.querySelector(selector));
        const value = chart.getOption().series[0].data[3];
        // The middle of the fourth bar, below the line series' points.
        const [x, y] = chart.convertToPixel({xAxisIndex: 0, yAxisIndex: 0}, [3, value / 4]);
        return {x, y, value};
    }, canvasOf('Chart1_1'));
    const box = await canvas.boundingBox();
    await page.mouse.click(box.x + target.x, box.y + target.y);
    const label = page.locator('#lblEventos_id .cv-label-text');
    await page.waitForFunction((el) => el.textContent.startsWith('serie='), await label.elementHandle());
    const text = await label.textContent();
    const [, serie, categoria, valor] = text.match(/^serie=(.*) categoria=(.*) valor=(.*)$/) ?? [];
    assert.deepEqual([serie, categoria, Number(valor)], ['Vendas (R$)', 'Sudeste', target.value]);
    assert.deepEqual(errors, []);
    await page.close();
});

test('the chart follows its panel when the panel is resized', async () => {
    const {page, errors} = await lab.open();
    await drawn(page, 'Chart1_1');
    const width = () => page.evaluate(
        (selector) => echarts.getInstanceByDom(document.querySelector(selector)).getWidth(),
        canvasOf('Chart1_1'));
    const before = await width();
    await page.evaluate(() => (document.getElementById('Chart1_1_id').style.width = '420px'));
    await page.waitForFunction(([selector, old]) => {
        const chart = echarts.getInstanceByDom(document.querySelector(selector));
        return chart.getWidth() < old - 100;
    }, [canvasOf('Chart1_1'), before]);
    const after = await width();
    const inner = await page.locator(canvasOf('Chart1_1')).evaluate((el) => el.clientWidth);
    assert.equal(after, inner);
    assert.deepEqual(errors, []);
    await page.close();
});

test('screenshots of the charts on a desktop and a phone', async () => {
    fs.mkdirSync(SHOTS, {recursive: true});
    for (const [name, viewport] of [
             ['desktop', {width: 1280, height: 900}], ['phone', {width: 390, height: 844}]]) {
        const {page, errors} = await lab.open({viewport});
        for (const panel of ['Chart1_1', 'Chart2_2', 'Chart3_3']) await drawn(page, panel);
        await page.waitForTimeout(600);  // the draw-in animation
        // The page as the user sees it with each chart scrolled to: a tile wider than a phone is cut, and an
        // element shot would not show that.
        for (const panel of ['Chart1_1', 'Chart2_2', 'Chart3_3']) {
            await page.locator(`#${panel}_id`).scrollIntoViewIfNeeded();
            await page.screenshot({path: `${SHOTS}/${panel}-${name}.png`});
        }
        assert.deepEqual(errors, []);
        await page.close();
    }
});
