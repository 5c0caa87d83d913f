'use strict';
// What the browser tests of the dashboard viewer share: its filter panel, its lists, its active-filter bar,
// and waiting for what the server changes after an event.
const assert = require('node:assert/strict');
const {widget} = require('./browser');

// The visible entry of the open list whose text is exactly `text`.
const option = (page, text) => page.locator('.ts-dropdown .option:visible', {hasText: new RegExp(`^${text}$`)});
const activeFilters = (viewer) =>
    viewer.locator('#panelFiltrosAtivos_id .txtFiltroAtivo').allTextContents();

async function openFilterPanel(page) {
    if (!(await widget(page, 'panelFiltro').isVisible())) await widget(page, 'imgFiltro').click();
    await widget(page, 'containerFiltro').waitFor();
}

// Reads until the check holds; fails with what it read last.
async function eventually(read, check, timeoutMs = 8000) {
    const deadline = Date.now() + timeoutMs;
    let seen;
    while (Date.now() < deadline) {
        seen = await read();
        if (check(seen)) return seen;
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.fail(`still ${JSON.stringify(seen)}`);
}

module.exports = {
    activeFilters,
    eventually,
    openFilterPanel,
    option
};
