'use strict';
// What a user reads on the demo dashboard "Painel de vendas": the branch table's column filter (no statement
// parameter behind it), its group figures of each column's totalizer kind, every component when the filters
// leave no rows, and the table on a phone. Screenshots at 1024, 1366 and 1920 wide and on the phone go to
// $CORVANE_SCREENSHOTS (or build/screenshots/).
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {test} = require('./support/timeouts');
const {collectErrors, eventually: settle, widget} = require('./support/browser');
const {useCorvaneBI} = require('./support/corvanebi');
const {openSalesDashboard} = require('./support/dashboard');

const SHOTS = path.join(
    process.env.CORVANE_SCREENSHOTS || path.join(__dirname, '..', '..', 'build', 'screenshots'),
    'dashboard-tables');
// The shared machine may be slow: a generous bound, polled.
const eventually = (read, check) => settle(read, check, 30000);
const NO_DATA = 'Sem dados para os filtros escolhidos';
const running = useCorvaneBI({phone: true, demoDashboards: true});

async function openDesktop(width) {
    const opened = await openSalesDashboard(running, width);
    return {...opened, table: opened.viewer.locator('[id^="Table"]').first()};
}

async function shoot(page, name) {
    fs.mkdirSync(SHOTS, {recursive: true});
    await page.screenshot({path: path.join(SHOTS, `${name}.png`), fullPage: true});
}

// The texts of one column (Tabulator field "c" + its index) of the table's data rows.
const columnTexts = (table, index) =>
    table.locator(`.tabulator-row[data-cv-key] .tabulator-cell[tabulator-field="c${index}"]`).allInnerTexts();
const errorToasts = (page) => page.locator('.cv-toast-error').allInnerTexts();
const fold = (text) => text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
const brl = (value, decimals) =>
    new Intl.NumberFormat('pt-BR', {minimumFractionDigits: decimals, maximumFractionDigits: decimals})
        .format(value);

// The dashboard's default dates: from the first day of the year to today.
const PERIOD = `DATA_VENDA >= date_trunc('year', current_date) AND DATA_VENDA <= current_date`;

test('the branch column filter narrows the table without case or accents, and says no error', async () => {
    const {page, errors, table} = await openDesktop(1366);
    const filter = table.locator('.cv-grid-filter-input').first();
    for (const typed of ['centro', 'GOIANIA', 'sao']) {
        await filter.fill(typed);
        const branches = await eventually(
            () => columnTexts(table, 1),
            (seen) => seen.length > 0 && seen.every((b) => fold(b).includes(fold(typed))));
        const expected = await running.server.sql(`SELECT COUNT(DISTINCT FILIAL) FROM VENDAS WHERE ${PERIOD}
               AND translate(lower(FILIAL), 'áâãéêíóôõúç', 'aaaeeiooouc') LIKE '%${fold(typed)}%'`);
        assert.equal(branches.length, Number(expected[0][0]), typed);
    }
    await shoot(page, 'filter-desktop-1366');
    await filter.fill('');
    await eventually(() => columnTexts(table, 1), (seen) => seen.length > 3);
    assert.deepEqual(await errorToasts(page), []);
    assert.deepEqual(errors, []);
    await page.close();
});

test(
    'group rows show each column figure of its totalizer kind, numbers as their fields show them',
    async () => {
        const {page, errors, table} = await openDesktop(1920);
        const [[count, average]] = await running.server.sql(
            `SELECT COUNT(*), AVG(T) FROM (SELECT ROUND(AVG(VALOR), 2) AS T FROM VENDAS
          WHERE REGIAO = 'Centro-Oeste' AND ${PERIOD} GROUP BY FILIAL) B`);
        const header = table.locator('.tabulator-group', {hasText: 'Centro-Oeste'});
        await header.waitFor();
        // The group's summary row: the first bottom-calc row after its header.
        const groupSummary = () => header.evaluate((el) => {
            let row = el.nextElementSibling;
            while (row && !row.classList.contains('tabulator-calcs-bottom')) row = row.nextElementSibling;
            const cell = (i) =>
                row?.querySelector(`.tabulator-cell[tabulator-field="c${i}"]`)?.innerText ?? '';
            return {branches: cell(1), average: cell(4)};
        });
        const summary = await eventually(groupSummary, (seen) => seen.branches !== '' && seen.average !== '');
        assert.equal(summary.branches, String(count), 'Contador: the group counts its rows');
        assert.equal(summary.average, brl(Number(average), 2), 'Media: the group averages');
        for (const sales of await columnTexts(table, 2))
            assert.match(sales, /^\d{1,3}(\.\d{3})*$/, 'a count is whole');
        for (const money of await columnTexts(table, 3)) assert.match(money, /^\d{1,3}(\.\d{3})*,\d{2}$/);
        await shoot(page, 'groups-desktop-1920');
        assert.deepEqual(errors, []);
        await page.close();
    });

test('a filter that leaves no rows: every component says so', async () => {
    const {page, errors, viewer} = await openDesktop(1024);
    const realtime = viewer.locator('[id^="CardFiltro"]').first();
    await realtime.locator('input').fill('nenhum produto assim');
    await realtime.locator('[id^="FButonFiltra"] button').click();
    // Every chart on the page shows the sentence in place of its axes.
    const chartNotes = () =>
        viewer.locator('.cv-chart')
            .evaluateAll(
                (charts) => charts.filter((chart) => chart.offsetParent !== null)
                                .map((chart) => chart.querySelector('.cv-chart-empty')?.innerText ?? null));
    const notes =
        await eventually(chartNotes, (seen) => seen.length >= 2 && seen.every((note) => note === NO_DATA));
    assert.equal(notes.length, 2, 'both charts of the dashboard');
    const card = viewer.locator('[id^="Card"][id$="_99300_id"]').first();
    await eventually(() => card.innerText(), (text) => text.includes(NO_DATA) && !text.includes('Total R$'));
    await eventually(
        () => viewer.locator('[id^="Progress"] .cp-caption').innerText(), (text) => text === NO_DATA);
    await eventually(
        () => viewer.locator('[id^="Table"] .cv-grid-empty').innerText(), (text) => text === NO_DATA);
    await shoot(page, 'empty-desktop-1024');
    assert.deepEqual(await errorToasts(page), []);
    assert.deepEqual(errors, []);
    await page.close();
});

test('phone: money columns are read whole, the table scrolls sideways inside its panel', async () => {
    const page = await running.phone.context.newPage();
    const errors = collectErrors(page);
    await page.goto(`${running.server.url}?usuario=MARIA&senha=maria123`);
    const tree = widget(page, 'NavTreeMobile');
    await tree.waitFor();
    await tree.locator('.cv-tree-row')
        .filter({has: page.locator('.cv-tree-text', {hasText: 'Painel de vendas'})})
        .click();
    await widget(page, 'fmDashboardMobile').waitFor();
    const table = page.locator('#panelCentral_id [id^="Table"]').first();
    await table.locator('.tabulator-row[data-cv-key]').first().waitFor();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
    await table.scrollIntoViewIfNeeded();
    const figures =
        ['c2', 'c3', 'c4'].map((c) => `.tabulator-row[data-cv-key] .tabulator-cell[tabulator-field="${c}"]`);
    const cut = await table.locator(figures.join(', '))
                    .evaluateAll(
                        (cells) => cells.filter((cell) => cell.scrollWidth > cell.clientWidth + 1)
                                       .map((cell) => cell.innerText));
    assert.deepEqual(cut, [], 'no figure is cut');
    const box = await table.boundingBox();
    assert.ok(
        box.x >= 0 && box.x + box.width <= 390 + 1, `the table stays on the screen: ${JSON.stringify(box)}`);
    const holder = table.locator('.tabulator-tableholder');
    const scroll = await holder.evaluate((el) => ({width: el.scrollWidth, room: el.clientWidth}));
    if (scroll.width > scroll.room) {
        await holder.evaluate((el) => (el.scrollLeft = el.scrollWidth));
        const last =
            table.locator('.tabulator-row[data-cv-key] .tabulator-cell[tabulator-field="c4"]').first();
        const cell = await last.boundingBox();
        assert.ok(cell.x + cell.width <= box.x + box.width + 1, 'the last column scrolls into view');
    }
    await shoot(page, 'table-phone-390');
    assert.deepEqual(errors, []);
    await page.close();
});
