'use strict';
// The catalog screens used the way a new administrator types: lower-case accented filters, symbols in a
// grid cell, picks from every drop-down followed by the next field, a menu pick from the folded tree, and
// failing SQL whose messages must stay short and out of each other's way.
const assert = require('node:assert/strict');
const {test} = require('./support/timeouts');
const {collectErrors, widget} = require('./support/browser');
const {
    ADMIN_URL,
    answerDialog,
    control,
    gridRow,
    grantCatalog,
    openOption,
    treeRow,
    waitForGridColumn,
} = require('./support/catalog');
const {useCorvaneBI} = require('./support/corvanebi');

const CAPTION = 'Valor líquido (R$) % & \' # ! "';
// Longer than the 0.4 s after which the lists used to open again by themselves.
const SETTLE_MS = 1200;

const running = useCorvaneBI({
    views: ['VENDAS'],
    prepare: (server) => {
        grantCatalog(server);
        server.sql(`INSERT INTO CADCATEGORIA (ID, DESCRICAO)
                    VALUES (9001, 'Operações Logísticas'), (9002, 'Água'), (9003, 'Vendas')`);
        server.sql(`INSERT INTO CADCONSULTA (ID, DESCRICAO, QUERY, ID_CATEGORIA, FILTRO)
                    VALUES (9101, 'Consumo de água', 'SELECT REGIAO, VALOR FROM VENDAS', 9002, 0),
                           (9102, 'Fretes', 'SELECT 1 AS FRETE', 9001, 0)`);
        server.sql(`INSERT INTO CONSULTACAMPO (ID, ID_CONSULTA, CAMPO, DESC_CAMPO, ID_ORDENACAO)
                    VALUES (9201, 9101, 'REGIAO', 'REGIAO', 10), (9202, 9101, 'VALOR', 'VALOR', 20)`);
        server.sql(`INSERT INTO CADINDICADOR (ID, DESCRICAO, ID_CONSULTA, ID_CATEGORIA)
                    VALUES (9301, 'Fretes por região', 9102, 9001), (9302, 'Consumo', 9101, 9002)`);
    },
});

async function openAdmin() {
    const page = await running.desktop.context.newPage();
    const errors = collectErrors(page);
    await page.goto(running.server.url + ADMIN_URL);
    await widget(page, 'MainForm').waitFor();
    return {page, errors};
}

const settle = (page) => page.waitForTimeout(SETTLE_MS);

async function typeFilter(scope, grid, column, text) {
    const input = scope.locator(`#${grid}_id .cv-grid-filter-input`).nth(column);
    await input.fill('');
    await input.pressSequentially(text);
}

async function assertListClosed(page, name) {
    assert.equal(await page.locator('.ts-dropdown:visible').count(), 0, `${name}: the list opened again`);
}

// Narrows the list by typing the entry's start, picks it at once (as a quick hand does), waits past any late
// redraw, and checks that the list stayed shut.
async function pickAndSettle(page, scope, name, text) {
    await control(scope, name).locator('.ts-control').click();
    await control(scope, name).locator('.ts-control input').pressSequentially(text.slice(0, 3).toLowerCase());
    await page.locator('.ts-dropdown .option:visible', {hasText: text}).click();
    await settle(page);
    await assertListClosed(page, name);
    assert.equal(await control(scope, name).locator('.ts-control .item').textContent(), text);
}

// Where each list's filters are, and which column shows the description.
const LISTS = {
    Categoria: {frame: 'fmCadAgrupador', grid: 'gridTelasDisponiveis', shown: 0},
    Consultas: {frame: 'fmCadastrarConsultas', grid: 'gridTelasDisponiveis', shown: 1},
    Indicadores: {frame: 'fmCadIndicador', grid: 'gridIndicadoresDisponiveis', shown: 1},
};

test('filters ignore the case of accented letters on every catalog list', async () => {
    const {page, errors} = await openAdmin();
    // [list, filter box, typed, descriptions listed]
    const cases = [
        ['Categoria', 0, 'operaç', ['Operações Logísticas']],
        ['Categoria', 0, 'água', ['Água']],
        ['Consultas', 0, 'ÁGUA', ['Consumo de água']],
        ['Consultas', 1, 'operaç', ['Fretes']],
        ['Indicadores', 2, 'água', ['Consumo']],
    ];
    for (const [list, column, typed, expected] of cases) {
        const {frame, grid, shown} = LISTS[list];
        await openOption(page, list);
        const scope = widget(page, frame);
        await typeFilter(scope, grid, column, typed);
        await waitForGridColumn(page, scope, grid, shown, expected);
        await typeFilter(scope, grid, column, '');
    }
    assert.deepEqual(errors, []);
    await page.close();
});

test('a pick closes its drop-down for good and the next field takes the input', async () => {
    const {page, errors} = await openAdmin();

    await openOption(page, 'Consultas');
    const queries = widget(page, 'fmCadastrarConsultas');
    await control(queries, 'btnNovo').click();
    await control(queries, 'edtDescricao').locator('input').fill('Entregas');
    await pickAndSettle(page, queries, 'cbxCategoria', 'Operações Logísticas');
    await control(queries, 'chkFiltro').locator('input').check();
    await control(queries, 'btnSalvar').click();
    await answerDialog(page, 'Registro salvo!');
    assert.deepEqual(
        running.server.sql(`SELECT CA.DESCRICAO, CC.FILTRO FROM CADCONSULTA CC
                            JOIN CADCATEGORIA CA ON CA.ID = CC.ID_CATEGORIA WHERE CC.DESCRICAO = 'Entregas'`),
        [['Operações Logísticas', '1']]);

    await openOption(page, 'Indicadores');
    const indicators = widget(page, 'fmCadIndicador');
    await control(indicators, 'btnNovo').click();
    await control(indicators, 'edDescricao').locator('input').fill('Água por região');
    await pickAndSettle(page, indicators, 'cbCategoria', 'Água');
    await pickAndSettle(page, indicators, 'cbConsulta', 'Consumo de água');
    await control(indicators, 'btnSalvar').click();
    await answerDialog(page, 'Registro salvo!');
    assert.deepEqual(
        running.server.sql(`SELECT CA.DESCRICAO, CC.DESCRICAO FROM CADINDICADOR CI
                            JOIN CADCATEGORIA CA ON CA.ID = CI.ID_CATEGORIA
                            JOIN CADCONSULTA CC ON CC.ID = CI.ID_CONSULTA WHERE CI.DESCRICAO = 'Água por região'`),
        [['Água', 'Consumo de água']]);
    assert.deepEqual(errors, []);
    await page.close();
});

test(
    'after a pick from the folded tree its group stays shut until the pointer leaves it or comes back',
    async () => {
        const {page} = await openAdmin();
        const flyout = widget(page, 'NavTree')
                           .locator('.cv-tree-parent', {hasText: 'Cadastros'})
                           .locator(':scope > .cv-tree-list');
        const center = async (locator) => {
            const box = await locator.boundingBox();
            return {x: box.x + box.width / 2, y: box.y + box.height / 2};
        };
        await openOption(page, 'Categoria');
        // From the picked option straight to the screen's first button, which lies where the options were.
        const novo = await center(control(widget(page, 'fmCadAgrupador'), 'btnNovo'));
        await page.mouse.move(novo.x, novo.y, {steps: 8});
        assert.equal(await flyout.isVisible(), false, 'the options cover the screen');
        assert.equal(
            await page.evaluate(({x, y}) => document.elementFromPoint(x, y).closest('[id$="_id"]')?.id, novo),
            'btnNovo_id');
        await treeRow(page, 'Cadastros').hover();  // back onto the group: its options show again
        await flyout.waitFor();
        await page.close();
    });

test('every typed character reaches the grid cell being edited', async () => {
    const {page, errors} = await openAdmin();
    await openOption(page, 'Consultas');
    const queries = widget(page, 'fmCadastrarConsultas');
    await gridRow(queries, 'gridTelasDisponiveis', 'Consumo de água')
        .locator('.tabulator-cell')
        .nth(1)
        .click();
    await control(queries, 'UniButton2').click();
    const editor = widget(page, 'fmCriaConsultas');
    await editor.locator('#pgcConsulta_id .cv-tab', {hasText: 'Lista Campos'}).click();
    const caption = (field) => gridRow(editor, 'UniDBGrid1', field).locator('.tabulator-cell').nth(1);
    await caption('VALOR').click();
    await caption('VALOR').locator('input').waitFor();
    await page.keyboard.press('Control+A');
    await page.keyboard.type(CAPTION);
    await page.keyboard.press('Enter');
    await waitForGridColumn(page, editor, 'UniDBGrid1', 1, ['REGIAO', CAPTION]);
    assert.deepEqual(
        running.server.sql(`SELECT CAMPO, DESC_CAMPO FROM CONSULTACAMPO WHERE ID_CONSULTA = 9101 ORDER BY 1`),
        [['REGIAO', 'REGIAO'], ['VALOR', CAPTION]]);
    assert.deepEqual(errors, []);
    await page.close();
});

test(
    'a failing statement shows its first line with the whole text folded, toasts never overlap', async () => {
        const {page, errors} = await openAdmin();
        await openOption(page, 'Consultas');
        const queries = widget(page, 'fmCadastrarConsultas');
        await gridRow(queries, 'gridTelasDisponiveis', 'Fretes').locator('.tabulator-cell').nth(1).click();
        await control(queries, 'UniButton2').click();
        const editor = widget(page, 'fmCriaConsultas');
        await editor.locator('#sqlConsulta_id .CodeMirror').click();
        await page.keyboard.press('Control+A');
        await page.keyboard.type('SELECT NADA FROM VENDAS');
        const tab = (caption) => editor.locator('#pgcConsulta_id .cv-tab', {hasText: caption}).click();
        await control(editor, 'btnExecutar').click();
        await tab('Lista Campos');
        await control(editor, 'btnCarregaCampo').click();
        await tab('Consulta');
        await control(editor, 'btnExecutar').click();  // the same failure again restarts its toast

        const toasts = page.locator('.cv-toast-error:not(.cv-leaving)');
        await page.waitForFunction(
            () => document.querySelectorAll('.cv-toast-error:not(.cv-leaving)').length === 2);
        const texts = await toasts.locator('.cv-toast-text').allTextContents();
        assert.deepEqual(texts.toSorted(), [
            'Erro ao carregar campos, verifique a consulta: ERROR: column "nada" does not exist',
            'Erro ao executar comando! ERROR: column "nada" does not exist',
        ]);
        const details = toasts.first().locator('details');
        await details.locator('summary').click();
        assert.match(await details.locator('pre').textContent(), /LINE 1: SELECT NADA FROM VENDAS\n\s+\^/);
        assert.equal(await toasts.count(), 2, 'opening the details keeps the toast');

        const boxes = await toasts.evaluateAll((els) => els.map((el) => el.getBoundingClientRect().toJSON()));
        assert.ok(boxes[0].bottom <= boxes[1].top || boxes[1].bottom <= boxes[0].top, 'the toasts overlap');
        const clear = await queries.locator('.cv-grid-clear-filters').boundingBox();
        for (const box of boxes) {
            const apart = box.right <= clear.x || box.left >= clear.x + clear.width ||
                box.bottom <= clear.y || box.top >= clear.y + clear.height;
            assert.ok(apart, 'a toast covers the grid\'s clear-filter button');
        }
        assert.deepEqual(errors, []);
        await page.close();
    });
