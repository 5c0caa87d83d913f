'use strict';
// One server binary started for one test file: its own home folder with a CONFIG.INI, its own schema in the
// test database (migrated by the server on start) in which views show public's demo tables, and a port the
// system picks. The schema is alone on the search path: with public behind it, the migration runner would
// find an ATUALIZADOR_BI installed in public and leave the fresh schema empty, and the server would work on
// public's tables. stop() undoes all of it.
const {spawn, execFileSync} = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '..', '..', '..');
const BUILD_DIR = process.env.CORVANE_BUILD_DIR || path.join(ROOT, 'build');
const START_TIMEOUT_MS = 60000;
const STOP_TIMEOUT_MS = 10000;

function testDsn() {
    const dsn = process.env.CORVANE_TEST_DSN;
    if (!dsn) throw new Error('CORVANE_TEST_DSN is not set (scripts/test sets it)');
    return dsn;
}

// Runs psql on the schema of the test database (`args`: -c text or -f file, ...); returns the rows as arrays
// of texts.
function psql(dsn, schema, args) {
    const out = execFileSync(
        'psql',
        [`${dsn} options='-csearch_path=${schema}'`, '-X', '-q', '-A', '-t', '-F', '\t', '-v', 'ON_ERROR_STOP=1', ...args],
        {encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe']});
    return out.split('\n').filter((line) => line !== '').map((line) => line.split('\t'));
}

const runSql = (dsn, schema, sql) => psql(dsn, schema, ['-c', sql]);

function writeConfig(home, dsn, schema, extra) {
    const lines = [
        '[CONFIGURACOES]',
        'Porta=0',
        // The schema's name is the links' application name: a test can find (and end) exactly this server's.
        `EnderecoServidor=${dsn} options='-csearch_path=${schema}' application_name=${schema}`,
        'PainelUsuario=painel',
        'PainelSenha=segredo-do-teste',
        'NotificacaoAtiva=N',
        ...extra,
    ];
    fs.writeFileSync(path.join(home, 'CONFIG.INI'), lines.join('\n') + '\n');
}

// Resolves with the port once the output matches `portPattern` (its first group is the port).
function waitUntilListening(binary, child, output, portPattern) {
    return new Promise((resolve, reject) => {
        const timer = setTimeout(() => fail(new Error(`${binary} did not start in time`)), START_TIMEOUT_MS);
        function fail(error) {
            clearTimeout(timer);
            reject(new Error(`${error.message}\n--- server output ---\n${output.join('')}`));
        }
        const look = () => {
            const match = portPattern.exec(output.join(''));
            if (match) {
                clearTimeout(timer);
                resolve(Number(match[1]));
            }
        };
        child.stdout.on('data', look);
        child.stderr.on('data', look);
        child.once('exit', (code, signal) => fail(new Error(`${binary} exited (${code ?? signal})`)));
        child.once('error', fail);
    });
}

function exited(child, ms) {
    if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(true);
    return new Promise((resolve) => {
        const timer = setTimeout(() => resolve(false), ms);
        child.once('exit', () => {
            clearTimeout(timer);
            resolve(true);
        });
    });
}

async function terminate(child) {
    if (child.exitCode !== null || child.signalCode !== null) return;
    child.kill('SIGTERM');
    if (!(await exited(child, STOP_TIMEOUT_MS))) {
        child.kill('SIGKILL');
        await exited(child, STOP_TIMEOUT_MS);
    }
}

// Session ids (64 hex digits) anywhere in the server's logs or output: one there lets whoever reads it resume
// that session. `issued` adds the ids the server registered for logins, matched wherever they appear.
function leakedSessionIds(home, output, issued) {
    const texts = [output];
    const logFolder = path.join(home, 'Log');
    if (fs.existsSync(logFolder)) {
        for (const name of fs.readdirSync(logFolder, {recursive: true})) {
            const file = path.join(logFolder, name);
            if (fs.statSync(file).isFile()) texts.push(fs.readFileSync(file, 'latin1'));
        }
    }
    const all = texts.join('\n');
    const found = new Set(all.match(/(?<![0-9a-f])[0-9a-f]{64}(?![0-9a-f])/g) ?? []);
    for (const id of issued) if (id && all.includes(id)) found.add(id);
    return [...found];
}

// The ids of the logins the server registered; none when it has no registry.
function registeredSessionIds(dsn, schema) {
    try {
        return runSql(dsn, schema, 'SELECT SESSION_ID FROM SESSION_CONTROL').map((row) => row[0]);
    } catch {
        return [];
    }
}

// `binary`: a program in the build folder, run with --home. `views`: public's tables the schema shows.
// `config`: extra CONFIG.INI lines. `beforeStart({home, binaryPath, databaseUrl, psql})`: runs once the home and
// the schema exist, before the server starts (databaseUrl: a libpq connection string to the schema; psql(args) on
// the schema). The result: url, home, output (what the server printed so far),
// sql(text) on the server's schema, databaseLinks() and endDatabaseLinks() for the server's database
// connections, stop().
async function startServerProcess({binary, portPattern, views, config = [], beforeStart = null}) {
    const dsn = testDsn();
    const schema = `e2e_${crypto.randomBytes(6).toString('hex')}`;
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-e2e-'));
    runSql(dsn, 'public', `CREATE SCHEMA ${schema}`);
    for (const table of views) runSql(dsn, schema, `CREATE VIEW ${table} AS SELECT * FROM public.${table}`);
    writeConfig(home, dsn, schema, config);
    const binaryPath = path.join(BUILD_DIR, binary);
    try {
        beforeStart?.({
            home,
            binaryPath,
            databaseUrl: `${dsn} options='-csearch_path=${schema}'`,
            psql: (args) => psql(dsn, schema, args),
        });
    } catch (error) {
        runSql(dsn, 'public', `DROP SCHEMA IF EXISTS ${schema} CASCADE`);
        fs.rmSync(home, {recursive: true, force: true});
        throw error;
    }
    const output = [];
    const child = spawn(binaryPath, ['--home', home], {stdio: ['ignore', 'pipe', 'pipe']});
    child.stdout.on('data', (chunk) => output.push(chunk.toString()));
    child.stderr.on('data', (chunk) => output.push(chunk.toString()));

    // Fails when a log named a session by its id, once the server and its schema are gone.
    async function stop() {
        await terminate(child);
        const leaked = leakedSessionIds(home, output.join(''), registeredSessionIds(dsn, schema));
        runSql(dsn, 'public', `DROP SCHEMA IF EXISTS ${schema} CASCADE`);
        fs.rmSync(home, {recursive: true, force: true});
        if (leaked.length > 0) throw new Error(`${binary} logged ${leaked.length} session id(s) or token(s)`);
    }

    try {
        const port = await waitUntilListening(binary, child, output, portPattern);
        return {
            url: `http://127.0.0.1:${port}/`,
            pid: child.pid,
            home,
            output: () => output.join(''),
            sql: (text) => runSql(dsn, schema, text),
            databaseLinks: () =>
                Number(runSql(dsn, 'public', `SELECT COUNT(*) FROM pg_stat_activity WHERE application_name = '${schema}'`)[0][0]),
            // What a database restart does to the server: every one of its links ends.
            endDatabaseLinks: () =>
                runSql(dsn, 'public', `SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '${schema}'`),
            stop,
        };
    } catch (error) {
        await stop();
        throw error;
    }
}

module.exports = {ROOT, startServerProcess};
