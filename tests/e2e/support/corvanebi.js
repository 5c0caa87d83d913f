'use strict';
// Starts the real server, build/corvanebi, for one test file; its schema shows public's demo USUARIOS rows
// as the users.
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {before, after} = require('./timeouts');
const {ROOT, startServerProcess} = require('./process');
const {launchBrowser, launchPhone, widget} = require('./browser');

// The demo dashboards the way scripts/run loads them: schema and fixed menus first, then the export files of
// scripts/demo through the importer, then their options, grants and favourites.
function loadDemoDashboards({home, binaryPath, databaseUrl, psql}) {
    const quiet = {stdio: ['ignore', 'pipe', 'pipe']};
    execFileSync(binaryPath, ['--home', home, '--migrate-only'], quiet);
    const demo = path.join(ROOT, 'scripts', 'demo');
    const files = fs.readdirSync(demo).sort().map((name) => path.join(demo, name));
    execFileSync(binaryPath, ['--home', home, '--load-dashboards', ...files],
                 {...quiet, env: {...process.env, CORVANE_DATABASE_URL: databaseUrl}});
    psql(['--single-transaction', '-f', path.join(ROOT, 'scripts', 'sql', 'demo-dashboards.sql')]);
}

// `config`: extra CONFIG.INI lines; `views`: more of public's demo tables the schema shows; `demoDashboards`:
// the schema also holds the demo dashboards (and shows VENDAS). The result: url, home, output (what the server
// printed so far), sql(text) on the server's schema, stop().
function startCorvaneBI({config = [], views = [], demoDashboards = false} = {}) {
    return startServerProcess({
        binary: 'corvanebi',
        portPattern: /ouvindo na porta (\d+)/,
        views: ['USUARIOS', ...views, ...(demoDashboards ? ['VENDAS'] : [])],
        config,
        beforeStart: demoDashboards ? loadDemoDashboards : null,
    });
}

// One server, a desktop browser and, when asked, a phone for the tests of a file: registers the hooks that
// start and stop them and returns the object that holds them (server, desktop, phone) once started.
// `prepare(server)` runs before the browsers start (rows the tests need); `views` and `demoDashboards` as for
// startCorvaneBI.
function useCorvaneBI({phone = false, prepare = null, views = [], demoDashboards = false} = {}) {
    const running = {server: null, desktop: null, phone: null};
    before(async () => {
        running.server = await startCorvaneBI({views, demoDashboards});
        await prepare?.(running.server);
        running.desktop = await launchBrowser();
        if (phone) running.phone = await launchPhone();
    });
    after(async () => {
        await running.desktop?.close();
        await running.phone?.close();
        await running.server?.stop();
    });
    return running;
}

// Opens a menu option of the desktop's micro tree (the group's options fly out while the pointer is over it)
// and waits for its screen.
async function openMenuOption(page, group, option, screen) {
    const row = (caption) => widget(page, 'NavTree').locator('.cv-tree-row').filter({
        has: page.locator('.cv-tree-text', {hasText: caption}),
    });
    await row(group).hover();
    await row(option).click();
    await widget(page, screen).waitFor();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
}

module.exports = {
    openMenuOption,
    startCorvaneBI,
    useCorvaneBI
};
