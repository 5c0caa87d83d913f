'use strict';
// The SMTP server the browser tests and benchmarks mail to: Debian's aiosmtpd over implicit TLS
// (tests/support/peers.py), its test CA made in the folder `work`, and the e-mail parameters of PARAMETROS_BI
// pointing at it.
const {spawn} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {ROOT} = require('./process');

// Starts the peer; `extra`: more options of peers.py (["--refuse", address]). Resolves with
// {port, caFile, received(), stop()}; received() lists what it accepted, oldest first.
function startSmtpPeer(work, extra = []) {
    const out = path.join(work, 'mail');
    const certs = path.join(work, 'certs');
    const args = [path.join(ROOT, 'tests', 'support', 'peers.py'), 'smtp', '--tls', 'implicit', '--out', out,
                  '--certs', certs, ...extra];
    return new Promise((resolve, reject) => {
        const child = spawn('/usr/bin/python3', args, {stdio: ['ignore', 'pipe', 'ignore']});
        child.on('error', reject);
        child.stdout.on('data', (chunk) => {
            const found = /PORT (\d+)/.exec(String(chunk));
            if (!found) return;
            resolve({
                port: Number(found[1]),
                caFile: path.join(certs, 'ca.pem'),
                received: () => (fs.existsSync(out) ? fs.readdirSync(out) : [])
                    .filter((name) => name.endsWith('.json')).sort()
                    .map((name) => JSON.parse(fs.readFileSync(path.join(out, name), 'utf8'))),
                stop: () => child.kill(),
            });
        });
    });
}

// The server's e-mail parameters: the peer on localhost with its login.
function useSmtpPeer(server, port) {
    const settings = {
        EMAIL_NOTIFICACAO_EMAIL: 'bi@example.com', SMTP_NOTIFICACAO_EMAIL: 'localhost',
        PORT_NOTIFICACAO_EMAIL: String(port), USER_NOTIFICACAO_EMAIL: 'corvane', SENHA_NOTIFICACAO_EMAIL: 'segredo'
    };
    for (const [name, value] of Object.entries(settings))
        server.sql(`UPDATE PARAMETROS_BI SET VALOR = '${value}' WHERE DESCRICAO = '${name}'`);
}

module.exports = {startSmtpPeer, useSmtpPeer};
