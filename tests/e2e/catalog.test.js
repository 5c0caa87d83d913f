'use strict';
// The catalog an administrator builds before any dashboard, against the real server (build/corvanebi): a
// category, a stored query over the demo sales with its fields discovered, typed and reordered by dragging,
// an indicator on that query, and the delete rules that keep the query and the category while in use.
const assert = require('node:assert/strict');
const {test} = require('./support/timeouts');
const {collectErrors, widget} = require('./support/browser');
const {
    ADMIN_URL,
    answerDialog,
    control,
    createQueryRow,
    gridColumn,
    gridRow,
    grantCatalog,
    openOption,
    openQueryEditor,
    saveQueryEditor,
    setFieldType,
    showTab,
    typeQuery,
    waitForGridColumn,
    waitForRows,
} = require('./support/catalog');
const {useCorvaneBI} = require('./support/corvanebi');
const {createIndicatorRow} = require('./support/designer');

const QUERY = 'Vendas por região';
const QUERY_SQL = 'SELECT REGIAO, SUM(VALOR) AS TOTAL, COUNT(*) AS QTD FROM VENDAS GROUP BY REGIAO';
const INDICATOR = 'Faturamento por região';
const CATEGORY = 'Vendas';

const running = useCorvaneBI({views: ['VENDAS'], prepare: grantCatalog});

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
    const queries = await createQueryRow(page, {description: QUERY, category: CATEGORY});
    await waitForGridColumn(page, queries, 'gridTelasDisponiveis', 1, [QUERY]);
    assert.deepEqual(
        running.server.sql(`SELECT CC.DESCRICAO, CA.DESCRICAO FROM CADCONSULTA CC
                            JOIN CADCATEGORIA CA ON CA.ID = CC.ID_CATEGORIA`),
        [[QUERY, CATEGORY]]);
}

// The query's SQL typed in the editor, run, its fields discovered, TOTAL typed as a number and QTD dragged
// onto the first row; the editor saves the SQL and closes.
async function editQuery(page) {
    const editor = await openQueryEditor(page, QUERY);
    await typeQuery(page, editor, QUERY_SQL, ['REGIAO', 'TOTAL', 'QTD']);
    await setFieldType(page, editor, 'TOTAL', 'numero');
    await waitForRows(
        running.server,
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

    await saveQueryEditor(page, editor);
    assert.deepEqual(running.server.sql(`SELECT QUERY FROM CADCONSULTA`), [[QUERY_SQL]]);
}

async function createIndicator(page) {
    await createIndicatorRow(page, {description: INDICATOR, category: CATEGORY, query: QUERY});
    const indicators = widget(page, 'fmCadIndicador');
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
