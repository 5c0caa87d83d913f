'use strict';
// The desktop dashboard viewer on the demo dashboards: MARIA opens "Painel de vendas" from the menu, filters it
// by region through the filter panel (the branch list narrows), clears the filters, exports a card and a table
// from their context menu, and saves a default filter that the dashboard opens with the next time.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {test} = require('./support/timeouts');
const {collectErrors, widget} = require('./support/browser');
const {useCorvaneBI} = require('./support/corvanebi');
const {openOption} = require('./support/catalog');
const {activeFilters, eventually, logInAsMaria, openFilterPanel, option} = require('./support/dashboard');

const SHOTS = '/tmp/shots-b12b';
const DASHBOARD = 'Painel de vendas';
const REGION = 'combo1_99660';
const BRANCH = 'combo2_99661';
const running = useCorvaneBI({demoDashboards: true});

const logIn = () => logInAsMaria(running);

// Opens the dashboard and waits until its charts, cards and table are drawn and the active-filter bar is up.
async function openDashboard(page) {
    await openOption(page, DASHBOARD, 'Dashboards');
    const viewer = widget(page, 'fmDashboard');
    await viewer.waitFor();
    await viewer.locator('canvas').first().waitFor();
    await viewer.locator('.tabulator-row').first().waitFor();
    await viewer.locator('#panelFiltrosAtivos_id .txtFiltroAtivo').first().waitFor();
    return viewer;
}

const listOptions = async (page) =>
    (await page.locator('.ts-dropdown .option:visible').allTextContents()).map((text) => text.trim());
// The first card's figures, as the user reads them.
const cardFigures = (viewer) => viewer.locator('[id^="Card"][id$="_99300_id"]').first().innerText();

async function filtrar(page) {
    await widget(page, 'btnFiltro').click();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
}

// Ticks (or unticks) the region and closes the list.
async function tickRegion(page, region) {
    await widget(page, REGION).locator('.ts-control').click();
    await option(page, region).click();
    await page.keyboard.press('Escape');
}

async function downloadFromContextMenu(page, component) {
    await component.click({button: 'right'});
    const [download] = await Promise.all([
        page.waitForEvent('download'),
        page.locator('.cv-menu-item', {hasText: 'Exportar excel'}).click(),
    ]);
    return {name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path())};
}

test('MARIA opens the sales dashboard, filters it by region, clears and exports', async () => {
    fs.mkdirSync(SHOTS, {recursive: true});
    const {page, errors} = await logIn();
    const viewer = await openDashboard(page);
    assert.equal(await widget(page, 'labelTituloDash').innerText(), DASHBOARD);
    assert.equal(await viewer.locator('canvas').count() >= 2, true);
    const before = await cardFigures(viewer);
    const barBefore = await activeFilters(viewer);
    assert.ok(barBefore[0].startsWith('Data inicial: '), barBefore.join(' | '));
    await page.screenshot({path: `${SHOTS}/viewer-filter-closed.png`});

    const branchesOf = async (region) =>
        (await running.server.sql(`SELECT DISTINCT FILIAL FROM VENDAS WHERE REGIAO = '${region}' ORDER BY 1`))
            .map(([branch]) => branch);
    await openFilterPanel(page, viewer);
    await widget(page, BRANCH).locator('.ts-control').click();
    const allBranches = await listOptions(page);
    await page.keyboard.press('Escape');
    await tickRegion(page, 'Sul');
    await widget(page, BRANCH).locator('.ts-control').click();
    // While the list reloads it is empty for a moment: that is not the narrowed list yet.
    const southBranches = await eventually(
        () => listOptions(page), (seen) => seen.length > 0 && seen.length < allBranches.length);
    assert.deepEqual([...southBranches].sort(), (await branchesOf('Sul')).sort());
    await page.keyboard.press('Escape');
    await page.screenshot({path: `${SHOTS}/viewer-filter-open.png`});

    await filtrar(page);
    await widget(page, 'panelFiltro').waitFor({state: 'hidden'});
    const filtered = await eventually(() => cardFigures(viewer), (seen) => seen !== before);
    assert.notEqual(filtered, before);
    const bar = await eventually(() => activeFilters(viewer), (seen) => seen.length === barBefore.length + 1);
    assert.equal(bar[0], 'Região: Sul');
    await page.screenshot({path: `${SHOTS}/viewer-filtered.png`});

    // Without a default saved filter, "Limpar filtros" returns every control to its filter's default.
    await widget(page, 'imgLimpaFiltro').click();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
    assert.deepEqual(await eventually(() => activeFilters(viewer), (seen) => seen[0] !== 'Região: Sul'), barBefore);

    const card = await downloadFromContextMenu(page, viewer.locator('[id^="Card"][id$="_99300_id"]').first());
    assert.equal(card.name, 'Faturamento.xls');
    assert.deepEqual([...card.bytes.subarray(0, 4)], [0x09, 0x00, 0x04, 0x00]);  // BIFF2 BOF
    const table = await downloadFromContextMenu(page, viewer.locator('[id^="Table"]').first());
    assert.equal(table.name, 'Vendas por filial.xlsx');
    assert.equal(table.bytes.subarray(0, 2).toString(), 'PK');
    assert.deepEqual(errors, []);
    await page.close();
});

test('a filter saved as default opens preset the next time', async () => {
    const {page, errors} = await logIn();
    let viewer = await openDashboard(page);
    await openFilterPanel(page, viewer);
    await tickRegion(page, 'Norte');
    await widget(page, 'btnFiltroUsuario').click();
    const form = widget(page, 'fmFiltroUsuario');
    await form.waitFor();
    const name = `Norte – "O'Brien" & ação (50%)`;
    await form.locator('#UniEdit1_id input').fill(name);
    await form.locator('#UniCheckBox1_id input').check();
    await form.screenshot({path: `${SHOTS}/save-filter.png`});
    await form.locator('#btnSave_id').click();
    await form.waitFor({state: 'detached'});
    assert.deepEqual(await running.server.sql('SELECT DESCRICAO, PADRAO FROM FILTRO_USUARIO'), [[name, '1']]);
    await widget(page, 'cbFiltroSalvo').locator('.ts-control').click();
    // The list's new items come in the batch after the form closed.
    assert.deepEqual(await eventually(() => listOptions(page), (seen) => seen.length > 0), [name]);
    await page.keyboard.press('Escape');

    await page.locator('.cv-tab', {hasText: DASHBOARD}).locator('.cv-tab-close').click();
    await widget(page, 'fmDashboard').waitFor({state: 'detached'});
    viewer = await openDashboard(page);
    assert.equal((await widget(page, 'cbFiltroSalvo').locator('.ts-control .item').innerText()).trim(), name);
    assert.equal(await widget(page, 'UniDBCheckBox1').locator('input').isChecked(), true);
    const bar = await eventually(() => activeFilters(viewer), (seen) => seen[0] === 'Região: Norte');
    assert.equal(bar[0], 'Região: Norte');
    await page.screenshot({path: `${SHOTS}/viewer-preset.png`});

    // Removing the only saved filter leaves "Filtro salvo:" empty.
    await widget(page, 'cbFiltroSalvo').locator('[title="Remover filtro"]').click();
    await eventually(() => widget(page, 'cbFiltroSalvo').locator('.ts-control .item').count(), (n) => n === 0);
    assert.deepEqual(errors, []);
    await page.close();
});
