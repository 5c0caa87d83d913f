'use strict';
// The database ends every connection of the server (as a restart does) between two requests of a logged-in
// browser: the next request succeeds on fresh connections, and the session keeps its login and its tabs.
const assert = require('node:assert/strict');
const {test} = require('./support/timeouts');
const {collectErrors, widget} = require('./support/browser');
const {openMenuOption, useCorvaneBI} = require('./support/corvanebi');

const running = useCorvaneBI();

// Every link the server held ends; the node's listening link comes back by itself at once and is not waited for.
async function endEveryDatabaseLink(server) {
    const links = () => server.sql('SELECT pid FROM pg_stat_activity WHERE application_name = current_schema()').flat();
    const before = links();
    assert.ok(before.length > 0);
    server.endDatabaseLinks();
    const left = () => links().filter((pid) => before.includes(pid));
    for (let i = 0; i < 100 && left().length > 0; ++i) await new Promise((r) => setTimeout(r, 50));
    assert.deepEqual(left(), []);
}

test('a logged-in browser goes on after the database ended every server connection', async () => {
    const page = await running.desktop.context.newPage();
    const errors = collectErrors(page);
    // The first page of a busy machine may take a while: only the main page's arrival counts.
    await page.goto(`${running.server.url}?usuario=ADMIN&senha=admin123`, {waitUntil: 'commit'});
    await widget(page, 'MainForm').waitFor({timeout: 60000});
    const sessionId = await page.evaluate(() => sessionStorage.getItem('corvane.sid'));

    await endEveryDatabaseLink(running.server);
    await openMenuOption(page, 'Configuracao', 'Controle de sessão', 'fmControleSessao');
    const sessions = widget(page, 'gridSessaoAtiva').locator('.tabulator-row[data-cv-key]');
    await sessions.filter({hasText: sessionId}).waitFor();
    await page.screenshot({path: '/tmp/shots-issue9/after-database-restart.png'});

    await endEveryDatabaseLink(running.server);
    await widget(page, 'imgRefresh').click();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
    assert.equal(await sessions.filter({hasText: sessionId}).count(), 1);
    assert.equal(await page.locator('.cv-dialog, .cv-alert, .cv-toast').count(), 0, 'no error was shown');
    assert.deepEqual(errors, []);
    assert.deepEqual(running.server.sql(`SELECT ACTIVE FROM SESSION_CONTROL WHERE SESSION_ID = '${sessionId}'`).flat(),
                     ['1']);
    await page.close();
});
