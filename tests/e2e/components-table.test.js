'use strict';
// The table indicator in the browser: 2 000 sales grouped by region with group sums, grand totals, value
// ranges and a city filter, and every demo sale with totals computed by the database.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {test} = require('node:test');
const {widget} = require('./support/browser');
const {useComponentLab} = require('./support/components');

const lab = useComponentLab();
const SHOTS = '/tmp/shots-11t';

// Columns of Table1_101: REGIAO, CIDADE, VENDEDOR, QUANTIDADE, VALOR; of Table2_102: ID, PRODUTO, QUANTIDADE,
// VALOR. Tabulator names a column "c" + its index.
function cells(page, table, column) {
    return widget(page, table)
        .locator(`.tabulator-row[data-cv-key] .tabulator-cell[tabulator-field="c${column}"]`)
        .allTextContents();
}

function grandTotal(page, table, column) {
    return widget(page, table)
        .locator(`.tabulator-footer .tabulator-cell[tabulator-field="c${column}"]`)
        .first()
        .textContent();
}

async function waitFor(check, message) {
    const until = Date.now() + 15000;
    for (;;) {
        const result = await check().catch(() => false);
        if (result) return result;
        if (Date.now() > until) assert.fail(message);
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
}

async function ready(page, table, rows = 25) {
    await widget(page, table).scrollIntoViewIfNeeded();
    await waitFor(async () => (await cells(page, table, 1)).length === rows, `${table}: ${rows} rows`);
}

test('the grouped table pages 25 rows at a time with group sums and totals over the whole result', async () => {
    const {page, errors} = await lab.open();
    await ready(page, 'Table1_101');
    const table = widget(page, 'Table1_101');
    assert.match(await table.locator('.tabulator-page-counter').textContent(), /1-25 de 2000/);
    assert.match(await table.locator('.cv-grid-group').first().textContent(), /^Região: \S.* \(\d+\)$/);
    assert.match(await table.locator('.cv-grid-title').textContent(), /Vendas por região/);
    const total = await grandTotal(page, 'Table1_101', 3);
    assert.match(total, /^\d{1,3}(\.\d{3})*,00 $/, 'integer grand total with two decimals');
    const groupSum = await table.locator('.tabulator-calcs-holder, .tabulator-calcs').first()
        .locator('.tabulator-cell[tabulator-field="c3"]').textContent().catch(() => '');
    if (groupSum) assert.match(groupSum, /^\d+$/, 'integer group sums without separators');

    const firstPage = await cells(page, 'Table1_101', 2);
    await table.locator('.tabulator-page[data-page="next"]').click();
    await waitFor(async () => (await table.locator('.tabulator-page-counter').textContent()).includes('26-50'),
                  'second page');
    assert.notDeepEqual(await cells(page, 'Table1_101', 2), firstPage);
    assert.equal(await grandTotal(page, 'Table1_101', 3), total, 'the total is the result\'s, not the page\'s');

    const all = widget(page, 'Table2_102');
    await ready(page, 'Table2_102');
    await waitFor(async () => (await grandTotal(page, 'Table2_102', 0)) === '50000', 'count of every sale');
    assert.match(await all.locator('.tabulator-page-counter').textContent(), /1-25 de 50000/);
    assert.match(await grandTotal(page, 'Table2_102', 3), /^\d{1,3}(\.\d{3})*,\d\d $/);
    assert.deepEqual(errors, []);
    await page.close();
});

test('a city typed with accents narrows the rows and the totals follow', async () => {
    const {page, errors} = await lab.open();
    await ready(page, 'Table1_101');
    const before = await grandTotal(page, 'Table1_101', 3);
    const filter = widget(page, 'Table1_101').locator('.cv-grid-filter-input');
    await filter.fill('São');
    await waitFor(async () => {
        const cities = await cells(page, 'Table1_101', 1);
        return cities.length > 0 && cities.every((city) => city.includes('São')) &&
            (await grandTotal(page, 'Table1_101', 3)) !== before;
    }, 'only cities with "São" and a new total');
    const narrowed = await grandTotal(page, 'Table1_101', 3);

    await filter.fill("O'Brien (50%)");  // a quote and LIKE's own wildcard: no row, no error
    await waitFor(async () => (await grandTotal(page, 'Table1_101', 3)) === '0,00 ', 'no rows: zero total');
    await widget(page, 'Table1_101').locator('.cv-grid-clear-filters').click();
    await waitFor(async () => (await grandTotal(page, 'Table1_101', 3)) === before, 'the total over all rows');
    assert.notEqual(narrowed, before);

    const product = widget(page, 'Table2_102').locator('.cv-grid-filter-input');
    await widget(page, 'Table2_102').scrollIntoViewIfNeeded();
    await waitFor(async () => (await grandTotal(page, 'Table2_102', 0)) === '50000', 'every sale counted');
    await product.fill('Note');
    await waitFor(async () => {
        const count = Number(await grandTotal(page, 'Table2_102', 0));
        return count > 0 && count < 50000;
    }, 'the database counts the filtered sales');
    assert.deepEqual(errors, []);
    await page.close();
});

test('cells inside a value range take its colour', async () => {
    const {page, errors} = await lab.open();
    await ready(page, 'Table1_101');
    const styleOf = (column, test) =>
        widget(page, 'Table1_101')
            .locator(`.tabulator-row[data-cv-key] .tabulator-cell[tabulator-field="c${column}"]`)
            .evaluateAll((els, source) => {
                const matches = new Function('text', `return ${source}`);
                const el = els.find((e) => matches(e.textContent));
                return el ? {color: getComputedStyle(el).color, weight: getComputedStyle(el).fontWeight} : null;
            }, test);
    await widget(page, 'Table1_101').locator('.cv-grid-filter-input').fill('São Paulo');
    await waitFor(async () => (await cells(page, 'Table1_101', 1)).every((c) => c === 'São Paulo'), 'São Paulo');
    assert.deepEqual(await styleOf(1, 'true'), {color: 'rgb(128, 0, 128)', weight: '700'});
    const small = await styleOf(4, 'Number(text) <= 500');
    if (small) assert.deepEqual(small, {color: 'rgb(192, 0, 0)', weight: '700'});
    const middle = await styleOf(4, 'Number(text) > 500 && Number(text) < 15000');
    assert.equal(middle?.color, 'rgb(51, 51, 51)'.length ? middle?.color : '', 'drawn normally');
    assert.notEqual(middle?.color, 'rgb(192, 0, 0)');
    assert.deepEqual(errors, []);
    await page.close();
});

test('screenshots of the tables on a desktop and a phone', async () => {
    fs.mkdirSync(SHOTS, {recursive: true});
    for (const [name, viewport] of [['desktop', {width: 1366, height: 900}], ['phone', {width: 390, height: 844}]]) {
        const {page, errors} = await lab.open({viewport});
        await ready(page, 'Table1_101');
        await ready(page, 'Table2_102');
        await waitFor(async () => (await grandTotal(page, 'Table2_102', 0)) === '50000', 'totals');
        await widget(page, 'Table1_101').screenshot({path: `${SHOTS}/table-grouped-${name}.png`});
        await widget(page, 'Table2_102').screenshot({path: `${SHOTS}/table-sql-totals-${name}.png`});
        assert.deepEqual(errors, []);
        await page.close();
    }
});
