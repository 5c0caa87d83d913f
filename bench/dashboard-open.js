#!/usr/bin/env node
'use strict';
// The demo dashboard "Painel de vendas" in the desktop viewer of build/corvanebi, through Debian's chromium:
// the time from asking the browser for the login URL (which opens the dashboard after logging MARIA in) until
// the frame in which the last of its components is drawn (every chart has its series, the table its rows,
// the cards and the ring their figures), at the widths users have. The baseline, measured in the same run
// and in the same way, is the time until the main page after the same login. Medians of --runs samples.
//
// Usage: CORVANE_TEST_DSN="$(scripts/pg url corvanebi_test)" node bench/dashboard-open.js [--runs N]
//        CORVANE_BUILD_DIR=/other/build ... measures another build the same way.
const {chromium} = require('playwright-core');
const {startCorvaneBI} = require('../tests/e2e/support/corvanebi');
const {median, runsArgument} = require('./support/measure');

const WIDTHS = [1366, 1920];
const LOGIN = '?usuario=MARIA&senha=maria123';
const DASHBOARD_ID = 99650;
const DEADLINE_MS = 120000;

const now = () => performance.timeOrigin + performance.now();

// Runs in the page from its first moment: notes the first frame in which `drawn()` holds.
function watchFrames(which) {
    const checks = {
        main: () => Boolean(document.getElementById('MainForm_id')),
        dashboard: () => {
            const viewer = document.getElementById('fmDashboard_id');
            if (!viewer) return false;
            const all = (selector, test) => {
                const found = [...viewer.querySelectorAll(selector)];
                return found.length > 0 && found.every(test);
            };
            const hasFigure = (el) => /\d/.test(el.innerText);
            return all('[id^="Chart"] .cv-chart-canvas', (el) => window.echarts?.getInstanceByDom(el)
                ?.getOption()?.series?.some((series) => series.data?.length)) &&
                all('[id^="Table"]:not(.cv-hidden)', (el) => el.querySelector('.tabulator-row')) &&
                all('[id^="Card"]:not([id^="CardFiltro"])', hasFigure) && all('[id^="Progress"]', hasFigure);
        },
    };
    const frame = () => {
        if (checks[which]()) window.drawnAt = performance.timeOrigin + performance.now();
        else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
}

async function sample(browser, url, width, which) {
    const context = await browser.newContext({viewport: {width, height: 900}});
    const page = await context.newPage();
    await page.addInitScript(watchFrames, which);
    const start = now();
    await page.goto(url);
    await page.waitForFunction(() => window.drawnAt, null, {timeout: DEADLINE_MS, polling: 200});
    const ms = (await page.evaluate(() => window.drawnAt)) - start;
    await context.close();
    return ms;
}

async function main() {
    const runs = runsArgument(5);
    const server = await startCorvaneBI({demoDashboards: true});
    const browser = await chromium.launch(
        {executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu']});
    try {
        for (const width of WIDTHS) {
            const main = [];
            const dashboard = [];
            for (let run = 0; run < runs; ++run) {
                main.push(await sample(browser, `${server.url}${LOGIN}`, width, 'main'));
                dashboard.push(
                    await sample(browser, `${server.url}${LOGIN}&iddashboard=${DASHBOARD_ID}`, width, 'dashboard'));
            }
            const m = median(main);
            const d = median(dashboard);
            console.log(`${width} wide: login to the last component drawn ${d.toFixed(0)} ms ` +
                        `(main page alone ${m.toFixed(0)} ms, the dashboard ${(d - m).toFixed(0)} ms more)`);
        }
    } finally {
        await browser.close();
        await server.stop();
    }
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
