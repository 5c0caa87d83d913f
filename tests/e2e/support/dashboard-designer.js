'use strict';
// The administrator's steps in the dashboard screens, for journeys that build a dashboard in the browser:
// the dashboard list, the filter definitions and the designer canvas, each driven with the real mouse and
// keyboard.
const {widget} = require('./browser');
const {answerDialog, openOption, pick} = require('./catalog');

const control = (scope, name) => scope.locator(`#${name}_id:not(.cv-disabled)`);
const rowOf = (scope, grid, text) =>
    scope.locator(`#${grid}_id .tabulator-row[data-cv-key]`).filter({hasText: text});

// "Cadastros › Dashboards", which shares its caption with the menu "Dashboards" above it in the tree.
async function openDashboardList(page) {
    const list = widget(page, 'fmCadDashBoard');
    if (await list.count()) return list;
    const row = (caption) => widget(page, 'NavTree').locator('.cv-tree-row').filter({
        has: page.locator('.cv-tree-text', {hasText: new RegExp(`^${caption}$`)}),
    });
    await row('Cadastros').hover();
    await row('Dashboards').nth(1).click();
    await list.waitFor();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
    return list;
}

// A new dashboard saved with its description and category, then selected.
async function createDashboard(page, description, category) {
    const list = await openDashboardList(page);
    await control(list, 'btnNovo').click();
    await control(list, 'editDescricao').locator('input').fill(description);
    await pick(page, list, 'cbCategoria', category);
    await control(list, 'btnSalvar').click();
    await answerDialog(page, 'Registro salvo!');
    await selectDashboard(page, description);
    return list;
}

async function selectDashboard(page, description) {
    const list = widget(page, 'fmCadDashBoard');
    await rowOf(list, 'gridTelasDisponiveis', description).locator('.tabulator-cell').nth(1).click();
    await control(list, 'UniButton2').waitFor();
}

// The filter definitions of the selected dashboard, their rows read from the stored queries.
async function loadFilterDefinitions(page) {
    await control(widget(page, 'fmCadDashBoard'), 'btnDefinirFiltros').click();
    const window = widget(page, 'fmAddFiltros');
    await window.waitFor();
    await control(window, 'btnReload').click();
    await window.locator('.tabulator-row[data-cv-key]').first().waitFor();
    return window;
}

// The columns of the filter definitions grid, by caption, in order ("Macro" twice: the kind, then the name).
const FILTER_COLUMNS = ['Ações', 'Tipo', 'Macro', 'Descrição', 'Consulta', 'Codigo', 'Multi Seleção?', 'Tipo Filtro',
                        'Filtro Data', 'Valor Padrão', 'Visível', 'Tempo Real?', 'Tipo Componente'];

// The row of the filter named `macro` in the filter definitions grid.
function filterRow(page, window, macro) {
    return window.locator('#UniDBGrid1_id .tabulator-row[data-cv-key]').filter({
        has: page.locator('.tabulator-cell', {hasText: new RegExp(`^${macro}$`)}),
    });
}

// The column's cell in the row of that MACRO: a list value picked, or a text typed and confirmed.
async function setFilterCell(page, window, macro, column, value, {list = false} = {}) {
    const cell = filterRow(page, window, macro).locator('.tabulator-cell').nth(FILTER_COLUMNS.indexOf(column));
    const editor = list ?
        page.locator('.tabulator-edit-list .tabulator-edit-list-item', {hasText: new RegExp(`^${value}$`)}) :
        cell.locator('input, textarea');
    await editUntilKept(async () => {
        await cell.click();
        if (list) {
            await editor.first().click({timeout: 5000});
        } else {
            await editor.fill(value, {timeout: 5000});
            await editor.press('Enter', {timeout: 5000});
        }
    });
    await cell.filter({hasText: value}).waitFor();
}

// An edit that starts while the grid redraws its rows after the last write opens an editor on a row being
// replaced, and the editor goes with it: the edit starts again until it is kept.
async function editUntilKept(edit, attempts = 4) {
    for (let attempt = 1;; ++attempt) {
        try {
            return await edit();
        } catch (error) {
            if (attempt === attempts) throw error;
        }
    }
}

async function closeWindow(window) {
    await window.locator('.cv-form-close').first().click();
    await window.waitFor({state: 'detached'});
}

// The designer of the selected dashboard, open once its canvas is built.
async function openCanvas(page) {
    await control(widget(page, 'fmCadDashBoard'), 'UniButton2').click();
    const designer = widget(page, 'fmCriaDashboard');
    await designer.waitFor();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
    return designer;
}

async function showSourceLists(designer) {
    if (!(await widget(designer.page(), 'panelIndicador').isVisible()))
        await control(designer, 'btnIndicadores').click();
    await widget(designer.page(), 'panelIndicador').waitFor();
}

// Drags the row of that text from a source list (UniDBGrid1 indicators, UniDBGrid2 realtime filters) onto
// the canvas at (x, y) of the canvas, and waits for the component the drop draws.
async function dropOnCanvas(page, designer, grid, text, x, y) {
    await showSourceLists(designer);
    const before = await canvasComponents(page);
    const source = rowOf(designer, grid, text).locator('.tabulator-cell').first();
    await source.dragTo(widget(page, 'ContainerCentral'), {targetPosition: {x, y}});
    await page.waitForFunction(
        (count) => document.querySelectorAll('#ContainerCentral_id .x-panel-bi, #ContainerCentral_id .cv-grid')
                       .length > count,
        before.length);
    await page.locator('.cv-mask').waitFor({state: 'detached'});
}

// Name and bounds of every component on a canvas or viewer page, as the browser draws them.
async function canvasComponents(page, container = 'ContainerCentral') {
    return page.evaluate((name) => {
        const root = Corvane.byName(name);
        if (!root) return [];
        return [...Corvane.widgets.values()]
            .filter((w) => w.parent?.name === name)
            .filter((w) => /^(Chart|Card|Table|Progress)/.test(w.name))
            .map((w) => ({name: w.name, left: w.props.left, top: w.props.top, width: w.props.width,
                          height: w.props.height}));
    }, container);
}

// Drags with the mouse from a point of the element by (dx, dy), in steps as a hand would.
async function dragBy(page, locator, dx, dy, {atX = 0.5, atY = 0.5} = {}) {
    await locator.scrollIntoViewIfNeeded();
    const box = await locator.boundingBox();
    const x = box.x + box.width * atX;
    const y = box.y + box.height * atY;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + dx, y + dy, {steps: 10});
    await page.mouse.up();
}

async function saveCanvas(page, designer) {
    await control(designer, 'btnSalvar').click();
    await page.locator('.cv-toast-success', {hasText: 'Dashboard salva!'}).waitFor();
}

module.exports = {
    canvasComponents,
    closeWindow,
    control,
    createDashboard,
    dragBy,
    dropOnCanvas,
    filterRow,
    loadFilterDefinitions,
    openDashboardList,
    openCanvas,
    rowOf,
    saveCanvas,
    selectDashboard,
    setFilterCell,
    showSourceLists,
};

// "Configuracao › Controle de acessos": grants the option of that caption to the user.
async function grantOption(page, user, caption) {
    await openOption(page, 'Controle de acessos', 'Configuracao');
    const screen = widget(page, 'fmConfiguraAcessos');
    await control(screen, 'cbUsuarios').locator('.ts-control').click();
    await page.locator('.ts-dropdown .option:visible', {hasText: new RegExp(`^${user}$`)}).click();
    await control(screen, 'btnAdd').waitFor();
    await rowOf(screen, 'gridTelasDisponiveis', caption).locator('input[type=checkbox]').check();
    await control(screen, 'btnAdd').click();
    await rowOf(screen, 'UniDBGrid1', caption).waitFor();
}

module.exports.grantOption = grantOption;
