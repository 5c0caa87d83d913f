#!/usr/bin/env node
'use strict';
// Scale-out on this machine (scripts/cluster: primary, streaming replica, nodes no1 and no2, nginx), measured
// through the session channel the browser speaks (WebSocket, JSON batches), without a browser:
//  - logins per second: a socket opens, logs a user in through the start URL, waits for the main page, says
//    goodbye;
//  - dashboard opens per second: the same with "Painel de vendas" opened by the start URL, until the batch that
//    brings the viewer with its indicators (the server builds the page, its queries run, in one event);
//  - the round trip of an event (the dashboard's "Atualizar", which reruns its queries on the replica) and of a
//    reconnection (the whole page tree sent again);
// each for one node straight (the baseline), one node through nginx and two nodes through nginx. Every node is
// pinned to a core of its own (taskset), so two nodes have twice the processor of one. Also: the database
// links each node holds on the primary and on the replica. Each user has its own account (BENCH1001...), so
// the rule "a new login ends the user's oldest other session" does not serialise the runs.
//
// Usage: node --experimental-websocket bench/cluster.js [--seconds 20] [--lanes 16] [--runs 3] [--cores 2/3/4,5]
//        (CORVANE_CLUSTER_PORT: first of five ports, default 25590; the cluster lives in a temporary folder)
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const {median, runsArgument} = require('./support/measure');

const ROOT = path.resolve(__dirname, '..');
const argument = (name, fallback) => {
    const at = process.argv.indexOf(name);
    return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const SECONDS = argument('--seconds', 20);
const LANES = argument('--lanes', 16);
const RUNS = runsArgument(3);
const USERS = 64;
const BASE = Number(process.env.CORVANE_CLUSTER_PORT || 25590);
const NGINX = BASE + 4;
const NODE_PORT = {no1: BASE + 2, no2: BASE + 3};
// --cores A/B/N: the cores of node 1, node 2 and nginx (taskset lists).
const [coresNo1, coresNo2, coresNginx] = (
    process.argv.includes('--cores') ? process.argv[process.argv.indexOf('--cores') + 1] : '2/3/4,5').split('/');
const CORES = {no1: coresNo1, no2: coresNo2, nginx: coresNginx};
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-bench-cluster-'));
const env = {...process.env, CORVANE_CLUSTER_DIR: dir, CORVANE_CLUSTER_PORT: String(BASE)};
const cluster = (...args) =>
    execFileSync(path.join(ROOT, 'scripts', 'cluster'), args, {env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit']});
const sql = (target, text) =>
    cluster('psql', target, '-A', '-t', '-F', '\t', '-c', text).split('\n').filter(Boolean).map((l) => l.split('\t'));

function routedNode(cookie) {
    return new Promise((resolve, reject) => {
        http.get(`http://127.0.0.1:${NGINX}/`, {headers: {Cookie: `corvane_no=${cookie}`}}, (response) => {
            response.resume();
            resolve(response.headers['x-corvane-no']);
        }).on('error', reject);
    });
}

// A cookie nginx sends to each node.
async function routingCookies() {
    const found = {};
    for (let i = 0; Object.keys(found).length < 2 && i < 500; ++i) {
        const address = await routedNode(`bench${i}`);
        const node = Object.keys(NODE_PORT).find((name) => address === `127.0.0.1:${NODE_PORT[name]}`);
        if (node && !found[node]) found[node] = `bench${i}`;
    }
    return found;
}

// Processor seconds a process used so far (utime + stime, at 100 ticks a second).
function cpuSeconds(pidFile) {
    const stat = fs.readFileSync(`/proc/${fs.readFileSync(pidFile, 'utf8').trim()}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / 100;
}

function pin(pidFile, cores) {
    execFileSync('taskset', ['-a', '-p', '-c', cores, fs.readFileSync(pidFile, 'utf8').trim()], {stdio: 'ignore'});
}

// One session over the channel; resolves batches as they come.
class Channel {
    constructor(port, cookie) {
        this.socket = new WebSocket(`ws://127.0.0.1:${port}/ws`, {headers: cookie ? {Cookie: `corvane_no=${cookie}`} : {}});
        this.waiters = [];
        this.created = new Set();
        this.socket.addEventListener('message', (event) => {
            const batch = JSON.parse(event.data);
            if (batch.sid) this.sid = batch.sid;
            for (const op of batch.ops || []) {
                if (op.op === 'set' && op.p?.busy === false) this.indicatorsDone = true;
                if (op.op === 'create' && op.name) {
                    this.created.add(op.name);
                    if (op.name === 'imgRefresh') this.refresh = op.w;
                }
            }
            for (const waiter of this.waiters.splice(0)) waiter();
        });
        this.opened = new Promise((resolve, reject) => {
            this.socket.addEventListener('open', resolve);
            this.socket.addEventListener('error', reject);
        });
    }
    nextBatch() { return new Promise((resolve) => this.waiters.push(resolve)); }
    async until(condition) { while (!condition()) await this.nextBatch(); }
    send(message) { this.socket.send(JSON.stringify(message)); }
    close() {
        this.send({t: 'bye'});
        this.socket.close();
    }
}

const loginUrl = (user, dashboard) =>
    `?usuario=BENCH${1001 + user}&senha=bench${dashboard ? '&iddashboard=99650' : ''}`;

async function openSession(route, user, dashboard) {
    const channel = new Channel(route.port, route.cookie);
    await channel.opened;
    channel.send({t: 'hello', url: loginUrl(user, dashboard), ua: 'corvane-bench-cluster'});
    await channel.until(() => channel.created.has(dashboard ? 'fmDashboard' : 'MainForm'));
    return channel;
}

// Sessions (or dashboard opens) completed per second by LANES lanes over `routes`, each lane its own users.
async function throughput(routes, dashboard) {
    let done = 0;
    const stopAt = performance.now() + SECONDS * 1000;
    await Promise.all(Array.from({length: LANES}, async (_, lane) => {
        const route = routes[lane % routes.length];
        for (let round = 0; performance.now() < stopAt; ++round) {
            const channel = await openSession(route, (lane + round * LANES) % USERS, dashboard);
            channel.close();
            ++done;
        }
    }));
    return done / SECONDS;
}

// Milliseconds of "Atualizar" (until its indicators stop showing they are busy) and of a reconnection, medians of 20 each, on one session.
async function roundTrips(route) {
    const channel = await openSession(route, USERS - 1, true);
    const refresh = [], reconnect = [];
    for (let i = 0; i < 20; ++i) {
        const start = performance.now();
        channel.indicatorsDone = false;
        channel.send({t: 'ev', w: channel.refresh, e: 'click'});
        await channel.until(() => channel.indicatorsDone);  // the indicators show their new rows
        refresh.push(performance.now() - start);
    }
    for (let i = 0; i < 20; ++i) {
        const again = new Channel(route.port, route.cookie);
        await again.opened;
        const start = performance.now();
        again.send({t: 'hello', url: loginUrl(USERS - 1, true), ua: 'corvane-bench-cluster', sid: channel.sid});
        await again.nextBatch();
        reconnect.push(performance.now() - start);
        again.socket.close();
    }
    channel.close();
    return {refresh: median(refresh), reconnect: median(reconnect)};
}

function links(target) {
    return Object.fromEntries(sql(target,
        "SELECT application_name, COUNT(*) FROM pg_stat_activity WHERE usename = 'corvane' GROUP BY 1"));
}

function createUsers() {
    sql('primary', `INSERT INTO USUARIOS (SEQ_PLA_USUARIO, NOME_USUARIO, APELIDO, SENHA_USUARIO, NIVEL_ACESSO, EMAIL)
                    SELECT N::text, 'Bench ' || N, 'BENCH' || N, 'bench', '1', 'bench' || N || '@example.com'
                      FROM generate_series(1001, ${1000 + USERS}) N ON CONFLICT DO NOTHING;
                    INSERT INTO MENU_ITENS (ID, ID_MENUOPCAO, SEQ_PLA_USUARIO)
                    SELECT nextval('sequencia_id'), 99800, N::text FROM generate_series(1001, ${1000 + USERS}) N`);
}

async function main() {
    try {
        cluster('start');
        createUsers();
        const cookies = await routingCookies();
        pin(path.join(dir, 'node1.pid'), CORES.no1);
        pin(path.join(dir, 'node2.pid'), CORES.no2);
        pin(path.join(dir, 'nginx.pid'), CORES.nginx);
        const setups = {
            'one node, straight': [{port: NODE_PORT.no1}],
            'one node, nginx': [{port: NGINX, cookie: cookies.no1}],
            'two nodes, nginx': [{port: NGINX, cookie: cookies.no1}, {port: NGINX, cookie: cookies.no2}],
        };
        for (const routes of Object.values(setups)) await throughput(routes, true);  // warm every node
        const results = {};
        for (const [name, routes] of Object.entries(setups)) {
            const logins = [], opens = [];
            const nodePids = ['node1.pid', 'node2.pid'].map((file) => path.join(dir, file));
            const before = nodePids.map(cpuSeconds);
            for (let run = 0; run < RUNS; ++run) {
                logins.push(await throughput(routes, false));
                opens.push(await throughput(routes, true));
            }
            // How busy each node kept its processor: a node far below its cores' worth waits on something else.
            const busy = nodePids.map((file, i) => (cpuSeconds(file) - before[i]) / (2 * RUNS * SECONDS));
            results[name] = {logins: median(logins), opens: median(opens), ...(await roundTrips(routes[0]))};
            console.log(`${name}: logins/s ${logins.map((v) => v.toFixed(1)).join(' ')}, opens/s ` +
                        `${opens.map((v) => v.toFixed(1)).join(' ')}; processor of no1, no2: ` +
                        `${busy.map((b) => `${Math.round(100 * b)} %`).join(', ')}`);
        }
        const base = results['one node, straight'];
        console.log(`${LANES} lanes, ${SECONDS} s a run, medians of ${RUNS} runs; nodes on cores ${CORES.no1} and ` +
                    `${CORES.no2}, nginx on ${CORES.nginx}; load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
        for (const [name, r] of Object.entries(results)) {
            console.log(`${name.padEnd(20)} logins/s ${r.logins.toFixed(1).padStart(7)} (${(r.logins / base.logins).toFixed(2)}x)` +
                        `  dashboard opens/s ${r.opens.toFixed(1).padStart(6)} (${(r.opens / base.opens).toFixed(2)}x)` +
                        `  "Atualizar" ${r.refresh.toFixed(1)} ms (${(r.refresh / base.refresh).toFixed(2)}x)` +
                        `  reconnection ${r.reconnect.toFixed(1)} ms (${(r.reconnect / base.reconnect).toFixed(2)}x)`);
        }
        const two = results['two nodes, nginx'].opens / results['one node, nginx'].opens;
        console.log(`two nodes / one node through nginx: dashboard opens ${two.toFixed(2)}x (target >= 1.7)`);
        console.log('database links by application (idle pools after the runs): primary', links('primary'),
                    'replica', links('replica'));
    } finally {
        cluster('stop');
        fs.rmSync(dir, {recursive: true, force: true});
    }
}

main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
});
