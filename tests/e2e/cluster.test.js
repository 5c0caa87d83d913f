'use strict';
// Two corvanebi nodes behind nginx on one primary, the stored queries on a streaming replica, all started by
// scripts/cluster: a browser stays on its node, sessions are ended across nodes, a node that stops or crashes
// leaves the other node's sessions alone, and the dashboards read from the replica.
const assert = require('node:assert/strict');
const {execFileSync, spawnSync} = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const {chromium} = require('playwright-core');
const {test, before, after} = require('./support/timeouts');
const {eventually, widget} = require('./support/browser');
const {openOption} = require('./support/catalog');
const {openMenuOption} = require('./support/corvanebi');
const {openFilterPanel} = require('./support/dashboard');
const {ROOT} = require('./support/process');

const NGINX_MISSING = spawnSync('nginx', ['-v']).error ? 'nginx is not installed (scripts/setup installs it)' : false;
// Below the range the kernel hands out to outgoing connections, so a client socket never holds one of them.
const BASE = Number(process.env.CORVANE_CLUSTER_PORT || 25590);
const NGINX = `http://127.0.0.1:${BASE + 4}/`;
const NODE_ADDRESS = {no1: `127.0.0.1:${BASE + 2}`, no2: `127.0.0.1:${BASE + 3}`};
const dir = NGINX_MISSING ? null : fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-cluster-'));
const env = {
    ...process.env,
    CORVANE_CLUSTER_DIR: dir,
    CORVANE_CLUSTER_PORT: String(BASE),
    CORVANE_CLUSTER_HEARTBEAT_MS: '300',
    CORVANE_CLUSTER_DEADLINE_MS: '3000',
};
const cluster = (...args) =>
    execFileSync(path.join(ROOT, 'scripts', 'cluster'), args, {env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe']});
// Rows of a statement run as the superuser on the primary or the replica.
const sql = (target, text) =>
    cluster('psql', target, '-A', '-t', '-F', '\t', '-c', text).split('\n').filter(Boolean).map((line) => line.split('\t'));
const rowOf = (sessionId) =>
    sql('primary', `SELECT NODE, ACTIVE FROM SESSION_CONTROL WHERE SESSION_ID = '${sessionId}'`)[0];

let browser;
// A cookie value nginx routes to each node, found by asking it.
const routeTo = {};

function answeringNode(cookie) {
    return new Promise((resolve, reject) => {
        http.get(NGINX, {headers: {Cookie: `corvane_no=${cookie}`}}, (response) => {
            response.resume();
            resolve(response.headers['x-corvane-no']);
        }).on('error', reject);
    });
}

before(async () => {
    if (NGINX_MISSING) return;
    // The fixed ports lie in the system's range for outgoing connections: one may be taken for a moment.
    for (let attempt = 1; ; ++attempt) {
        try {
            cluster('start');
            break;
        } catch (error) {
            cluster('stop');
            if (attempt === 3) throw error;
            await new Promise((resolve) => setTimeout(resolve, 5000));
        }
    }
    for (let i = 0; Object.keys(routeTo).length < 2 && i < 200; ++i) {
        const address = await answeringNode(`probe${i}`);
        const node = Object.keys(NODE_ADDRESS).find((name) => NODE_ADDRESS[name] === address);
        if (node && !routeTo[node]) routeTo[node] = `probe${i}`;
    }
    assert.deepEqual(Object.keys(routeTo).sort(), ['no1', 'no2']);
    browser = await chromium.launch({executablePath: '/usr/bin/chromium', headless: true,
                                     args: ['--no-sandbox', '--disable-gpu', '--disable-quic']});
}, {timeout: 600000});

after(async () => {
    await browser?.close();
    if (!NGINX_MISSING) {
        try {
            cluster('stop');
        } finally {
            fs.rmSync(dir, {recursive: true, force: true});
        }
    }
});

// A browser of its own routed to `node`, logged in through nginx; `answered` collects the nodes that served
// its HTTP requests.
async function logIn(node, user, password) {
    const context = await browser.newContext({viewport: {width: 1366, height: 800}});
    context.setDefaultTimeout(20000);
    await context.addCookies([{name: 'corvane_no', value: routeTo[node], url: NGINX}]);
    const page = await context.newPage();
    const answered = new Set();
    page.on('response', (response) => {
        if (response.url().startsWith(NGINX)) answered.add(response.headers()['x-corvane-no']);
    });
    await page.goto(`${NGINX}?usuario=${user}&senha=${password}`);
    await widget(page, 'MainForm').waitFor();
    const sessionId = await page.evaluate(() => sessionStorage.getItem('corvane.sid'));
    return {context, page, sessionId, answered};
}

const skip = NGINX_MISSING;

test('a browser stays on its node, and a login through the other node ends it', {skip}, async () => {
    const first = await logIn('no1', 'MARIA', 'maria123');
    assert.deepEqual([...first.answered], [NODE_ADDRESS.no1]);
    // The session lives where the WebSocket went: its row names the node that served the page.
    assert.deepEqual(rowOf(first.sessionId), ['no1', '1']);

    const second = await logIn('no2', 'maria', 'MARIA123');
    assert.deepEqual(rowOf(second.sessionId), ['no2', '1']);
    const ended = first.page.locator('.cv-ended .cv-dialog');
    await ended.waitFor();
    assert.equal(await ended.locator('.cv-dialog-text').textContent(),
                 'Sua sessão foi encerrada: este usuário entrou em outro dispositivo.');
    assert.deepEqual(rowOf(first.sessionId), ['no1', '0']);
    await first.context.close();
    await second.context.close();
});

test('"Controle de sessão" on one node ends a session held by the other', {skip}, async () => {
    const joao = await logIn('no2', 'JOAO', 'joao123');
    const admin = await logIn('no1', 'ADMIN', 'admin123');
    await openMenuOption(admin.page, 'Configuracao', 'Controle de sessão', 'fmControleSessao');
    await widget(admin.page, 'btnClearAll').click();
    await widget(joao.page, 'UniLoginForm1').waitFor();
    assert.deepEqual(rowOf(joao.sessionId), ['no2', '0']);
    assert.deepEqual(rowOf(admin.sessionId), ['no1', '1']);
    await joao.context.close();
    await admin.context.close();
});

test('a node that stops closes only its rows; a crashed node\'s rows are closed by the other', {skip}, async () => {
    const maria = await logIn('no1', 'MARIA', 'maria123');
    const joao = await logIn('no2', 'JOAO', 'joao123');
    cluster('stop-node', '2');
    assert.deepEqual(rowOf(joao.sessionId), ['no2', '0']);
    assert.deepEqual(rowOf(maria.sessionId), ['no1', '1']);
    assert.deepEqual(sql('primary', 'SELECT NODE FROM NODE_HEARTBEAT').flat(), ['no1']);
    // MARIA's browser goes on: its node answers an event.
    await widget(maria.page, 'NavTree').locator('.cv-tree-row', {hasText: 'Menu'}).click();
    await maria.page.waitForFunction(
        () => Math.round(document.getElementById('NavTree_id').getBoundingClientRect().width) === 280);

    cluster('start-node', '2');
    // nginx tries a node it saw fail again only after a few seconds.
    await eventually(() => answeringNode(routeTo.no2), (address) => address === NODE_ADDRESS.no2, 30000);
    const ana = await logIn('no2', 'ANA', 'ana123');
    assert.deepEqual(rowOf(ana.sessionId), ['no2', '1']);
    process.kill(Number(fs.readFileSync(path.join(dir, 'node2.pid'), 'utf8')), 'SIGKILL');
    await eventually(() => rowOf(ana.sessionId)[1], (active) => active === '0', 60000);
    assert.deepEqual(rowOf(maria.sessionId), ['no1', '1']);
    cluster('start-node', '2');
    for (const each of [maria, joao, ana]) await each.context.close();
});

test('the dashboards read from the replica, which refuses a writing query and may be down', {skip}, async () => {
    for (const target of ['primary', 'replica']) sql(target, 'SELECT pg_stat_statements_reset()');
    const maria = await logIn('no1', 'MARIA', 'maria123');
    const page = maria.page;
    await openOption(page, 'Painel de vendas', 'Dashboards');
    const viewer = widget(page, 'fmDashboard');
    await viewer.locator('.tabulator-row[data-cv-key]').first().waitFor();
    await openFilterPanel(page);
    await widget(page, 'btnFiltro').click();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
    const salesStatements = (target) =>
        Number(sql(target, "SELECT COUNT(*) FROM pg_stat_statements WHERE query ILIKE '%vendas%'")[0][0]);
    assert.ok(salesStatements('replica') > 0, 'the replica ran the dashboard\'s queries');
    assert.equal(salesStatements('primary'), 0, 'the primary ran none of them');

    // A stored query that writes: the replica refuses it, and the dashboard opened next says why.
    const cardQuery = '(SELECT ID_CONSULTA FROM CADINDICADOR WHERE ID = 99300)';
    sql('primary', `CREATE TABLE CONSULTA_GUARDADA AS SELECT ID, QUERY FROM CADCONSULTA WHERE ID = ${cardQuery}`);
    try {
        sql('primary', `UPDATE CADCONSULTA SET QUERY = 'UPDATE VENDAS SET VALOR = VALOR WHERE ID = 0 RETURNING VALOR'
                        WHERE ID = ${cardQuery}`);
        await eventually(() => sql('replica', `SELECT QUERY FROM CADCONSULTA WHERE ID = ${cardQuery}`)[0][0],
                         (text) => text.startsWith('UPDATE'));
        const joao = await logIn('no1', 'JOAO', 'joao123');
        await openOption(joao.page, 'Painel de vendas', 'Dashboards');
        await joao.page.getByText(/cannot execute UPDATE in a read-only transaction/).first().waitFor();
        await joao.context.close();
    } finally {
        sql('primary', `UPDATE CADCONSULTA C SET QUERY = G.QUERY FROM CONSULTA_GUARDADA G WHERE G.ID = C.ID;
                        DROP TABLE CONSULTA_GUARDADA`);
    }

    // The replica down: the dashboards say so, the shell and its menus go on from the primary.
    cluster('stop-replica');
    try {
        const ana = await logIn('no1', 'ANA', 'ana123');
        const dialog = ana.page.locator('.cv-dialog');
        for (const dashboard of ['Painel de vendas', 'Produtos e vendedores']) {
            await openOption(ana.page, dashboard, 'Dashboards');
            assert.match(await dialog.locator('.cv-dialog-text').textContent(), /Falha ao conectar no banco de dados!/);
            await dialog.getByRole('button', {name: 'OK'}).click();
            await dialog.waitFor({state: 'detached'});
        }
        assert.deepEqual(rowOf(ana.sessionId), ['no1', '1']);
        await ana.context.close();
    } finally {
        cluster('start-replica');
    }
    await maria.context.close();
});
