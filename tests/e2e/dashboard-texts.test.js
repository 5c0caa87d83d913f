'use strict';
// Every text a user can read on the demo dashboard "Painel de vendas" is Portuguese, also the ones the
// browser libraries draw themselves: the lists' dropdowns, the date picker, the table's header filter and
// pager, the chart tooltips, the drill-down window, on the desktop and on a phone. A text is what the page
// shows or what shows on hover or to a screen reader (title, placeholder, aria-label, alt).
const assert = require('node:assert/strict');
const {test} = require('./support/timeouts');
const {widget} = require('./support/browser');
const {useCorvaneBI} = require('./support/corvanebi');
const {clickBar, drawnChart, openFilterPanel, openSalesDashboard, openSalesDashboardOnPhone} =
    require('./support/dashboard');

const running = useCorvaneBI({phone: true, demoDashboards: true});

// The libraries' own English words (Tabulator, tom-select, flatpickr, ECharts) and the ones a screen could
// leave behind; none is a Portuguese word.
const ENGLISH = new RegExp(
    '\\b(Search|No results|No data|Loading|Next|Prev|Previous|First|Last|Page|Showing|of|rows|items?|All|' +
    'Clear|Remove|Delete|Add|Save|Restore|Reset|Zoom|Close|Cancel|Today|Filter|Select|Error|Month|Year|' +
    'Hour|Minute|Click|Scroll|toggle|increment|Sun|Mon|Tue|Wed|Thu|Fri|Sat|January|February|March|April|' +
    'May|June|July|August|September|October|November|December|Data View|Download|Back|Done|Open)\\b');

// The visible texts of the page, and the attributes of its visible elements, that hold an English word.
async function englishTexts(page) {
    const texts = await page.evaluate(() => {
        const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
        const found = [];
        for (const el of document.querySelectorAll('body *')) {
            if (!shown(el) || el.closest('script, style')) continue;
            for (const node of el.childNodes)
                if (node.nodeType === Node.TEXT_NODE && node.textContent.trim())
                    found.push(node.textContent.trim());
            for (const name of ['title', 'placeholder', 'aria-label', 'alt'])
                if (el.getAttribute(name)) found.push(`${name}="${el.getAttribute(name)}"`);
        }
        return found;
    });
    return [...new Set(texts.filter((text) => ENGLISH.test(text)))];
}

// Scans the page in each state `steps` puts it in; returns {state: English texts} for the states that had
// any.
async function scan(page, steps) {
    const found = {};
    for (const [state, step] of Object.entries(steps)) {
        await step();
        const english = await englishTexts(page);
        if (english.length) found[state] = english;
    }
    return found;
}

test(
    'desktop: the dashboard, its lists, date picker, table filter, tooltip and drill window read Portuguese',
    async () => {
        const {page, errors, viewer} = await openSalesDashboard(running, 1366);
        const filters = widget(page, 'containerFiltro');
        const table = viewer.locator('[id^="Table"]').first();
        const regions =
            await drawnChart(page, '.cv-widget:has(> .cv-panel-header :text("Vendas por região"))');
        const found = await scan(page, {
            dashboard: async () => {},
            'filter panel': async () => {
                await page.keyboard.press('Escape');
                await openFilterPanel(page);
            },
            'first list': async () => {
                await filters.locator('.ts-control').first().click();
                await page.locator('.ts-dropdown .option:visible').first().waitFor();
            },
            'list searched for what it lacks': async () => {
                await page.keyboard.type('zzz');
                await page.locator('.ts-dropdown .no-results:visible').waitFor();
            },
            'date picker': async () => {
                await page.keyboard.press('Escape');
                await filters.locator('input.flatpickr-input').first().click();
                await page.locator('.flatpickr-calendar.open').waitFor();
            },
            'table filtered to nothing': async () => {
                await page.keyboard.press('Escape');
                await widget(page, 'imgFiltro').click();
                await table.locator('.cv-grid-filter-input').first().fill('zzz');
                await table.locator('.tabulator-placeholder:visible').waitFor();
            },
            'chart tooltip': async () => {
                await table.locator('.cv-grid-filter-input').first().fill('');
                const box = await regions.boundingBox();
                await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
                await page.mouse.move(box.x + box.width / 2 + 4, box.y + box.height / 2 + 4);
            },
            'drill window': async () => {
                const [region] = await regions.evaluate(
                    (el) => echarts.getInstanceByDom(el).getOption().yAxis[0].data ??
                        echarts.getInstanceByDom(el).getOption().xAxis[0].data);
                await clickBar(regions, region);
                await drawnChart(page.locator('.cv-form.fm-chart-detail'), '.cv-tabbody');
            },
        });
        assert.deepEqual(found, {});
        assert.deepEqual(errors, []);
        await page.close();
    });

test('phone: the dashboard, its filter panel, lists and table read Portuguese', async () => {
    const {page, errors} = await openSalesDashboardOnPhone(running);
    const panel = widget(page, 'panelFiltro');
    const found = await scan(page, {
        dashboard: () => page.locator('#panelCentral_id .tabulator-row[data-cv-key]').first().waitFor(),
        'filter panel': async () => {
            await widget(page, 'UniImage2').click();
            await panel.waitFor();
        },
        'first list': async () => {
            await panel.locator('.ts-control').first().click();
            await page.locator('.ts-dropdown .option:visible').first().waitFor();
        },
    });
    assert.deepEqual(found, {});
    // The dates read day first, in the picker's own field rather than the phone's.
    const dates = await panel.locator('input.flatpickr-input:visible, input[type="date"]:visible')
                      .evaluateAll((inputs) => inputs.map((input) => `${input.type} ${input.value}`));
    assert.ok(dates.length > 0 && dates.every((date) => /^text \d\d\/\d\d\/\d{4}$/.test(date)), dates.join());
    assert.deepEqual(errors, []);
    await page.close();
});
