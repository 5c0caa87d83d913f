#!/usr/bin/env node
'use strict';
// The indicator designer's preview of the demo indicators of each kind in build/corvanebi, through Debian's
// chromium: the time from the click on "Visualizar Indicador" until the frame in which the preview's
// component is drawn (the chart has its series, the table its rows, the card and the ring their figures).
// The baseline, measured in the same run, is the desktop viewer drawing the same indicator as the only
// placement of a dashboard: the time from asking for the login URL that opens it until it is drawn, less the
// time until the main page after the same login. Medians of --runs samples.
//
// Usage: CORVANE_TEST_DSN="$(scripts/pg url corvanebi_test)" node bench/designer-preview.js [--runs N]
const {chromium} = require('playwright-core');
const {startCorvaneBI} = require('../tests/e2e/support/corvanebi');
const {openDesigner} = require('../tests/e2e/support/designer');
const {median, runsArgument} = require('./support/measure');

const LOGIN = '?usuario=ADMIN&senha=admin123';
const DASHBOARD_ID = 99990;
const DEADLINE_MS = 120000;
// Demo indicators, one per kind, with the word their component's name starts with.
const INDICATORS = [
    {id: 99300, kind: 'Card', word: 'Card'},
    {id: 99302, kind: 'Grafico', word: 'Chart'},
    {id: 99307, kind: 'Tabela', word: 'Table'},
    {id: 99304, kind: 'Progress', word: 'Progress'},
];

const now = () => performance.timeOrigin + performance.now();

// Runs in the page: notes the first frame in which a new component whose id starts with `word` (any case)
// is drawn inside the element of id `root`; what the root holds when it starts is old.
function watchComponent({root, word}) {
    document.getElementById(root)?.querySelectorAll('[id]').forEach((el) => (el.dataset.benchOld = '1'));
    const drawn = () => {
        const scope = document.getElementById(root);
        if (!scope) return false;
        const component = [...scope.querySelectorAll('[id]')].find(
            (el) => el.id.toLowerCase().startsWith(word.toLowerCase()) && !el.id.startsWith('CardFiltro') &&
                !el.dataset.benchOld);
        if (!component) return false;
        const chart = component.querySelector('.cv-chart-canvas');
        if (chart) return Boolean(window.echarts?.getInstanceByDom(chart)?.getOption()?.series?.some((s) => s.data?.length));
        if (component.classList.contains('cv-grid')) return Boolean(component.querySelector('.tabulator-row'));
        return /\d/.test(component.innerText);
    };
    window.drawnAt = 0;
    const frame = () => {
        if (drawn()) window.drawnAt = performance.timeOrigin + performance.now();
        else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
}

async function drawnTime(page) {
    await page.waitForFunction(() => window.drawnAt, null, {timeout: DEADLINE_MS, polling: 100});
    return page.evaluate(() => window.drawnAt);
}

// The viewer: login + dashboard drawn, less login + main page.
async function viewerSample(browser, server, word) {
    const times = {};
    for (const which of ['main', 'dashboard']) {
        const context = await browser.newContext({viewport: {width: 1366, height: 900}});
        const page = await context.newPage();
        if (which === 'main')
            await page.addInitScript(() => {
                const frame = () => {
                    if (document.getElementById('MainForm_id')) window.drawnAt = performance.timeOrigin + performance.now();
                    else requestAnimationFrame(frame);
                };
                requestAnimationFrame(frame);
            });
        else
            await page.addInitScript(watchComponent, {root: 'fmDashboard_id', word});
        const start = now();
        await page.goto(`${server.url}${LOGIN}${which === 'dashboard' ? `&iddashboard=${DASHBOARD_ID}` : ''}`);
        times[which] = (await drawnTime(page)) - start;
        await context.close();
    }
    return times.dashboard - times.main;
}

// The designer open on the indicator (not timed); then the click and the preview drawn.
async function previewSamples(browser, server, indicator, runs) {
    const context = await browser.newContext({viewport: {width: 1366, height: 900}});
    const page = await context.newPage();
    await page.goto(`${server.url}${LOGIN}`);
    await page.locator('#MainForm_id').waitFor();
    const description = server.sql(`SELECT DESCRICAO FROM CADINDICADOR WHERE ID = ${indicator.id}`)[0][0];
    const designer = await openDesigner(page, description);
    const samples = [];
    for (let run = 0; run < runs; ++run) {
        await page.evaluate(watchComponent, {root: 'pnlPreview_id', word: indicator.word});
        const start = await page.evaluate(() => performance.timeOrigin + performance.now());
        await designer.locator('#UniButton2_id').click();
        samples.push((await drawnTime(page)) - start);
    }
    await context.close();
    return samples;
}

function placeOnly(server, indicatorId) {
    server.sql(`DELETE FROM DASHINDICADOR WHERE ID_DASHBOARD = ${DASHBOARD_ID}`);
    server.sql(`INSERT INTO DASHINDICADOR (ID, ID_DASHBOARD, ID_INDICADOR, IND_FILTRO, ALTURA, LARGURA, TOP, "left")
                VALUES (${DASHBOARD_ID}, ${DASHBOARD_ID}, ${indicatorId}, 0, 400, 600, 0, 0)`);
}

function createDashboard(server) {
    server.sql(`INSERT INTO CADDASHBOARD (ID, DESCRICAO, ID_CATEGORIA) VALUES (${DASHBOARD_ID}, 'Bench', 99000)`);
    server.sql(`INSERT INTO MENU_OPCOES (ID, ID_MENU, NOME_OPCAO, FORM, FORM_MOBILE, ID_DASHBOARD, ATIVO)
                VALUES (${DASHBOARD_ID}, 1, 'Bench', 'fmDashboard', 'fmDashboardMobile', ${DASHBOARD_ID}, 'S')`);
    server.sql(`INSERT INTO MENU_ITENS (ID, ID_MENUOPCAO, SEQ_PLA_USUARIO)
                SELECT ${DASHBOARD_ID}, ${DASHBOARD_ID}, SEQ_PLA_USUARIO FROM USUARIOS WHERE APELIDO = 'ADMIN'`);
}

async function main() {
    const runs = runsArgument(5);
    const server = await startCorvaneBI({demoDashboards: true});
    const browser = await chromium.launch(
        {executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu']});
    try {
        createDashboard(server);
        for (const indicator of INDICATORS) {
            placeOnly(server, indicator.id);
            const viewer = [];
            for (let run = 0; run < runs; ++run) viewer.push(await viewerSample(browser, server, indicator.word));
            const preview = await previewSamples(browser, server, indicator, runs);
            const v = median(viewer);
            const p = median(preview);
            console.log(`${indicator.kind.padEnd(8)} preview ${p.toFixed(0)} ms, viewer ${v.toFixed(0)} ms ` +
                        `(${(p / v).toFixed(2)} x)`);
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
