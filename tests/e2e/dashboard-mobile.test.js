'use strict';
// The phone dashboard viewer on the demo dashboards: a demo user opens "Painel de vendas" from the phone
// menu, reads the components stacked full width with the cards first and the filters in force above them,
// opens the filter panel from the title bar's image, ticks a region and filters.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {test} = require('./support/timeouts');
const {PHONE, collectErrors, widget} = require('./support/browser');
const {useCorvaneBI} = require('./support/corvanebi');

const SHOTS = '/tmp/shots-12m';
const running = useCorvaneBI({phone: true, demoDashboards: true});

async function openDashboard(caption) {
    const page = await running.phone.context.newPage();
    const errors = collectErrors(page);
    await page.goto(`${running.server.url}?usuario=MARIA&senha=maria123`);
    const tree = widget(page, 'NavTreeMobile');
    await tree.waitFor();
    await tree.locator('.cv-tree-row').filter({has: page.locator('.cv-tree-text', {hasText: caption})}).click();
    await widget(page, 'fmDashboardMobile').waitFor();
    await settled(page);
    return {page, errors};
}

// No wait mask up and every chart drawn.
async function settled(page) {
    await page.locator('.cv-mask').waitFor({state: 'detached'});
    await page.waitForFunction(() => [...document.querySelectorAll('#panelCentral_id [id^="Chart"]')].every(
        (chart) => chart.querySelector('canvas, svg')));
}

// The page's components (the hidden holder of a table's column filter boxes aside)
const COMPONENTS = '#panelCentral_id > .cv-panel-body > .cv-widget:not(.cv-hidden)';
// The page's components top to bottom: their names without the placement number.
const stacked = (page) => page.locator(COMPONENTS).evaluateAll(
    (elements) => elements.map((el) => el.id.replace(/\d*_\d+_id$/, '')));
const cardText = (page, indicatorId) =>
    page.locator(`#panelCentral_id [id^="Card"][id$="_${indicatorId}_id"]`).innerText();

test('phone: "Painel de vendas" stacks its components full width, cards first, and filters by region', async () => {
    fs.mkdirSync(SHOTS, {recursive: true});
    const {page, errors} = await openDashboard('Painel de vendas');
    assert.equal(await widget(page, 'labelTituloDash').innerText(), 'Painel de vendas');
    assert.deepEqual(await stacked(page), ['Card', 'Card', 'CardFiltro', 'Chart', 'Chart', 'Progress', 'Table']);

    const pageBox = await widget(page, 'panelCentral').boundingBox();
    for (const component of await page.locator(COMPONENTS).all()) {
        const box = await component.boundingBox();
        assert.ok(box.width >= pageBox.width - 24, `${await component.getAttribute('id')} is ${box.width} px wide`);
    }
    const overflow = await page.evaluate(() => {
        const scroller = document.querySelector('#ContainerCentral_id > .cv-panel-body');
        return scroller.scrollWidth - scroller.clientWidth;
    });
    assert.ok(overflow <= 0, `the page scrolls sideways by ${overflow} px`);
    assert.equal(await widget(page, 'panelFiltro').isVisible(), false);
    const chips = () => widget(page, 'panelFiltrosAtivos').locator('.txtFiltroAtivo').allTextContents();
    await widget(page, 'panelFiltrosAtivos').locator('.txtFiltroAtivo').first().waitFor();
    assert.match((await chips()).join(' | '), /^Data inicial: .+ \| Data final: .+$/);
    assert.ok(await widget(page, 'panelFiltrosAtivos').isVisible());
    await page.screenshot({path: `${SHOTS}/phone-top.png`});
    await widget(page, 'panelCentral').locator('[id^="Chart"]').first().scrollIntoViewIfNeeded();
    await page.screenshot({path: `${SHOTS}/phone-charts.png`});
    await widget(page, 'panelCentral').locator('[id^="Table"]').first().scrollIntoViewIfNeeded();
    await page.screenshot({path: `${SHOTS}/phone-table.png`});

    const before = await cardText(page, 99300);
    await widget(page, 'UniImage2').click();
    const panel = widget(page, 'panelFiltro');
    await panel.waitFor();
    assert.ok((await panel.boundingBox()).width <= PHONE.viewport.width, 'the filter panel fits the phone');
    const regions = panel.locator('[id^="combo"]').first();
    await regions.locator('.ts-control').click();
    await page.locator('.ts-dropdown .option:visible', {hasText: /^Norte$/}).click();
    await page.keyboard.press('Escape');
    await page.screenshot({path: `${SHOTS}/phone-filter-panel.png`});
    await widget(page, 'btnFiltro').click();
    await panel.waitFor({state: 'hidden'});
    await settled(page);
    await page.waitForFunction(
        ([selector, text]) => document.querySelector(selector)?.innerText !== text,
        ['#panelCentral_id [id^="Card"][id$="_99300_id"]', before]);
    assert.notEqual(await cardText(page, 99300), before);
    await page.waitForFunction(() => document.querySelector('#panelFiltrosAtivos_id .txtFiltroAtivo')
        ?.textContent === 'Região: Norte');
    await page.screenshot({path: `${SHOTS}/phone-filtered.png`});

    for (const name of ['cbFiltroSalvo', 'btnFiltroUsuario', 'imgCompartilha', 'PanelShare'])
        assert.equal(await widget(page, name).count(), 0, `${name} is not on the phone`);
    assert.deepEqual(errors, []);
    await page.close();
});
