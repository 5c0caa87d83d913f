'use strict';
// The administrator's session control screen against the real server (build/corvanebi): it lists the live
// sessions and every user's last access, deletes a row without ending that browser, and ends every other
// session; a second login of a user ends the user's first browser.
const assert = require('node:assert/strict');
const {test} = require('./support/timeouts');
const {widget} = require('./support/browser');
const {openMenuOption, useCorvaneBI} = require('./support/corvanebi');

const running = useCorvaneBI();

// A new tab (a session of its own) logged in through the URL.
async function logIn(user, password) {
    const page = await running.desktop.context.newPage();
    await page.goto(`${running.server.url}?usuario=${user}&senha=${password}`);
    await widget(page, 'MainForm').waitFor();
    const sessionId = await page.evaluate(() => sessionStorage.getItem('corvane.sid'));
    return {page, sessionId};
}

const activeRow = (sessionId) =>
    running.server.sql(`SELECT ACTIVE FROM SESSION_CONTROL WHERE SESSION_ID = '${sessionId}'`).flat();

const gridRows = (page, grid) => widget(page, grid).locator('.tabulator-row[data-cv-key]');

async function rowCount(page, grid, expected) {
    await page.waitForFunction(
        ([id, count]) => document.querySelectorAll(`#${id} .tabulator-row[data-cv-key]`).length === count,
        [`${grid}_id`, expected]);
}

const openSessionControl = (page) =>
    openMenuOption(page, 'Configuracao', 'Controle de sessão', 'fmControleSessao');

test('a second login of the same user ends the first browser, which says why', async () => {
    const first = await logIn('ANA', 'ana123');
    const second = await logIn('ana', 'ANA123');
    const ended = first.page.locator('.cv-ended .cv-dialog');
    await ended.waitFor();
    assert.equal(await ended.locator('.cv-dialog-text').textContent(),
                 'Sua sessão foi encerrada: este usuário entrou em outro dispositivo.');
    await ended.getByRole('button', {name: 'Reiniciar'}).click();
    await widget(first.page, 'UniLoginForm1').waitFor();
    assert.deepEqual(activeRow(first.sessionId), ['0']);
    assert.deepEqual(activeRow(second.sessionId), ['1']);
    assert.equal(await widget(second.page, 'MainForm').isVisible(), true);
    await first.page.close();
    await second.page.close();
});

test('the session control screen lists, deletes and ends sessions', async () => {
    const maria = await logIn('MARIA', 'maria123');
    const joao = await logIn('JOAO', 'joao123');
    const admin = await logIn('ADMIN', 'admin123');
    const page = admin.page;
    await openSessionControl(page);

    assert.equal(await widget(page, 'lblTitulo').textContent(), 'Controle de sessão');
    assert.equal(await widget(page, 'imgRefresh').getAttribute('title'), 'Atualizar');
    await rowCount(page, 'gridSessaoAtiva', 3);
    const listed = await gridRows(page, 'gridSessaoAtiva').allTextContents();
    for (const id of [maria.sessionId, joao.sessionId, admin.sessionId])
        assert.ok(listed.some((text) => text.includes(id)), `session ${id} is listed`);
    const accessLog = await gridRows(page, 'gridLogAcesso').allTextContents();
    for (const user of ['ADMIN', 'JOAO', 'MARIA'])
        assert.ok(accessLog.includes(`${user}Ultimo acesso a: 0 dias.`), `${user} in ${accessLog}`);

    // Deleting MARIA's row asks first; "NÃO" keeps it, "SIM" removes it and her browser goes on.
    const mariaRow = gridRows(page, 'gridSessaoAtiva').filter({hasText: maria.sessionId});
    const dialog = page.locator('.cv-dialog');
    await mariaRow.locator('.cv-grid-action[title="Excluir Sessão"]').click();
    assert.equal(await dialog.locator('.cv-dialog-text').textContent(), 'Deseja Excluir a sessão?');
    await dialog.getByRole('button', {name: 'NÃO'}).click();
    await dialog.waitFor({state: 'detached'});
    await rowCount(page, 'gridSessaoAtiva', 3);
    await mariaRow.locator('.cv-grid-action[title="Excluir Sessão"]').click();
    await dialog.getByRole('button', {name: 'SIM'}).click();
    await rowCount(page, 'gridSessaoAtiva', 2);
    assert.deepEqual(activeRow(maria.sessionId), []);

    // "Limpar todas as sessões" leaves the administrator's own session only.
    await widget(page, 'btnClearAll').click();
    await rowCount(page, 'gridSessaoAtiva', 1);
    assert.match(await gridRows(page, 'gridSessaoAtiva').textContent(), new RegExp(admin.sessionId));
    await widget(joao.page, 'UniLoginForm1').waitFor();
    assert.deepEqual(activeRow(joao.sessionId), ['0']);
    assert.deepEqual(
        running.server.sql('SELECT SESSION_ID FROM SESSION_CONTROL WHERE ACTIVE = 1').flat(),
        [admin.sessionId]);

    // MARIA's browser was never ended: her page still answers.
    assert.equal(await maria.page.evaluate(() => sessionStorage.getItem('corvane.sid')), maria.sessionId);
    await widget(maria.page, 'NavTree').locator('.cv-tree-row', {hasText: 'Menu'}).click();
    await maria.page.waitForFunction(
        () => Math.round(document.getElementById('NavTree_id').getBoundingClientRect().width) === 280);
    for (const each of [maria, joao, admin]) await each.page.close();
});
