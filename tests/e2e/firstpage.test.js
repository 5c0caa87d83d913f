'use strict';
// The first page against the real server (build/corvanebi): the login page fetches no heavy library, and what
// it fetches comes gzip-compressed under versioned URLs kept for good; a widget whose library is not there yet
// is drawn once the library arrived, and the operations sent after it wait for it.
const assert = require('node:assert/strict');
const {test} = require('./support/timeouts');
const {collectErrors, widget} = require('./support/browser');
const {useCorvaneBI} = require('./support/corvanebi');

const HEAVY = /tabulator|echarts|codemirror|tom-select|flatpickr|html2canvas|jquery-ui/;

const running = useCorvaneBI();

async function openLogin(prepare = null) {
    const page = await running.desktop.context.newPage();
    const errors = collectErrors(page);
    await prepare?.(page);
    await page.goto(running.server.url);
    await widget(page, 'editUsuario').locator('input').waitFor();
    return {page, errors};
}

test('the login page fetches no heavy library; its scripts and sheets come compressed and versioned', async () => {
    const responses = [];
    const {page, errors} = await openLogin((p) => p.on('response', (response) => responses.push(response)));
    await page.waitForLoadState('networkidle');

    const files = responses.filter((response) => new URL(response.url()).pathname.startsWith('/files/'));
    assert.deepEqual(files.filter((response) => HEAVY.test(response.url())).map((r) => r.url()), []);
    const scriptsAndSheets = files.filter((response) => /\.(js|css)$/.test(new URL(response.url()).pathname));
    assert.ok(scriptsAndSheets.length >= 5, 'the runtime, jQuery and the application files');
    for (const response of scriptsAndSheets) {
        const headers = await response.allHeaders();
        assert.equal(headers['content-encoding'], 'gzip', response.url());
        assert.equal(headers.vary, 'Accept-Encoding', response.url());
        assert.equal(headers['cache-control'], 'public, max-age=31536000, immutable', response.url());
        assert.match(response.url(), /\?v=[0-9a-f]{16}$/);
    }
    const shell = responses.find((response) => response.url() === running.server.url);
    assert.equal((await shell.allHeaders())['content-encoding'], 'gzip');
    assert.deepEqual(await page.evaluate(() => [typeof Tabulator, typeof echarts, typeof jQuery.ui]),
                     ['undefined', 'undefined', 'undefined']);
    assert.deepEqual(errors, []);
    await page.close();
});

// Widgets the server knows nothing of, drawn by the runtime alone: the library of their kind is not on the
// login page.
function lazyBatch() {
    const date = (w, name, value) =>
        ({op: 'create', w, kind: 'date', name, id: `${name}_id`, props: {value, placeholder: 'Data ( % $ & \' " )'}});
    return {
        ops: [
            date(90001, 'dtPrimeira', '01/02/2024'),
            {op: 'set', w: 90001, p: {value: '25/12/2024'}},
            date(90002, 'dtSegunda', '31/01/2025'),
            {op: 'remove', w: 90002},
        ],
        js: [`reportLazy([document.querySelector('#dtPrimeira_id input')?.value,
                          Boolean(document.querySelector('#dtPrimeira_id input')?._flatpickr),
                          document.getElementById('dtSegunda_id')])`],
    };
}

test('a widget whose library is not loaded yet is drawn once it arrived; later operations wait for it', async () => {
    const {page, errors} = await openLogin();
    assert.equal(await page.evaluate(() => typeof flatpickr), 'undefined');
    const seen = await page.evaluate((batch) => new Promise((resolve) => {
        window.reportLazy = resolve;
        Corvane.applyBatch(batch);
    }), lazyBatch());
    assert.deepEqual(seen, ['25/12/2024', true, null]);
    assert.equal(await page.locator('script[src*="flatpickr.min.js"]').count(), 1, 'fetched once');
    // The login page still works after it.
    await widget(page, 'editUsuario').locator('input').fill('admin');
    await widget(page, 'editSenha').locator('input').fill('admin123');
    await widget(page, 'UniButton1').locator('button').click();
    await widget(page, 'MainForm').waitFor();
    assert.deepEqual(errors, []);
    await page.close();
});
