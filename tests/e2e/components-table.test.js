'use strict';
// The table indicator in the browser: 2 000 sales grouped by region with group sums, grand totals, value
// ranges and a city filter, and every demo sale with totals computed by the database.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {test} = require('./support/timeouts');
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

// The rows the browser holds (Tabulator draws only those in view).
function heldRows(page, table) {
    return page.evaluate(
        (name) => [...Corvane.widgets.values()].find((w) => w.name === name).table.getData().length, table);
}

async function ready(page, table) {
    await widget(page, table).scrollIntoViewIfNeeded();
    await waitFor(async () => (await heldRows(page, table)) === 25, `${table}: a page of 25 rows`);
}

test(
    'the grouped table pages 25 rows at a time with group sums and totals over the whole result',
    async () => {
        const {page, errors} = await lab.open();
        await ready(page, 'Table1_101');
        const table = widget(page, 'Table1_101');
        assert.match(await table.locator('.tabulator-page-counter').textContent(), /1-25 de 2000/);
        assert.match(await table.locator('.cv-grid-group').first().textContent(), /^Região: \S.* \(\d+\)$/);
        assert.match(await table.locator('.cv-grid-title').textContent(), /Vendas por região/);
        const total = await grandTotal(page, 'Table1_101', 3);
        assert.match(total, /^\d{1,3}(\.\d{3})*$/, 'an integer grand total: whole, with thousands dots');
        // The group's sum row closes its rows on the page: scrolled into view, Tabulator draws it.
        await table.locator('.tabulator-tableholder').evaluate((el) => (el.scrollTop = el.scrollHeight));
        const groupSum =
            table.locator('.tabulator-tableholder .tabulator-calcs .tabulator-cell[tabulator-field="c3"]');
        await waitFor(
            async () => /^\d{1,3}(\.\d{3})*$/.test(await groupSum.first().textContent()),
            'integer group sums: whole, with thousands dots');
        assert.notEqual(await groupSum.first().textContent(), total);

        const firstPage = await cells(page, 'Table1_101', 2);
        await table.locator('.tabulator-page[data-page="next"]').click();
        await waitFor(
            async () => (await table.locator('.tabulator-page-counter').textContent()).includes('26-50'),
            'second page');
        assert.notDeepEqual(await cells(page, 'Table1_101', 2), firstPage);
        assert.equal(
            await grandTotal(page, 'Table1_101', 3), total, 'the total is the result\'s, not the page\'s');

        const all = widget(page, 'Table2_102');
        await ready(page, 'Table2_102');
        await waitFor(
            async () => (await grandTotal(page, 'Table2_102', 0)) === '50.000', 'count of every sale');
        assert.match(await all.locator('.tabulator-page-counter').textContent(), /1-25 de 50000/);
        assert.match(await grandTotal(page, 'Table2_102', 3), /^\d{1,3}(\.\d{3})*,\d\d$/);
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

    await filter.fill('O\'Brien (50%)');  // a quote and LIKE's own wildcard: no row, no error
    await waitFor(async () => (await grandTotal(page, 'Table1_101', 3)) === '0', 'no rows: zero total');
    await widget(page, 'Table1_101').locator('.cv-grid-clear-filters').click();
    await waitFor(
        async () => (await grandTotal(page, 'Table1_101', 3)) === before, 'the total over all rows');
    assert.notEqual(narrowed, before);

    const product = widget(page, 'Table2_102').locator('.cv-grid-filter-input');
    await widget(page, 'Table2_102').scrollIntoViewIfNeeded();
    await waitFor(async () => (await grandTotal(page, 'Table2_102', 0)) === '50.000', 'every sale counted');
    await product.fill('Note');
    await waitFor(async () => {
        const count = Number(await grandTotal(page, 'Table2_102', 0));
        return count > 0 && count < 50000;
    }, 'the database counts the filtered sales');
    assert.deepEqual(errors, []);
    await page.close();
});

test('cells inside a value range take their colour', async () => {
    const {page, errors} = await lab.open();
    await ready(page, 'Table1_101');
    // The computed colour and weight of the first drawn cell of the column whose number passes the check.
    const styleOf = (column, low, high) =>
        widget(page, 'Table1_101')
            .locator(`.tabulator-row[data-cv-key] .tabulator-cell[tabulator-field="c${column}"]`)
            .evaluateAll((els, [min, max]) => {
                const el = els.find((e) => Number(e.textContent) >= min && Number(e.textContent) <= max);
                return el ? {color: getComputedStyle(el).color, weight: getComputedStyle(el).fontWeight} :
                            null;
            }, [low, high]);
    assert.deepEqual(await styleOf(4, 0, 500), {color: 'rgb(192, 0, 0)', weight: '700'});
    const plain = await styleOf(4, 500.01, 14999.99);
    assert.notEqual(plain.color, 'rgb(192, 0, 0)');
    assert.equal(plain.weight, '400');

    await widget(page, 'Table1_101').locator('.cv-grid-filter-input').fill('São Paulo');
    await waitFor(
        async () => (await cells(page, 'Table1_101', 1)).every((c) => c === 'São Paulo'), 'São Paulo');
    const city = widget(page, 'Table1_101')
                     .locator('.tabulator-row[data-cv-key] .tabulator-cell[tabulator-field="c1"]');
    assert.equal(await city.first().evaluate((el) => getComputedStyle(el).color), 'rgb(128, 0, 128)');
    await widget(page, 'Table1_101').locator('.tabulator-tableholder').evaluate((el) => (el.scrollTop = 1e6));
    fs.mkdirSync(SHOTS, {recursive: true});
    await widget(page, 'Table1_101').screenshot({path: `${SHOTS}/table-filtered-desktop.png`});
    assert.deepEqual(errors, []);
    await page.close();
});

test('screenshots of the tables on a desktop and a phone', async () => {
    fs.mkdirSync(SHOTS, {recursive: true});
    for (const [name, viewport] of [
             ['desktop', {width: 1366, height: 900}], ['phone', {width: 390, height: 844}]]) {
        const {page, errors} = await lab.open({viewport});
        await ready(page, 'Table1_101');
        await ready(page, 'Table2_102');
        await waitFor(async () => (await grandTotal(page, 'Table2_102', 0)) === '50.000', 'totals');
        await widget(page, 'Table1_101').screenshot({path: `${SHOTS}/table-grouped-${name}.png`});
        await widget(page, 'Table2_102').screenshot({path: `${SHOTS}/table-sql-totals-${name}.png`});
        assert.deepEqual(errors, []);
        await page.close();
    }
});
