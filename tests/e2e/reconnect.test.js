'use strict';
// A dropped WebSocket: the page shows the connection notice, keeps trying, and comes back to the same
// session, whose whole tree the server draws again.
const assert = require('node:assert/strict');
const {test} = require('./support/timeouts');
const {labelText, widget} = require('./support/browser');
const {useLab} = require('./support/lab');

const lab = useLab();

test('a dropped connection shows the notice and resumes the same session', async () => {
    // Every channel socket goes through the test, which can cut it and refuse new ones for a while.
    const channel = {refusing: false, current: null};
    const {page, errors} = await lab.open({
        prepare: (page) => page.routeWebSocket(
            /\/ws$/,
            (socket) => {
                if (channel.refusing) {
                    socket.close();
                    return;
                }
                socket.connectToServer();
                channel.current = socket;
            }),
    });
    await widget(page, 'edEco').locator('input').fill('antes da queda');
    await widget(page, 'btnEco').click();
    await labelText(page, 'lblResultado', 'eco: antes da queda');
    const sessionId = await page.evaluate(() => sessionStorage.getItem('corvane.sid'));
    assert.ok(sessionId);
    // Marks the label's element, to tell afterwards whether the page was drawn again.
    await widget(page, 'lblResultado').evaluate((el) => (el.dataset.beforeDrop = 'yes'));

    channel.refusing = true;
    await channel.current.close();
    const notice = page.locator('.cv-connection');
    await notice.waitFor();
    assert.equal(await notice.locator('.cv-connection-title').textContent(), 'Erro de conexão');
    assert.equal(await notice.locator('.cv-connection-text').textContent(), 'Reconectando...');

    channel.refusing = false;
    await notice.waitFor({state: 'detached', timeout: 20000});
    await labelText(page, 'lblResultado', 'eco: antes da queda');
    assert.equal(
        await widget(page, 'lblResultado').getAttribute('data-before-drop'), null,
        'the tree was drawn again');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('corvane.sid')), sessionId);

    await widget(page, 'edEco').locator('input').fill('depois da volta');
    await widget(page, 'btnEco').click();
    await labelText(page, 'lblResultado', 'eco: depois da volta');
    assert.deepEqual(errors.filter((text) => !/WebSocket/.test(text)), []);
    await page.close();
});
