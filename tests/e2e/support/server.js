'use strict';
// Starts build/corvane_e2e_server for one test file: its own home folder, its own schema in the test
// database (the server migrates it on start), a port the system picks. stop() undoes all of it.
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

function psql(dsn, sql) {
    execFileSync(
        'psql', [dsn, '-X', '-q', '-v', 'ON_ERROR_STOP=1', '-c', sql], {stdio: ['ignore', 'ignore', 'pipe']});
}

function writeConfig(home, dsn, schema) {
    const lines = [
        '[CONFIGURACOES]',
        'Porta=0',
        `EnderecoServidor=${dsn} options='-csearch_path=${schema}'`,
        'PainelUsuario=painel',
        'PainelSenha=segredo-do-teste',
        'NotificacaoAtiva=N',
    ];
    fs.writeFileSync(path.join(home, 'CONFIG.INI'), lines.join('\n') + '\n');
}

// Resolves with the port once the server printed "e2e server port PORT".
function waitUntilListening(child, output) {
    return new Promise((resolve, reject) => {
        const timer =
            setTimeout(() => fail(new Error('the e2e server did not start in time')), START_TIMEOUT_MS);
        function fail(error) {
            clearTimeout(timer);
            reject(new Error(`${error.message}\n--- server output ---\n${output.join('')}`));
        }
        child.stdout.on('data', () => {
            const match = /^e2e server port (\d+)$/m.exec(output.join(''));
            if (match) {
                clearTimeout(timer);
                resolve(Number(match[1]));
            }
        });
        child.once('exit', (code, signal) => fail(new Error(`the e2e server exited (${code ?? signal})`)));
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

async function startServer() {
    const dsn = testDsn();
    const schema = `e2e_${crypto.randomBytes(6).toString('hex')}`;
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-e2e-'));
    psql(dsn, `CREATE SCHEMA ${schema}`);
    // The schema stays alone on the search path (with public behind it the server would find and use
    // whatever application tables public holds); the demo tables are seen through views.
    for (const table of ['USUARIOS', 'VENDAS']) {
        psql(dsn, `CREATE VIEW ${schema}.${table} AS SELECT * FROM public.${table}`);
    }
    writeConfig(home, dsn, schema);
    const output = [];
    const child = spawn(
        path.join(BUILD_DIR, 'corvane_e2e_server'), ['--home', home], {stdio: ['ignore', 'pipe', 'pipe']});
    child.stdout.on('data', (chunk) => output.push(chunk.toString()));
    child.stderr.on('data', (chunk) => output.push(chunk.toString()));

    async function stop() {
        if (child.exitCode === null && child.signalCode === null) {
            child.kill('SIGTERM');
            if (!(await exited(child, STOP_TIMEOUT_MS))) {
                child.kill('SIGKILL');
                await exited(child, STOP_TIMEOUT_MS);
            }
        }
        psql(dsn, `DROP SCHEMA IF EXISTS ${schema} CASCADE`);
        fs.rmSync(home, {recursive: true, force: true});
    }

    try {
        const port = await waitUntilListening(child, output);
        return {url: `http://127.0.0.1:${port}/`, stop};
    } catch (error) {
        await stop();
        throw error;
    }
}

module.exports = {
    startServer,
    BUILD_DIR
};
