'use strict';
// What the browser tests of the catalog screens share: the grant of the "Cadastros" options to the
// administrator, and the ways to reach the screens' controls, grids, lists and dialogs.
const assert = require('node:assert/strict');
const {widget} = require('./browser');

const ADMIN_URL = '?usuario=ADMIN&senha=admin123';
const SQL_WAIT_MS = 10000;

// The administrator gets only Configuracao's options by itself; the catalog screens are granted like any
// other option (the server seeds the same menu and options at the first login, keeping these rows).
function grantCatalog(server) {
    server.sql(`INSERT INTO MENUS (ID, NOME_MENU) VALUES (2, 'Cadastros')`);
    server.sql(`INSERT INTO MENU_OPCOES (ID, ID_MENU, NOME_OPCAO, FORM, ATIVO)
                VALUES (50, 2, 'Categoria', 'fmCadAgrupador', 'S'),
                       (51, 2, 'Consultas', 'fmCadastrarConsultas', 'S'),
                       (52, 2, 'Indicadores', 'fmCadIndicador', 'S')`);
    server.sql(`INSERT INTO MENU_ITENS (ID, ID_MENUOPCAO, SEQ_PLA_USUARIO)
                VALUES (950, 50, '1'), (951, 51, '1'), (952, 52, '1')`);
}

// The screens share control names (btnNovo, btnSalvar, ...), so controls are looked up inside their screen;
// a disabled control is inert, so actions wait until it is enabled.
const control = (scope, name) => scope.locator(`#${name}_id:not(.cv-disabled)`);
const gridRow = (scope, grid, text) =>
    scope.locator(`#${grid}_id .tabulator-row[data-cv-key]`).filter({hasText: text});
const treeRow = (page, caption) => widget(page, 'NavTree').locator('.cv-tree-row').filter({
    has: page.locator('.cv-tree-text', {hasText: caption})
});

// Opens a menu option through the folded tree, which shows a group's options while the group is hovered.
async function openOption(page, caption, group = 'Cadastros') {
    // A tree folded a moment ago may still be easing to its narrow width, and a row hovered on the way
    // slides from under the pointer: wait until the width holds still.
    await page.waitForFunction(async () => {
        const tree = document.getElementById('NavTree_id');
        const before = tree.getBoundingClientRect().width;
        await new Promise((done) => setTimeout(done, 50));
        return tree.getBoundingClientRect().width === before;
    });
    await treeRow(page, group).hover();
    await treeRow(page, caption).click();
    await page.waitForFunction(
        (text) =>
            document.querySelector('#UniPageControl1_id .cv-tab.cv-active .cv-tab-caption')?.textContent ===
            text,
        caption);
    await page.locator('.cv-mask').waitFor({state: 'detached'});
}

async function showTab(page, caption) {
    await widget(page, 'UniPageControl1').locator('.cv-tab', {hasText: caption}).click();
}

// Answers the dialog showing `text` with `button`; it must show exactly that text.
async function answerDialog(page, text, button = 'OK') {
    const dialog = page.locator('.cv-dialog').filter({has: page.locator('.cv-dialog-text', {hasText: text})});
    await dialog.waitFor();
    assert.equal(await dialog.locator('.cv-dialog-text').textContent(), text);
    await dialog.getByRole('button', {name: button, exact: true}).click();
    await dialog.waitFor({state: 'detached'});
}

// Picks an item of a lookup combo box by its text.
async function pick(page, scope, name, text) {
    await control(scope, name).locator('.ts-control').click();
    await page.locator('.ts-dropdown .option:visible', {hasText: text}).click();
}

async function gridColumn(scope, grid, column) {
    return scope.locator(`#${grid}_id .tabulator-row[data-cv-key]`)
        .evaluateAll(
            (rows, at) => rows.map((row) => row.querySelectorAll('.tabulator-cell')[at]?.textContent),
            column);
}

async function waitForGridColumn(page, scope, grid, column, expected) {
    const selector = `#${grid}_id .tabulator-row[data-cv-key]`;
    await page
        .waitForFunction(
            ([root, rowsSelector, at, texts]) => {
                const rows = [...document.querySelectorAll(`${root} ${rowsSelector}`)];
                return JSON.stringify(
                           rows.map((row) => row.querySelectorAll('.tabulator-cell')[at]?.textContent)) ===
                    JSON.stringify(texts);
            },
            [`#${await scope.getAttribute('id')}`, selector, column, expected])
        .catch(
            async () => assert.deepEqual(await gridColumn(scope, grid, column), expected, `rows of ${grid}`));
}

// Polls the server's schema until the query returns `expected` (what the server writes after an event).
async function waitForRows(server, sql, expected) {
    const deadline = Date.now() + SQL_WAIT_MS;
    let rows = server.sql(sql);
    while (JSON.stringify(rows) !== JSON.stringify(expected) && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        rows = server.sql(sql);
    }
    assert.deepEqual(rows, expected, sql);
}

module.exports = {
    ADMIN_URL,
    grantCatalog,
    control,
    gridRow,
    treeRow,
    openOption,
    showTab,
    answerDialog,
    pick,
    gridColumn,
    waitForGridColumn,
    waitForRows,
};
