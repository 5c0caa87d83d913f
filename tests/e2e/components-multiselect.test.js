'use strict';
// The dashboard filters' multi-select list in the component lab: the regions of the demo sales table, ticked
// in the browser and reported back by the server in the order the list shows them.
const {test} = require('./support/timeouts');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {useComponentLab} = require('./support/components');

const SHOTS = '/tmp/shots-issue12f';
const lab = useComponentLab();

const list = (page) => page.locator('#comboRegioes_id');
const option = (page, text) => page.locator('.ts-dropdown .option:visible', {hasText: new RegExp(`^${text}$`)});
const events = (page) => page.locator('#lblEventos_id');

// The list sits at the foot of a long lab page whose charts and tables above it still grow while they load:
// once the page holds its height, the list is brought to the top, so its options open in view and stay there.
async function openList(page) {
    await page.waitForFunction(async () => {
        const lab = document.getElementById('fmComponentLab_id');
        const before = lab.scrollHeight;
        await new Promise((done) => setTimeout(done, 300));
        return lab.scrollHeight === before && document.querySelector('.tabulator');
    });
    await list(page).evaluate((el) => el.scrollIntoView({block: 'start'}));
    await list(page).locator('.ts-control').click();
}

test('ticking regions in the multi-select list reports them in list order; unticking drops them', async () => {
    fs.mkdirSync(SHOTS, {recursive: true});
    const {page, errors} = await lab.open();
    await openList(page);
    const offered = await page.locator('.ts-dropdown .option:visible').allTextContents();
    assert.deepEqual(offered.map((t) => t.trim()), ['Centro-Oeste', 'Nordeste', 'Norte', 'Sudeste', 'Sul']);

    await option(page, 'Sul').click();
    await option(page, 'Nordeste').click();
    await assertEventually(() => events(page).textContent(), 'Regiões: Nordeste;Sul');
    await page.screenshot({path: `${SHOTS}/multiselect-open.png`});

    await option(page, 'Sul').click();
    await assertEventually(() => events(page).textContent(), 'Regiões: Nordeste');
    await page.keyboard.press('Escape');
    await list(page).screenshot({path: `${SHOTS}/multiselect-closed.png`});
    assert.deepEqual(errors, []);
    await page.close();
});

test('the ticked regions are saved as a named user filter through "Filtros do usuário"', async () => {
    fs.mkdirSync(SHOTS, {recursive: true});
    const {page, errors} = await lab.open();
    await openList(page);
    await option(page, 'Sul').click();
    await option(page, 'Centro-Oeste').click();
    await assertEventually(() => events(page).textContent(), 'Regiões: Centro-Oeste;Sul');
    await page.keyboard.press('Escape');
    await page.locator('#btnSalvarFiltro_id').click();
    const form = page.locator('#fmFiltroUsuario_id');
    await form.waitFor();
    const name = `Sul e Centro-Oeste – "O'Brien" ${Date.now()}`;
    await form.locator('#UniEdit1_id input').fill(name);
    await form.screenshot({path: `${SHOTS}/filtro-usuario.png`});
    await form.locator('#btnSave_id').click();
    await form.waitFor({state: 'detached'});
    await assertEventually(() => events(page).textContent(), `Filtro salvo: ${name} | padrão 0 | 'Centro-Oeste','Sul'`);
    assert.deepEqual(errors, []);
    await page.close();
});

async function assertEventually(read, expected, timeoutMs = 5000) {
    const deadline = Date.now() + timeoutMs;
    let seen;
    while (Date.now() < deadline) {
        seen = (await read())?.trim();
        if (seen === expected) return;
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.equal(seen, expected);
}
