'use strict';
// The catalog an administrator builds before any dashboard, against the real server (build/corvanebi): a
// category, a stored query over the demo sales with its fields discovered, typed and reordered by dragging,
// an indicator on that query, and the delete rules that keep the query and the category while in use.
const assert = require('node:assert/strict');
const {test} = require('node:test');
const {collectErrors, widget} = require('./support/browser');
const {useCorvaneBI} = require('./support/corvanebi');

const ADMIN_URL = '?usuario=ADMIN&senha=admin123';
const CATEGORY = 'Vendas';
const QUERY = 'Vendas por região';
const QUERY_SQL = 'SELECT REGIAO, SUM(VALOR) AS TOTAL, COUNT(*) AS QTD FROM VENDAS GROUP BY REGIAO';
const INDICATOR = 'Faturamento por região';
const SQL_WAIT_MS = 10000;

// The administrator gets only Configuracao's options by itself; the catalog screens are granted like any
// other option (the server seeds the same menu and options at the first login, keeping these rows).
const running = useCorvaneBI({
    views: ['VENDAS'],
    prepare: (server) => {
        server.sql(`INSERT INTO MENUS (ID, NOME_MENU) VALUES (2, 'Cadastros')`);
        server.sql(`INSERT INTO MENU_OPCOES (ID, ID_MENU, NOME_OPCAO, FORM, ATIVO)
                    VALUES (50, 2, 'Categoria', 'fmCadAgrupador', 'S'),
                           (51, 2, 'Consultas', 'fmCadastrarConsultas', 'S'),
                           (52, 2, 'Indicadores', 'fmCadIndicador', 'S')`);
        server.sql(`INSERT INTO MENU_ITENS (ID, ID_MENUOPCAO, SEQ_PLA_USUARIO)
                    VALUES (950, 50, '1'), (951, 51, '1'), (952, 52, '1')`);
    },
});

// The screens share control names (btnNovo, btnSalvar, ...), so controls are looked up inside their screen;
// a disabled control is inert, so actions wait until it is enabled.
const control = (scope, name) => scope.locator(`#${name}_id:not(.cv-disabled)`);
const gridRow = (scope, grid, text) =>
    scope.locator(`#${grid}_id .tabulator-row[data-cv-key]`).filter({hasText: text});

async function openOption(page, caption) {
    const row = (text) => widget(page, 'NavTree').locator('.cv-tree-row').filter({
        has: page.locator('.cv-tree-text', {hasText: text})
    });
    await row('Cadastros').hover();  // the folded tree shows a group's options while hovered
    await row(caption).click();
    await page.waitForFunction(
        (text) =>
            document.querySelector('#UniPageControl1_id .cv-tab.cv-active .cv-tab-caption')?.textContent ===
            text,
        caption);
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
async function waitForRows(sql, expected) {
    const deadline = Date.now() + SQL_WAIT_MS;
    let rows = running.server.sql(sql);
    while (JSON.stringify(rows) !== JSON.stringify(expected) && Date.now() < deadline) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        rows = running.server.sql(sql);
    }
    assert.deepEqual(rows, expected, sql);
}

async function createCategory(page) {
    await openOption(page, 'Categoria');
    const categories = widget(page, 'fmCadAgrupador');
    await control(categories, 'btnNovo').click();
    await control(categories, 'edDescricao').locator('input').fill(CATEGORY);
    await control(categories, 'btnSalvar').click();
    await answerDialog(page, 'Registro salvo!');
    await waitForGridColumn(page, categories, 'gridTelasDisponiveis', 0, [CATEGORY]);
}

async function createQuery(page) {
    await openOption(page, 'Consultas');
    const queries = widget(page, 'fmCadastrarConsultas');
    await control(queries, 'btnNovo').click();
    await control(queries, 'edtDescricao').locator('input').fill(QUERY);
    await pick(page, queries, 'cbxCategoria', CATEGORY);
    await control(queries, 'btnSalvar').click();
    await answerDialog(page, 'Registro salvo!');
    await waitForGridColumn(page, queries, 'gridTelasDisponiveis', 1, [QUERY]);
    assert.deepEqual(
        running.server.sql(`SELECT CC.DESCRICAO, CA.DESCRICAO FROM CADCONSULTA CC
                            JOIN CADCATEGORIA CA ON CA.ID = CC.ID_CATEGORIA`),
        [[QUERY, CATEGORY]]);
}

// The query's SQL typed in the editor, run, its fields discovered, TOTAL typed as a number and QTD dragged
// onto the first row; the editor saves the SQL and closes.
async function editQuery(page) {
    const queries = widget(page, 'fmCadastrarConsultas');
    await gridRow(queries, 'gridTelasDisponiveis', QUERY).locator('.tabulator-cell').nth(1).click();
    await control(queries, 'UniButton2').click();
    const editor = widget(page, 'fmCriaConsultas');
    await editor.waitFor();
    await editor.locator('#sqlConsulta_id .CodeMirror').click();
    await page.keyboard.type(QUERY_SQL);
    await control(editor, 'btnExecutar').click();
    await page.locator('.cv-toast-success', {hasText: 'Comando executado!'}).waitFor();

    await editor.locator('#pgcConsulta_id .cv-tab', {hasText: 'Lista Campos'}).click();
    await control(editor, 'btnCarregaCampo').click();
    await waitForGridColumn(page, editor, 'UniDBGrid1', 0, ['REGIAO', 'TOTAL', 'QTD']);

    await gridRow(editor, 'UniDBGrid1', 'TOTAL').locator('.tabulator-cell').nth(2).click();
    await page.locator('.tabulator-edit-list .tabulator-edit-list-item', {hasText: 'numero'}).click();
    await waitForRows(
        `SELECT CAMPO, TIPO_CAMPO FROM CONSULTACAMPO WHERE TIPO_CAMPO IS NOT NULL`, [['TOTAL', 'numero']]);

    // Held by the field's name: a press on the editable cells starts editing them instead of a drag.
    const fieldCell = (text) => gridRow(editor, 'UniDBGrid1', text).locator('.tabulator-cell').first();
    await fieldCell('QTD').dragTo(fieldCell('REGIAO'));
    await waitForGridColumn(page, editor, 'UniDBGrid1', 0, ['QTD', 'REGIAO', 'TOTAL']);
    assert.deepEqual(
        await gridColumn(editor, 'UniDBGrid1', 2), ['', '', 'numero'], 'the type stays with TOTAL');
    assert.deepEqual(
        running.server.sql(`SELECT CAMPO, ID_ORDENACAO FROM CONSULTACAMPO ORDER BY ID_ORDENACAO`),
        [['QTD', '10'], ['REGIAO', '20'], ['TOTAL', '30']]);

    await control(editor, 'btnSalvar').click();
    await answerDialog(page, 'Registro salvo!');
    assert.deepEqual(running.server.sql(`SELECT QUERY FROM CADCONSULTA`), [[QUERY_SQL]]);
    await editor.locator('.cv-form-close').click();
    await editor.waitFor({state: 'detached'});
}

async function createIndicator(page) {
    await openOption(page, 'Indicadores');
    const indicators = widget(page, 'fmCadIndicador');
    await control(indicators, 'btnNovo').click();
    await control(indicators, 'edDescricao').locator('input').fill(INDICATOR);
    await pick(page, indicators, 'cbCategoria', CATEGORY);
    await pick(page, indicators, 'cbConsulta', QUERY);
    await control(indicators, 'btnSalvar').click();
    await answerDialog(page, 'Registro salvo!');
    await waitForGridColumn(page, indicators, 'gridIndicadoresDisponiveis', 1, [INDICATOR]);
    assert.deepEqual(
        running.server.sql(`SELECT CI.DESCRICAO, CC.DESCRICAO, CA.DESCRICAO FROM CADINDICADOR CI
                            JOIN CADCONSULTA CC ON CC.ID = CI.ID_CONSULTA
                            JOIN CADCATEGORIA CA ON CA.ID = CI.ID_CATEGORIA`),
        [[INDICATOR, QUERY, CATEGORY]]);
}

async function deleteIsRefused(page, tabCaption, frame, rowText, rowColumn, refusal) {
    await showTab(page, tabCaption);
    const scope = widget(page, frame);
    await gridRow(scope, 'gridTelasDisponiveis', rowText).locator('.tabulator-cell').nth(rowColumn).click();
    await control(scope, 'btnExcluir').click();
    await answerDialog(page, 'Excluir registro?', 'SIM');
    await answerDialog(page, refusal);
}

test(
    'an administrator builds a category, a query with typed and ordered fields and an indicator on it; ' +
        'what is in use cannot be deleted',
    async () => {
        const page = await running.desktop.context.newPage();
        const errors = collectErrors(page);
        await page.goto(running.server.url + ADMIN_URL);
        await widget(page, 'MainForm').waitFor();

        await createCategory(page);
        await createQuery(page);
        await editQuery(page);
        await createIndicator(page);

        await deleteIsRefused(
            page, 'Consultas', 'fmCadastrarConsultas', QUERY, 1,
            'Consulta vinculada a um indicador não pode ser excluída');
        await deleteIsRefused(page, 'Categoria', 'fmCadAgrupador', CATEGORY, 0, 'Erro ao excluir registro!');
        assert.deepEqual(
            running.server.sql(
                `SELECT (SELECT COUNT(*) FROM CADCATEGORIA), (SELECT COUNT(*) FROM CADCONSULTA),
                                       (SELECT COUNT(*) FROM CONSULTACAMPO)`),
            [['1', '1', '3']], 'category, query and its fields are all kept');
        assert.deepEqual(errors, []);
        await page.close();
    });
