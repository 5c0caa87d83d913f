#!/usr/bin/env node
'use strict';
// The demo dashboard "Painel de vendas" opened by 1, 20 and 50 users at the same moment, each a real user of
// its own (a newer login of a user ends the older session) logged in through the login URL in a browser
// context of its own in
// Debian's chromium, through the real WebSocket of build/corvanebi. Per user: the time from asking for the URL
// until the frame in which the first of the dashboard's components shows its figures, and until the frame in
// which the last does. The baseline, measured in the same run: one user alone, the same way. Best run on the
// 3 M-sale data (scripts/demo-data corvanebi --big; CORVANE_TEST_DSN="$(scripts/pg url corvanebi)").
// At the end: the server's resident memory once every tab has closed and its idle worker threads have left,
// against the same server idle before the first user; `--rounds N` repeats the groups.
//
// Usage: CORVANE_TEST_DSN=... node bench/dashboard-users.js [--users 1,20,50] [--rounds 1]
//        [--config Key=Value ...]
//        CORVANE_BUILD_DIR=/other/build ... measures another build the same way.
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const {chromium} = require('playwright-core');
const {startCorvaneBI} = require('../tests/e2e/support/corvanebi');
const {median} = require('./support/measure');

const MOST_USERS = 50;
const USERS = Array.from({length: MOST_USERS}, (_, i) => [`CARGA${i + 1}`, `carga${i + 1}`]);
const DASHBOARD_ID = 99650;
const DEADLINE_MS = 180000;
// Past the worker pool's idle retirement, whose last leaver returns freed memory to the system.
const SETTLE_MS = 40000;

const now = () => performance.timeOrigin + performance.now();

function listArgument(name, fallback) {
    const values = [];
    process.argv.forEach((arg, i) => {
        if (arg === name && process.argv[i + 1]) values.push(process.argv[i + 1]);
    });
    return values.length ? values : fallback;
}

// Runs in the page from its first moment: notes the first frame in which one component of the dashboard
// shows its figures, and the first in which every one does.
function watchFrames() {
    const drawn = (viewer) => {
        const hasFigure = (el) => /\d/.test(el.innerText);
        const chart = (el) => window.echarts?.getInstanceByDom(el.querySelector('.cv-chart-canvas') ?? el)
            ?.getOption()?.series?.some((series) => series.data?.length);
        const kinds = [
            ['[id^="Chart"]', chart],
            ['[id^="Table"]:not(.cv-hidden)', (el) => el.querySelector('.tabulator-row')],
            ['[id^="Card"]:not([id^="CardFiltro"])', hasFigure],
            ['[id^="Progress"]', hasFigure],
        ];
        let total = 0;
        let done = 0;
        for (const [selector, test] of kinds)
            for (const el of viewer.querySelectorAll(selector)) {
                ++total;
                if (test(el)) ++done;
            }
        return {total, done};
    };
    const frame = () => {
        const viewer = document.getElementById('fmDashboard_id');
        const at = performance.timeOrigin + performance.now();
        if (viewer) {
            const {total, done} = drawn(viewer);
            if (done > 0 && !window.firstAt) window.firstAt = at;
            if (total > 0 && done === total) {
                window.lastAt = at;
                return;
            }
        }
        requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
}

async function openAs(browser, url, [user, password]) {
    const context = await browser.newContext({viewport: {width: 1366, height: 900}});
    const page = await context.newPage();
    await page.addInitScript(watchFrames);
    const start = now();
    await page.goto(`${url}?usuario=${user}&senha=${password}&iddashboard=${DASHBOARD_ID}`);
    try {
        await page.waitForFunction(() => window.lastAt, null, {timeout: DEADLINE_MS, polling: 100});
    } catch {
        await context.close();
        return null;  // never drawn in time: counted apart
    }
    const [first, last] = await page.evaluate(() => [window.firstAt, window.lastAt]);
    await context.close();
    return {first: first - start, last: last - start};
}

function rssMb(pid) {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Once every browser context has closed and the server has settled. Sessions outlive their tabs until the
// session timeout, so the figure includes what live sessions hold; their count is given beside it.
async function rssAfterTabsClosed(server) {
    await sleep(SETTLE_MS);
    const sessions = Number(server.sql('SELECT COUNT(*) FROM SESSION_CONTROL WHERE ACTIVE = 1')[0][0]);
    return {rss: rssMb(server.pid), sessions};
}

function percentile(values, p) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

async function together(browser, url, users) {
    const all = await Promise.all(
        Array.from({length: users}, (_, i) => openAs(browser, url, USERS[i % USERS.length])));
    const samples = all.filter(Boolean);
    if (!samples.length) return {missing: users};
    const firsts = samples.map((s) => s.first);
    const lasts = samples.map((s) => s.last);
    return {
        firstP50: median(firsts), firstP95: percentile(firsts, 95),
        lastP50: median(lasts), lastP95: percentile(lasts, 95),
        missing: users - samples.length,
    };
}

// The load's users in the demo user table (public's, which the server's schema shows), with the grant of the
// dashboard's menu option the demo users have; gone again at the end.
function addUsers(server) {
    const rows = USERS.map(([login, password], i) =>
        `('${98000 + i}', 'Usuário de carga ${i + 1}', '${login}', '${password}', '1', NULL)`);
    psqlPublic(`DELETE FROM usuarios WHERE apelido LIKE 'CARGA%';
        INSERT INTO usuarios (seq_pla_usuario, nome_usuario, apelido, senha_usuario, nivel_acesso, email)
        VALUES ${rows.join(', ')}`);
    server.sql(`INSERT INTO MENU_ITENS (ID, ID_MENUOPCAO, SEQ_PLA_USUARIO)
        SELECT nextval('sequencia_id'), 99800, SEQ_PLA_USUARIO FROM USUARIOS WHERE APELIDO LIKE 'CARGA%'`);
}

function psqlPublic(sql) {
    execFileSync('psql', [process.env.CORVANE_TEST_DSN, '-X', '-q', '-v', 'ON_ERROR_STOP=1', '-c', sql]);
}

async function main() {
    const groups = listArgument('--users', ['1,20,50'])[0].split(',').map(Number);
    const rounds = Number(listArgument('--rounds', ['1'])[0]);
    const config = listArgument('--config', []);
    const server = await startCorvaneBI({demoDashboards: true, config});
    addUsers(server);
    const browser = await chromium.launch({
        executablePath: '/usr/bin/chromium', headless: true,
        args: ['--no-sandbox', '--disable-gpu', '--disable-renderer-backgrounding',
               '--disable-background-timer-throttling', '--disable-backgrounding-occluded-windows'],
    });
    try {
        const idle = rssMb(server.pid);
        await openAs(browser, server.url, USERS[0]);  // warms the server and the database's caches
        const alone = await together(browser, server.url, 1);
        console.log(`1 user alone (baseline): first component ${alone.firstP50.toFixed(0)} ms, ` +
                    `last ${alone.lastP50.toFixed(0)} ms`);
        for (const users of Array.from({length: rounds}, () => groups).flat()) {
            const r = await together(browser, server.url, users);
            if (r.missing === users) {
                console.log(`${users} users together: none drew every component within ${DEADLINE_MS} ms`);
                continue;
            }
            const missing = r.missing ? ` ${r.missing} of them never drew every component within ${DEADLINE_MS} ms;` : '';
            const ratio = (ms) => (ms / alone.lastP50).toFixed(2);
            console.log(`${users} users together: first component p50 ${r.firstP50.toFixed(0)} ms ` +
                        `p95 ${r.firstP95.toFixed(0)} ms; last p50 ${r.lastP50.toFixed(0)} ms ` +
                        `p95 ${r.lastP95.toFixed(0)} ms (${ratio(r.lastP50)}x / ${ratio(r.lastP95)}x one user's)${missing}`);
        }
        const closed = await rssAfterTabsClosed(server);
        console.log(`server RSS: idle ${idle.toFixed(1)} MiB, every tab closed ${closed.rss.toFixed(1)} MiB ` +
                    `(${(closed.rss / idle).toFixed(2)}x idle, ${closed.sessions} sessions still live)`);
    } finally {
        await browser.close();
        await server.stop();
        psqlPublic(`DELETE FROM usuarios WHERE apelido LIKE 'CARGA%'`);
    }
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
