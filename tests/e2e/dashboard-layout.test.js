'use strict';
// The desktop viewer on the demo dashboard "Painel de vendas" at the screen widths users have: the page keeps
// the designer's placements in proportion and fills the width of its scroll box (1366, 1920, 2560), stays
// whole at 1024 and scrolls sideways only below its narrowest width. The active-filter bar lists what a
// realtime filter card applied.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {test} = require('./support/timeouts');
const {useCorvaneBI} = require('./support/corvanebi');
const {openSalesDashboard} = require('./support/dashboard');

const SHOTS = '/tmp/shots-layout';
const NARROWEST_PAGE = 900;
const running = useCorvaneBI({demoDashboards: true});

async function openDashboard(width) {
    fs.mkdirSync(SHOTS, {recursive: true});
    return openSalesDashboard(running, width);
}

// The scroll box, the page and each component, as the browser lays them out.
const layout = (page) => page.evaluate(() => {
    const box = document.querySelector('#ContainerCentral_id > .cv-panel-body');
    const rect = (el) => {
        const {left, top, width, height} = el.getBoundingClientRect();
        return {left, top, width, height, right: left + width};
    };
    const components = [...document.querySelectorAll('#panelCentral_id > .cv-panel-body > .cv-widget')]
        .filter((el) => el.offsetParent !== null)
        .map((el) => ({id: el.id, ...rect(el)}));
    return {box: {...rect(box), clientWidth: box.clientWidth, scrollWidth: box.scrollWidth},
            page: rect(document.getElementById('panelCentral_id')), components};
});

// The placements of "Painel de vendas" (LEFT, TOP, LARGURA, ALTURA) by the component's indicator id.
const PLACED = {99300: [0, 0, 300, 145], 99664: [620, 0, 300, 145], 99304: [930, 0, 300, 300],
                99302: [0, 155, 610, 400], 99307: [0, 565, 1230, 430]};
const DESIGN_WIDTH = 1235;  // the rightmost edge and the room the viewer adds beside it

function placedAs(components, scale) {
    for (const [id, [left, top, width, height]] of Object.entries(PLACED)) {
        const shown = components.find((c) => c.id.endsWith(`_${id}_id`));
        assert.ok(shown, `component of ${id}`);
        const origin = components.find((c) => c.id.endsWith('_99300_id'));
        const near = (a, b, what) => assert.ok(Math.abs(a - b) <= 2, `${shown.id} ${what}: ${a} for ${b}`);
        near(shown.left - origin.left, left * scale, 'left');
        near(shown.top - origin.top, top * scale, 'top');
        near(shown.width, width * scale, 'width');
        near(shown.height, height * scale, 'height');
    }
}

for (const width of [1024, 1366, 1920, 2560]) {
    test(`at ${width} wide the dashboard fills the width in proportion and does not scroll sideways`, async () => {
        const {page, errors} = await openDashboard(width);
        const seen = await layout(page);
        await page.screenshot({path: `${SHOTS}/desktop-${width}.png`});
        assert.ok(seen.box.scrollWidth <= seen.box.clientWidth, JSON.stringify(seen.box));
        const scale = seen.page.width / DESIGN_WIDTH;
        assert.ok(Math.abs(seen.page.width - seen.box.clientWidth) <= 1, `page ${seen.page.width} in ${seen.box.clientWidth}`);
        placedAs(seen.components, scale);
        assert.deepEqual(errors, []);
        await page.close();
    });
}

test('below its narrowest width the page keeps that width and scrolls sideways; wider again, it fills', async () => {
    const {page, errors} = await openDashboard(1366);
    await page.setViewportSize({width: 800, height: 900});
    await page.waitForFunction(() => {
        const box = document.querySelector('#ContainerCentral_id > .cv-panel-body');
        return box.scrollWidth > box.clientWidth;
    });
    const narrow = await layout(page);
    assert.ok(Math.abs(narrow.page.width - NARROWEST_PAGE) <= 1, JSON.stringify(narrow.page));
    placedAs(narrow.components, NARROWEST_PAGE / DESIGN_WIDTH);
    await page.screenshot({path: `${SHOTS}/desktop-800.png`});

    await page.setViewportSize({width: 1920, height: 900});
    await page.waitForFunction(() => {
        const box = document.querySelector('#ContainerCentral_id > .cv-panel-body');
        return box.scrollWidth <= box.clientWidth;
    });
    const wide = await layout(page);
    placedAs(wide.components, wide.page.width / DESIGN_WIDTH);
    assert.deepEqual(errors, []);
    await page.close();
});

test('a realtime filter card applied shows among the active filters', async () => {
    const {page, errors, viewer} = await openDashboard(1366);
    const chips = () => viewer.locator('#panelFiltrosAtivos_id .txtFiltroAtivo').allTextContents();
    await viewer.locator('#panelFiltrosAtivos_id .txtFiltroAtivo').first().waitFor();
    assert.ok(!(await chips()).some((chip) => chip.startsWith('Produto contém')), (await chips()).join(' | '));
    const card = viewer.locator('[id^="CardFiltro"][id$="_99664_id"]');
    await card.locator('input').fill('café');
    await card.locator('button:visible').last().click();
    await page.waitForFunction(() => [...document.querySelectorAll('#panelFiltrosAtivos_id .txtFiltroAtivo')]
        .some((chip) => chip.textContent === 'Produto contém: café'));
    await page.screenshot({path: `${SHOTS}/realtime-chip.png`});
    assert.deepEqual(errors, []);
    await page.close();
});
