'use strict';
// The indicator designer driven as an administrator drives it: an indicator row created on the indicator
// list, then its kind, fields dragged with the mouse into the grouper and series lists, the options of its
// kind, value ranges, the drill-down target, the preview and "Salvar". Journeys that need indicators build
// them with designIndicator.
const assert = require('node:assert/strict');
const path = require('node:path');
const {widget} = require('./browser');
const {answerDialog, control, gridRow, openOption, pick, waitForGridColumn} = require('./catalog');

const DESIGNER = 'fmCriaIndicador';
const TAB_OF_KIND = {Grafico: 'Gráfico', Card: 'Card', Tabela: 'Tabela', Progress: 'ProgressBar'};

const designerOf = (page) => widget(page, DESIGNER);
// The first cell of a grid row: a press there drags the row (the check box cell only ticks it).
const fieldCell = (scope, grid, field) =>
    gridRow(scope, grid, field).locator('.tabulator-cell:not(.tabulator-row-handle)').filter({hasText: field}).first();

// A new indicator row on the indicator list ("Cadastros › Indicadores"), with its category and stored query.
async function createIndicatorRow(page, {description, category, query}) {
    await openOption(page, 'Indicadores');
    const list = widget(page, 'fmCadIndicador');
    await control(list, 'btnNovo').click();
    await control(list, 'edDescricao').locator('input').fill(description);
    await pick(page, list, 'cbCategoria', category);
    await pick(page, list, 'cbConsulta', query);
    await control(list, 'btnSalvar').click();
    await answerDialog(page, 'Registro salvo!');
}

// Opens the designer from the indicator list on the row of that description.
async function openDesigner(page, description) {
    await openOption(page, 'Indicadores');
    const list = widget(page, 'fmCadIndicador');
    await gridRow(list, 'gridIndicadoresDisponiveis', description).locator('.tabulator-cell').nth(1).click();
    await control(list, 'UniButton2').click();
    const designer = designerOf(page);
    await designer.waitFor();
    await designer.locator('#gridCampos_id .tabulator-row[data-cv-key]').first().waitFor();
    return designer;
}

async function chooseKind(designer, kind) {
    await designer.locator('#comboIndicador_id select').selectOption(kind);
    await control(designer, 'gridSeries').waitFor();
}

async function showOptionsTab(designer, caption) {
    await designer.locator('#pgcOpcoes_id .cv-tab', {hasText: caption}).first().click();
}

// Ticks the fields on "Campos disponíveis" and drags them with the mouse onto `grid` ("gridSeries" or
// "gridAgrupador"); waits until the target lists them after what it had.
async function dragFields(page, designer, fields, grid) {
    const before = await gridTexts(designer, grid);
    if (fields.length > 1) await tickFields(designer, fields, true);
    await fieldCell(designer, 'gridCampos', fields[0]).dragTo(designer.locator(`#${grid}_id .cv-grid-table`));
    await waitForGridColumn(page, designer, grid, 0, [...before, ...fields]);
    await tickFields(designer, fields, false);  // for the next drag
}

// Ticks or unticks the fields' check boxes on "Campos disponíveis".
async function tickFields(designer, fields, ticked) {
    for (const field of fields) {
        const row = gridRow(designer, 'gridCampos', field);
        const selected = await row.evaluate((el) => el.classList.contains('tabulator-selected'));
        if (selected !== ticked) await row.locator('.tabulator-cell').first().click();
    }
}

async function gridTexts(scope, grid) {
    return scope.locator(`#${grid}_id .tabulator-row[data-cv-key]`)
        .evaluateAll((rows) => rows.map((row) => row.querySelector('.tabulator-cell:not(.tabulator-row-handle)')
                                                      ?.textContent));
}

async function pickColor(designer, palette, color) {
    await designer.locator(`#${palette}_id .cv-swatch[data-colour="#${color}"]`).click();
}

async function salvar(page, designer) {
    await control(designer, 'btnSalvar').click();
    await answerDialog(page, 'Registro salvo!');
}

async function clickSeries(designer, field) {
    await fieldCell(designer, 'gridSeries', field).click();
}

// One value range of the current series: {kind: 'FAIXA' | 'IGUAL', from, to, equal, bold, color}.
async function addRange(page, designer, range) {
    await showOptionsTab(designer, 'Tabela');
    await designer.locator('#pgcTabela_id .cv-tab', {hasText: 'Config. Series'}).click();
    await control(designer, 'UniBitBtn2').click();
    await designer.locator('#cbTipoFaixa_id select').selectOption(range.kind || 'FAIXA');
    if (range.bold) await control(designer, 'ckNegrito').locator('input').check();
    if (range.color) await pickColor(designer, 'paletteFaixa', range.color);
    if (range.from !== undefined) await control(designer, 'edVlrInicial').locator('input').fill(range.from);
    if (range.to !== undefined) await control(designer, 'edVlrFinal').locator('input').fill(range.to);
    if (range.equal !== undefined) await control(designer, 'edTextoIgual').locator('input').fill(range.equal);
    await control(designer, 'UniBitBtn4').click();
    await answerDialog(page, 'Registro salvo!');
}

// "Carrega IMG" of the card with the file at `file`: the image text shows where the server keeps it.
async function uploadCardImage(page, designer, file) {
    await control(designer, 'UniButton3').click();
    const dialog = page.locator('.cv-upload-dialog');
    await dialog.locator('input[type=file]').setInputFiles(file);
    await dialog.waitFor({state: 'detached'});
    const expected = `files/images/${path.basename(file)}`;
    await page.waitForFunction(
        (text) => document.querySelector('#edImagem_id input')?.value === text, expected);
}

// The kind's options, as designIndicator is asked for them.
async function setKindOptions(page, designer, wanted) {
    const series = wanted.series || [];
    await showOptionsTab(designer, TAB_OF_KIND[wanted.kind]);
    if (wanted.kind === 'Grafico') {
        // Each series takes its chart type and colour by "Salvar" while it is the current row.
        for (const [field, {type, color}] of Object.entries(wanted.chart || {})) {
            await clickSeries(designer, field);
            await designer.locator('#cbTipoGrafico_id select').selectOption(type);
            if (color) await pickColor(designer, 'paletteSerie', color);
            await salvar(page, designer);
        }
    }
    if (wanted.kind === 'Card') {
        for (const [field, caption] of Object.entries(wanted.card?.captions || {})) {
            await clickSeries(designer, field);
            await control(designer, 'edTituloTexto').locator('input').fill(caption);
            await salvar(page, designer);
        }
        if (wanted.card?.color) await pickColor(designer, 'paletteTopo', wanted.card.color);
        if (wanted.card?.image) await uploadCardImage(page, designer, wanted.card.image);
    }
    if (wanted.kind === 'Progress' && wanted.progress?.color) await pickColor(designer, 'paletteProgress', wanted.progress.color);
    if (wanted.kind === 'Tabela') {
        if (wanted.table?.paging) await control(designer, 'ckPaginacao').locator('input').check();
        if (wanted.table?.grandTotal) await control(designer, 'ckTotalGeral').locator('input').check();
        for (const [field, ranges] of Object.entries(wanted.ranges || {})) {
            await clickSeries(designer, field);
            for (const range of ranges) await addRange(page, designer, range);
        }
    }
    assert.ok(series.length > 0, 'an indicator shows at least one series');
}

async function setDrillTarget(page, designer, target) {
    await showOptionsTab(designer, 'Geral');
    await control(designer, 'ckDrillDown').locator('input').check();
    await pick(page, designer, 'cbDrillDown', target);
}

// Builds an indicator through the designer and saves it:
//   {description, category, query, create: true (a new row first), kind: 'Grafico' | 'Card' | 'Tabela' |
//    'Progress', groupers: [fields], series: [fields], drillTarget: 'description',
//    chart: {FIELD: {type, color}}, card: {captions: {FIELD: text}, color, image: a file to upload},
//    progress: {color},
//    table: {paging, grandTotal}, ranges: {FIELD: [{kind, from, to, equal, bold, color}]}}
// Colours are palette entries ("EA4335"). Leaves the designer open on the saved indicator; returns it.
async function designIndicator(page, wanted) {
    if (wanted.create !== false) await createIndicatorRow(page, wanted);
    const designer = await openDesigner(page, wanted.description);
    await chooseKind(designer, wanted.kind);
    // Groupers that only serve the drill-down are taken once the drill-down is on.
    if (wanted.drillTarget) await setDrillTarget(page, designer, wanted.drillTarget);
    if (wanted.groupers?.length) await dragFields(page, designer, wanted.groupers, 'gridAgrupador');
    await dragFields(page, designer, wanted.series, 'gridSeries');
    await salvar(page, designer);
    await setKindOptions(page, designer, wanted);
    await salvar(page, designer);
    return designer;
}

// "Visualizar Indicador", waiting until the preview shows the kind's component drawn: the chart's canvas,
// the table's rows, the card's and the ring's figures.
async function previewIndicator(designer, kind) {
    await control(designer, 'UniButton2').click();
    const preview = designer.locator('#pnlPreview_id');
    const drawn = {
        Grafico: preview.locator('#Chart_id canvas'),
        Card: preview.locator('[id^="Card"]').filter({hasText: /\d/}),
        Tabela: preview.locator('#table_id .tabulator-row[data-cv-key]'),
        Progress: preview.locator('#Progress_id').filter({hasText: /\d/}),
    }[kind];
    await drawn.first().waitFor();
    return preview;
}

async function closeDesigner(designer) {
    await designer.locator('.cv-form-close').click();
    await designer.waitFor({state: 'detached'});
}

module.exports = {
    addRange,
    chooseKind,
    closeDesigner,
    createIndicatorRow,
    designIndicator,
    dragFields,
    fieldCell,
    gridTexts,
    openDesigner,
    previewIndicator,
    showOptionsTab,
};
