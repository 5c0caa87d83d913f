'use strict';
// Starts build/corvane_e2e_server, the widget lab, for one test file; its schema shows public's demo users
// and sales. The result: url, sql(text) on the server's schema, stop().
const {startServerProcess} = require('./process');

async function startServer() {
    const {url, sql, stop} = await startServerProcess({
        binary: 'corvane_e2e_server',
        portPattern: /^e2e server port (\d+)$/m,
        views: ['USUARIOS', 'VENDAS'],
    });
    return {url, sql, stop};
}

module.exports = {startServer};
