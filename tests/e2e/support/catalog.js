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

// A new stored query row on "Cadastros › Consultas", with its category; it stays the list's selected row.
async function createQueryRow(page, {description, category}) {
    await openOption(page, 'Consultas');
    const queries = widget(page, 'fmCadastrarConsultas');
    await control(queries, 'btnNovo').click();
    await control(queries, 'edtDescricao').locator('input').fill(description);
    await pick(page, queries, 'cbxCategoria', category);
    await control(queries, 'btnSalvar').click();
    await answerDialog(page, 'Registro salvo!');
    await gridRow(queries, 'gridTelasDisponiveis', description).waitFor();
    return queries;
}

// The query editor of the stored query of that description, opened from the query list.
async function openQueryEditor(page, description) {
    const queries = widget(page, 'fmCadastrarConsultas');
    await gridRow(queries, 'gridTelasDisponiveis', description).locator('.tabulator-cell').nth(1).click();
    await control(queries, 'UniButton2').click();
    const editor = widget(page, 'fmCriaConsultas');
    await editor.waitFor();
    return editor;
}

// The query's SQL typed into the editor and run, then its fields discovered on "Lista Campos": `fields`, in
// the order the query returns them.
async function typeQuery(page, editor, sql, fields) {
    await editor.locator('#sqlConsulta_id .CodeMirror').click();
    await page.keyboard.type(sql);
    await control(editor, 'btnExecutar').click();
    await page.locator('.cv-toast-success', {hasText: 'Comando executado!'}).waitFor();
    await editor.locator('#pgcConsulta_id .cv-tab', {hasText: 'Lista Campos'}).click();
    await control(editor, 'btnCarregaCampo').click();
    await waitForGridColumn(page, editor, 'UniDBGrid1', 0, fields);
}

// A discovered field's type ("numero", "inteiro", ...) chosen in the field list.
async function setFieldType(page, editor, field, type) {
    await gridRow(editor, 'UniDBGrid1', field).locator('.tabulator-cell').nth(2).click();
    await page.locator('.tabulator-edit-list .tabulator-edit-list-item', {hasText: type}).click();
    await editor.locator('#UniDBGrid1_id .tabulator-row[data-cv-key]').filter({hasText: field})
        .filter({hasText: type}).waitFor();
}

async function saveQueryEditor(page, editor) {
    await control(editor, 'btnSalvar').click();
    await answerDialog(page, 'Registro salvo!');
    await editor.locator('.cv-form-close').click();
    await editor.waitFor({state: 'detached'});
}

// Stores a query as an administrator does: the row, its SQL typed, run and its fields discovered, the fields'
// types chosen ({FIELD: type}), saved.
async function storeQuery(page, {description, category, sql, fields, types = {}}) {
    await createQueryRow(page, {description, category});
    const editor = await openQueryEditor(page, description);
    await typeQuery(page, editor, sql, fields);
    for (const [field, type] of Object.entries(types)) await setFieldType(page, editor, field, type);
    await saveQueryEditor(page, editor);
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
    createQueryRow,
    openQueryEditor,
    typeQuery,
    setFieldType,
    saveQueryEditor,
    storeQuery,
};
