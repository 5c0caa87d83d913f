'use strict';
// The data-aware grid in the browser: rows dragged between the grids of a drag group, and paging over the
// 50 000 demo sales without shipping them all.
const assert = require('node:assert/strict');
const {test} = require('./support/timeouts');
const {labelText, widget} = require('./support/browser');
const {useLab} = require('./support/lab');

const lab = useLab();

// The texts of one column (by position) in the rows the grid shows.
function columnTexts(page, gridName, column) {
    return widget(page, gridName)
        .locator('.tabulator-row[data-cv-key]')
        .evaluateAll(
            (rows, at) => rows.map((row) => row.querySelectorAll('.tabulator-cell')[at]?.textContent),
            column);
}

async function waitForColumn(page, gridName, column, expected) {
    await page
        .waitForFunction(
            ([name, at, texts]) => {
                const rows = [...document.querySelectorAll(`#${name}_id .tabulator-row[data-cv-key]`)];
                return JSON.stringify(
                           rows.map((row) => row.querySelectorAll('.tabulator-cell')[at]?.textContent)) ===
                    JSON.stringify(texts);
            },
            [gridName, column, expected])
        .catch(async () => {
            assert.deepEqual(await columnTexts(page, gridName, column), expected, `rows of ${gridName}`);
        });
}

// The "rows" requests the page sent, by grid name.
async function rowRequests(page) {
    return page.evaluate(() => {
        const counts = {};
        for (const message of window.sentMessages) {
            if (message.e !== 'rows') continue;
            const name = Corvane.widgets.get(message.w)?.name;
            counts[name] = (counts[name] ?? 0) + 1;
        }
        return counts;
    });
}

// Records what the page sends the server.
async function recordSentMessages(page) {
    await page.addInitScript(() => {
        window.sentMessages = [];
        const send = WebSocket.prototype.send;
        WebSocket.prototype.send = function (data) {
            try {
                window.sentMessages.push(JSON.parse(data));
            } catch {}
            return send.call(this, data);
        };
    });
}

test('grids show the rows they open with without asking for them', async () => {
    const {page, errors} = await lab.open({prepare: recordSentMessages});
    await waitForColumn(page, 'gridOrigem', 1, ['Alface', 'Batata', 'Cenoura']);
    await waitForColumn(page, 'gridDestino', 1, ['Damasco']);
    const grid = widget(page, 'gridVendas');
    await grid.scrollIntoViewIfNeeded();
    await waitForColumn(page, 'gridVendas', 0, Array.from({length: 25}, (_, i) => String(i + 1)));
    await grid.locator('.tabulator-page-counter', {hasText: '1-25 de 50000'}).waitFor();
    assert.deepEqual(await rowRequests(page), {});

    await grid.locator('.tabulator-page[data-page="next"]').click();
    await waitForColumn(page, 'gridVendas', 0, Array.from({length: 25}, (_, i) => String(i + 26)));
    assert.deepEqual(await rowRequests(page), {gridVendas: 1});
    assert.deepEqual(errors, []);
    await page.close();
});

test('a row dragged onto the other grid of its drag group moves there through the server', async () => {
    const {page, errors} = await lab.open();
    await waitForColumn(page, 'gridOrigem', 1, ['Alface', 'Batata', 'Cenoura']);
    await waitForColumn(page, 'gridDestino', 1, ['Damasco']);

    const batata = widget(page, 'gridOrigem').locator('.tabulator-row', {hasText: 'Batata'});
    await batata.dragTo(widget(page, 'gridDestino').locator('.tabulator-tableholder'));
    await labelText(page, 'lblArraste', 'solto em gridDestino: Batata');
    await waitForColumn(page, 'gridOrigem', 1, ['Alface', 'Cenoura']);
    await waitForColumn(page, 'gridDestino', 1, ['Batata', 'Damasco']);

    const damasco = widget(page, 'gridDestino').locator('.tabulator-row', {hasText: 'Damasco'});
    await damasco.dragTo(widget(page, 'gridOrigem').locator('.tabulator-row', {hasText: 'Alface'}));
    await labelText(page, 'lblArraste', 'solto em gridOrigem: Damasco');
    await waitForColumn(page, 'gridOrigem', 1, ['Alface', 'Cenoura', 'Damasco']);
    await waitForColumn(page, 'gridDestino', 1, ['Batata']);
    assert.deepEqual(errors, []);
    await page.close();
});

test('the paged grid holds one page of rows and moves to the next one', async () => {
    const {page, errors} = await lab.open();
    const grid = widget(page, 'gridVendas');
    const ids = (from) => Array.from({length: 25}, (_, i) => String(from + i));
    await grid.scrollIntoViewIfNeeded();
    await waitForColumn(page, 'gridVendas', 0, ids(1));
    assert.match(await grid.locator('.tabulator-page-counter').textContent(), /1-25 de 50000/);

    await grid.locator('.tabulator-page[data-page="next"]').click();
    await waitForColumn(page, 'gridVendas', 0, ids(26));
    assert.match(await grid.locator('.tabulator-page-counter').textContent(), /26-50 de 50000/);
    const held = await page.evaluate(
        () => [...Corvane.widgets.values()].find((w) => w.name === 'gridVendas').table.getData().length);
    assert.equal(held, 25, 'the browser holds only the page it shows');
    assert.deepEqual(errors, []);
    await page.close();
});
