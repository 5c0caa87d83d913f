'use strict';
// A fresh installation administered from the browser (build/corvanebi, no SQL by hand): the administrator
// grants themselves the catalog screens and reloads the menu, grants a user three options and withdraws
// one, filters the options with lower-case accented text, and edits the system parameters, whose SMTP
// password never reaches the browser.
const assert = require('node:assert/strict');
const {test} = require('./support/timeouts');
const {collectErrors, widget} = require('./support/browser');
const {openOption, waitForRows} = require('./support/catalog');
const {useCorvaneBI} = require('./support/corvanebi');

const SHOTS = '/tmp/shots-13';
const SMTP_PASSWORD = 'Segr3do-SMTP';
const NEW_PASSWORD = 'Nov4-senha';
const MASK = '••••••••';

const running = useCorvaneBI({
    prepare: (server) => server.sql(
        `UPDATE PARAMETROS_BI SET VALOR = '${SMTP_PASSWORD}' WHERE DESCRICAO = 'SENHA_NOTIFICACAO_EMAIL'`),
});

const loginUrl = (user, password) => `${running.server.url}?usuario=${user}&senha=${password}`;
const control = (scope, name) => scope.locator(`#${name}_id:not(.cv-disabled)`);
const rowsOf = (scope, grid) => scope.locator(`#${grid}_id .tabulator-row[data-cv-key]`);
const treeRow = (page, text) => widget(page, 'NavTree').locator('.cv-tree-row').filter({
    has: page.locator('.cv-tree-text', {hasText: new RegExp(`^${text}$`)})
});

async function login(page, user, password) {
    await page.goto(loginUrl(user, password));
    await widget(page, 'MainForm').waitFor();
}

// Every caption of the menu tree, menus and options, in order.
async function menuCaptions(page) {
    return widget(page, 'NavTree').locator('.cv-tree-text').allTextContents();
}

async function gridTexts(scope, grid, column = 1) {
    return rowsOf(scope, grid)
        .evaluateAll(
            (rows, at) => rows.map((row) => row.querySelectorAll('.tabulator-cell')[at]?.textContent),
            column);
}

async function waitForGrid(page, scope, grid, expected, column = 1) {
    const selector = `#${grid}_id .tabulator-row[data-cv-key]`;
    const sorted = [...expected].sort();
    await page
        .waitForFunction(
            ([rowsSelector, at, texts]) => {
                const shown = [...document.querySelectorAll(rowsSelector)].map(
                    (row) => row.querySelectorAll('.tabulator-cell')[at]?.textContent);
                return JSON.stringify(shown.sort()) === JSON.stringify(texts);
            },
            [selector, column, sorted])
        .catch(async () => assert.deepEqual((await gridTexts(scope, grid, column)).sort(), sorted, grid));
}

async function chooseUser(page, screen, user) {
    await control(screen, 'cbUsuarios').locator('.ts-control').click();
    await page.locator('.ts-dropdown .option:visible', {hasText: new RegExp(`^${user}$`)}).click();
    await control(screen, 'btnAdd').waitFor();
}

// Checks the rows of these captions and presses the arrow button.
async function moveRows(screen, grid, captions, button) {
    for (const caption of captions) {
        await rowsOf(screen, grid)
            .filter({hasText: new RegExp(`^${caption}$`)})
            .locator('input[type=checkbox]')
            .check();
    }
    await control(screen, button).click();
}

async function filterGrid(page, screen, grid, typed) {
    const input = screen.locator(`#${grid}_id .cv-grid-filter-input`);
    await input.fill(typed);
    await input.press('Enter');
}

// "ID|option" of the user's grants, by option id.
const grantsSql = (user) => `SELECT ID || '|' || ID_MENUOPCAO FROM MENU_ITENS
                             WHERE SEQ_PLA_USUARIO = '${user}' ORDER BY ID_MENUOPCAO`;
const grantedOptions = (user) => running.server.sql(grantsSql(user)).map(([row]) => row.split('|')[1]);

test('the administrator grants themselves the catalog, reloads the menu and opens Consultas', async () => {
    const page = await running.desktop.context.newPage();
    const errors = collectErrors(page);
    await login(page, 'ADMIN', 'admin123');
    assert.deepEqual(await menuCaptions(page), [
        'Menu', 'Cadastros', 'Notificações', 'Configuracao', 'Controle de acessos', 'Controle de sessão',
        'Exportação/Importação', 'Parâmetros', 'Logout'
    ]);

    await openOption(page, 'Controle de acessos', 'Configuracao');
    const screen = widget(page, 'fmConfiguraAcessos');
    assert.equal(await rowsOf(screen, 'gridTelasDisponiveis').count(), 0, 'nobody chosen: no rows');
    assert.equal(await control(screen, 'btnAdd').count(), 0, 'nobody chosen: the arrows are disabled');
    await page.screenshot({path: `${SHOTS}/access-nobody.png`});
    await chooseUser(page, screen, 'ADMIN');
    await waitForGrid(
        page, screen, 'UniDBGrid1',
        ['Notificações', 'Controle de acessos', 'Controle de sessão', 'Exportação/Importação', 'Parâmetros']);

    const cadastros = ['Categoria', 'Consultas', 'Indicadores', 'Dashboards'];
    await moveRows(screen, 'gridTelasDisponiveis', cadastros, 'btnAdd');
    await waitForGrid(
        page, screen, 'UniDBGrid1',
        [...cadastros, 'Notificações', 'Controle de acessos', 'Controle de sessão', 'Exportação/Importação',
         'Parâmetros']);
    await waitForGrid(page, screen, 'gridTelasDisponiveis', []);
    assert.deepEqual(grantedOptions('1'), ['50', '51', '52', '53', '54', '99', '100', '110', '112']);
    await page.screenshot({path: `${SHOTS}/access-admin.png`});

    await control(screen, 'UniButton1').click();
    await treeRow(page, 'Cadastros').waitFor();
    await openOption(page, 'Consultas', 'Cadastros');
    await widget(page, 'fmCadastrarConsultas').waitFor();
    assert.deepEqual(errors, []);
    await page.close();
});

test(
    'a user sees exactly the three options granted, then one fewer; filters take lower-case accents',
    async () => {
        const page = await running.desktop.context.newPage();
        const errors = collectErrors(page);
        await login(page, 'ADMIN', 'admin123');
        await openOption(page, 'Controle de acessos', 'Configuracao');
        const screen = widget(page, 'fmConfiguraAcessos');
        await chooseUser(page, screen, 'MARIA');
        await waitForGrid(page, screen, 'UniDBGrid1', []);
        const available = [
            'Categoria', 'Consultas', 'Indicadores', 'Dashboards', 'Notificações', 'Controle de acessos',
            'Controle de sessão', 'Exportação/Importação', 'Parâmetros'
        ];
        await waitForGrid(page, screen, 'gridTelasDisponiveis', available);

        const granted = ['Categoria', 'Consultas', 'Controle de sessão'];
        await moveRows(screen, 'gridTelasDisponiveis', granted, 'btnAdd');
        await waitForGrid(page, screen, 'UniDBGrid1', granted);
        await waitForGrid(
            page, screen, 'gridTelasDisponiveis', available.filter((caption) => !granted.includes(caption)));
        const rows = running.server.sql(grantsSql('2'));
        assert.deepEqual(grantedOptions('2'), ['50', '51', '100']);
        assert.equal(new Set(rows.map(([row]) => row.split('|')[0])).size, 3, 'three new ids');

        const maria = await running.desktop.context.newPage();
        await login(maria, 'MARIA', 'maria123');
        assert.deepEqual(
            await menuCaptions(maria),
            ['Menu', 'Cadastros', 'Categoria', 'Consultas', 'Configuracao', 'Controle de sessão', 'Logout']);
        await maria.close();

        await moveRows(screen, 'UniDBGrid1', ['Consultas'], 'btnRemove');
        await waitForGrid(page, screen, 'UniDBGrid1', ['Categoria', 'Controle de sessão']);
        assert.deepEqual(grantedOptions('2'), ['50', '100']);
        const again = await running.desktop.context.newPage();
        await login(again, 'MARIA', 'maria123');
        assert.deepEqual(
            await menuCaptions(again),
            ['Menu', 'Cadastros', 'Categoria', 'Configuracao', 'Controle de sessão', 'Logout']);
        await again.close();

        await filterGrid(page, screen, 'gridTelasDisponiveis', 'exportaç');
        await waitForGrid(page, screen, 'gridTelasDisponiveis', ['Exportação/Importação']);
        await filterGrid(page, screen, 'UniDBGrid1', 'sessão');
        await waitForGrid(page, screen, 'UniDBGrid1', ['Controle de sessão']);
        await page.screenshot({path: `${SHOTS}/access-filter.png`});
        await filterGrid(page, screen, 'gridTelasDisponiveis', 'parâm');
        await waitForGrid(page, screen, 'gridTelasDisponiveis', ['Parâmetros']);
        assert.deepEqual(errors, []);
        await page.close();
    });

test('the parameters screen never sends the SMTP password and stores edited values', async () => {
    const page = await running.desktop.context.newPage();
    const errors = collectErrors(page);
    const frames = [];
    page.on(
        'websocket', (socket) => socket.on('framereceived', (frame) => frames.push(String(frame.payload))));
    await login(page, 'ADMIN', 'admin123');
    await openOption(page, 'Parâmetros', 'Configuracao');
    const screen = widget(page, 'fmParametros');
    await waitForGrid(page, screen, 'UniDBGrid1', [
        'EMAIL_NOTIFICACAO_EMAIL', 'SMTP_NOTIFICACAO_EMAIL', 'USER_NOTIFICACAO_EMAIL',
        'PORT_NOTIFICACAO_EMAIL', 'SENHA_NOTIFICACAO_EMAIL'
    ]);
    const valueCell = (name) =>
        rowsOf(screen, 'UniDBGrid1').filter({hasText: name}).locator('.tabulator-cell').nth(2);
    assert.equal(await valueCell('SENHA_NOTIFICACAO_EMAIL').textContent(), MASK);

    await valueCell('SMTP_NOTIFICACAO_EMAIL').click();
    await page.keyboard.press('Control+A');
    await page.keyboard.type('smtp.exemplo.com.br');
    await page.keyboard.press('Enter');
    await waitForRows(
        running.server,
        `SELECT VALOR FROM PARAMETROS_BI WHERE DESCRICAO = 'SMTP_NOTIFICACAO_EMAIL'`,
        [['smtp.exemplo.com.br']]);

    await valueCell('SENHA_NOTIFICACAO_EMAIL').click();
    await page.keyboard.press('Control+A');
    await page.keyboard.type(NEW_PASSWORD);
    await page.keyboard.press('Enter');
    await waitForRows(
        running.server,
        `SELECT VALOR FROM PARAMETROS_BI WHERE DESCRICAO = 'SENHA_NOTIFICACAO_EMAIL'`, [[NEW_PASSWORD]]);
    await page.waitForFunction(
        (mask) => [...document.querySelectorAll('#UniDBGrid1_id .tabulator-row')].some(
            (row) => row.textContent.includes('SENHA_NOTIFICACAO_EMAIL') && row.textContent.includes(mask)),
        MASK);

    await filterGrid(page, screen, 'UniDBGrid1', 'smtp');
    await waitForGrid(page, screen, 'UniDBGrid1', ['SMTP_NOTIFICACAO_EMAIL']);
    await filterGrid(page, screen, 'UniDBGrid1', '');
    await waitForGrid(page, screen, 'UniDBGrid1', [
        'EMAIL_NOTIFICACAO_EMAIL', 'SMTP_NOTIFICACAO_EMAIL', 'USER_NOTIFICACAO_EMAIL',
        'PORT_NOTIFICACAO_EMAIL', 'SENHA_NOTIFICACAO_EMAIL'
    ]);
    await page.screenshot({path: `${SHOTS}/parameters.png`});

    assert.ok(frames.length > 0, 'the socket was watched');
    for (const secret of [SMTP_PASSWORD, NEW_PASSWORD])
        assert.equal(frames.filter((frame) => frame.includes(secret)).length, 0, 'a password was sent');
    assert.ok(!(await page.content()).includes(SMTP_PASSWORD));
    assert.deepEqual(errors, []);
    await page.close();
});
