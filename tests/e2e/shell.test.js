'use strict';
// The navigation shell against the real server (build/corvanebi): the administrator's menu tree, folding
// it, opening options in tabs and re-activating them, an option whose screen does not exist, logging out,
// and the phone's start page with its own menu.
const assert = require('node:assert/strict');
const {test} = require('./support/timeouts');
const {PHONE, collectErrors, widget} = require('./support/browser');
const {useCorvaneBI} = require('./support/corvanebi');

const ADMIN_URL = '?usuario=ADMIN&senha=admin123';

const running = useCorvaneBI({
    phone: true,
    prepare: (server) => {
        // Two options for the administrator under "Dashboards": one opens a screen every build has, the other
        // names a screen nobody registered.
        server.sql(`INSERT INTO MENUS (ID, NOME_MENU) VALUES (1, 'Dashboards')`);
        server.sql(`INSERT INTO MENU_OPCOES (ID, ID_MENU, NOME_OPCAO, FORM, FORM_MOBILE, ID_DASHBOARD, ATIVO)
                    VALUES (900, 1, 'Painel de teste', 'fmInicio', 'fmInicio', 5, 'S'),
                           (901, 1, 'Quebrado', 'fmNaoExiste', 'fmNaoExiste', 6, 'S')`);
        server.sql(
            `INSERT INTO MENU_ITENS (ID, ID_MENUOPCAO, SEQ_PLA_USUARIO) VALUES (900, 900, '1'), (901, 901, '1')`);
    },
});

// A new tab (a session of its own) logged in as the administrator through the URL.
async function openLoggedIn(context) {
    const page = await context.newPage();
    const errors = collectErrors(page);
    await page.goto(running.server.url + ADMIN_URL);
    await widget(page, 'MainForm').waitFor();
    return {page, errors};
}

const treeRow = (page, tree, caption) => widget(page, tree).locator('.cv-tree-row').filter({
    has: page.locator('.cv-tree-text', {hasText: caption})
});
const tabCaptions = (page) =>
    widget(page, 'UniPageControl1').locator('.cv-tab .cv-tab-caption').allTextContents();
const activeTab = (page) => widget(page, 'UniPageControl1').locator('.cv-tab.cv-active .cv-tab-caption');
const tab = (page, caption) => widget(page, 'UniPageControl1').locator('.cv-tab', {hasText: caption});

async function waitForActiveTab(page, caption) {
    await page.waitForFunction(
        (text) =>
            document.querySelector('#UniPageControl1_id .cv-tab.cv-active .cv-tab-caption')?.textContent ===
            text,
        caption);
}

async function treeWidth(page, expected) {
    await page.waitForFunction(
        ([id, width]) => Math.round(document.getElementById(id).getBoundingClientRect().width) === width,
        ['NavTree_id', expected]);
}

// In the micro tree a group's options fly out while the pointer is over the group.
async function clickOption(page, group, option) {
    await treeRow(page, 'NavTree', group).hover();
    await treeRow(page, 'NavTree', option).click();
}

test('desktop: the tree folds and unfolds, options open once in their own tab', async () => {
    const {page, errors} = await openLoggedIn(running.desktop.context);
    const tree = widget(page, 'NavTree');
    await tree.waitFor();
    assert.deepEqual(
        await tree.locator(':scope > .cv-tree-list > .cv-tree-node > .cv-tree-row').allTextContents(),
        ['Menu', 'Dashboards', 'Cadastros', 'Configuracao', 'Logout']);
    assert.match(await tree.getAttribute('class'), /cv-micro/);
    await treeWidth(page, 48);
    assert.deepEqual(await tabCaptions(page), ['Inicio']);
    assert.equal(await activeTab(page).textContent(), 'Inicio');

    await treeRow(page, 'NavTree', 'Menu').click();
    await treeWidth(page, 280);
    await treeRow(page, 'NavTree', 'Menu').click();
    await treeWidth(page, 48);

    await clickOption(page, 'Dashboards', 'Painel de teste');
    await page.waitForFunction(() => document.querySelectorAll('#UniPageControl1_id .cv-tab').length === 2);
    assert.deepEqual(await tabCaptions(page), ['Inicio', 'Painel de teste']);
    assert.equal(await activeTab(page).textContent(), 'Painel de teste');
    await page.locator('.cv-mask').waitFor({state: 'detached'});

    // Back to "Inicio", then the same option again: its tab comes back, no second one.
    await tab(page, 'Inicio').click();
    await waitForActiveTab(page, 'Inicio');
    await treeRow(page, 'NavTree', 'Menu').click();
    await treeWidth(page, 280);
    await treeRow(page, 'NavTree', 'Dashboards').click();  // unfolds the group
    await treeRow(page, 'NavTree', 'Painel de teste').click();
    await treeWidth(page, 48);  // opening an option folds the tree
    await waitForActiveTab(page, 'Painel de teste');
    assert.deepEqual(await tabCaptions(page), ['Inicio', 'Painel de teste']);

    // The option's tab closes; "Inicio" has no close button.
    assert.equal(await tab(page, 'Inicio').locator('.cv-tab-close').count(), 0);
    await tab(page, 'Painel de teste').locator('.cv-tab-close').click();
    await page.waitForFunction(() => document.querySelectorAll('#UniPageControl1_id .cv-tab').length === 1);
    assert.deepEqual(errors, []);
    await page.close();
});

test('desktop: an option whose screen does not exist shows the error and opens nothing', async () => {
    const {page} = await openLoggedIn(running.desktop.context);
    await clickOption(page, 'Dashboards', 'Quebrado');
    const alert = page.locator('.cv-dialog-error');
    await alert.waitFor();
    assert.equal(await alert.locator('.cv-dialog-text').textContent(), 'Tela \'fmNaoExiste\' não encontrada');
    await alert.getByRole('button', {name: 'OK'}).click();
    assert.deepEqual(await tabCaptions(page), ['Inicio']);
    await page.close();
});

test('desktop: Logout closes the session record and shows the login page', async () => {
    const {page} = await openLoggedIn(running.desktop.context);
    const sessionId = await page.evaluate(() => sessionStorage.getItem('corvane.sid'));
    assert.deepEqual(
        running.server.sql(`SELECT ACTIVE FROM SESSION_CONTROL WHERE SESSION_ID = '${sessionId}'`), [['1']]);
    await treeRow(page, 'NavTree', 'Logout').click();
    await widget(page, 'UniLoginForm1').waitFor();
    assert.equal(new URL(page.url()).searchParams.get('senha'), null, 'the restart does not log in again');
    assert.deepEqual(
        running.server.sql(`SELECT ACTIVE FROM SESSION_CONTROL WHERE SESSION_ID = '${sessionId}'`), [['0']]);
    await page.close();
});

test('phone: the start page holds the phone menu, an option replaces it until Back', async () => {
    const {page, errors} = await openLoggedIn(running.phone.context);
    const tree = widget(page, 'NavTreeMobile');
    await tree.waitFor();
    assert.equal(await widget(page, 'NavTree').isVisible(), false);
    assert.equal(await widget(page, 'UniPageControl1').isVisible(), false);
    assert.deepEqual(
        await tree.locator('.cv-tree-text').allTextContents(), ['Dashboards', 'Painel de teste', 'Quebrado'],
        'no Menu, Configuracao nor Logout');
    const box = await tree.boundingBox();
    assert.ok(box.width > PHONE.viewport.width - 8, `the tree is ${box.width} px wide`);

    await treeRow(page, 'NavTreeMobile', 'Painel de teste').click();
    await tree.waitFor({state: 'hidden'});
    await widget(page, 'containerMobile').locator('#fmInicio_id').waitFor();
    await widget(page, 'UniPanel3').click();
    await tree.waitFor();
    assert.equal(await widget(page, 'containerMobile').locator('#fmInicio_id').count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
});
