'use strict';
// Dashboards between two installations: the administrator exports both demo dashboards from one server and
// imports the files on a second one whose database was empty until the server migrated it; there the imported
// dashboards open in MARIA's viewer with the same components, figures and filters as the originals.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {after, before, test} = require('./support/timeouts');
const {collectErrors, widget} = require('./support/browser');
const {startCorvaneBI, useCorvaneBI} = require('./support/corvanebi');
const {openOption} = require('./support/catalog');

const DASHBOARDS = ['Painel de vendas', 'Produtos e vendedores'];
const source = useCorvaneBI({demoDashboards: true});
let target = null;

before(async () => {
    target = await startCorvaneBI({views: ['VENDAS']});
});
after(async () => {
    await target?.stop();
});

async function logIn(server, page) {
    const errors = collectErrors(page);
    await page.setViewportSize({width: 1366, height: 768});
    await page.goto(`${server.url}?usuario=ADMIN&senha=admin123`);
    await widget(page, 'MainForm').waitFor();
    return errors;
}

async function openTransferScreen(page) {
    await openOption(page, 'Exportação/Importação', 'Configuracao');
    const screen = widget(page, 'fmExportacao');
    await screen.locator('.tabulator-row[data-cv-key]').first().waitFor();
    return screen;
}

const rows = (screen) => screen.locator('#gridTelasDisponiveis_id .tabulator-row[data-cv-key]');

// Every text the viewer shows once its cards, charts and tables are drawn: titles, figures, filter captions.
async function viewerTexts(page, dashboard) {
    await openOption(page, dashboard, 'Dashboards');
    const viewer = widget(page, 'fmDashboard');
    await viewer.locator('canvas').first().waitFor();
    await viewer.locator('.tabulator-row').first().waitFor();
    await viewer.locator('#panelFiltrosAtivos_id .txtFiltroAtivo').first().waitFor();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
    return (await viewer.innerText()).split('\n').map((line) => line.trim()).filter(Boolean).sort();
}

test('the demo dashboards exported from one server open the same on another after the import', async () => {
    const exporter = await source.desktop.context.newPage();
    const exportErrors = await logIn(source.server, exporter);
    const screen = await openTransferScreen(exporter);
    for (const caption of DASHBOARDS)
        await rows(screen).filter({hasText: caption}).locator('input[type=checkbox]').check();
    await exporter.screenshot({path: '/tmp/transfer-screen.png'});
    const downloads = [];
    exporter.on('download', (download) => downloads.push(download));
    await widget(exporter, 'UniButton1').click();
    const deadline = Date.now() + 30000;
    while (downloads.length < 2 && Date.now() < deadline) await new Promise((done) => setTimeout(done, 100));
    const files = await Promise.all(downloads.map(async (d) => ({name: d.suggestedFilename(), path: await d.path()})));
    assert.deepEqual(files.map((f) => f.name).sort(), DASHBOARDS.map((name) => `${name}.txt`));
    assert.ok(fs.readFileSync(files[0].path, 'latin1').startsWith('{"ID":"'));

    const importer = await source.desktop.context.newPage();
    const importErrors = await logIn(target, importer);
    await openOption(importer, 'Exportação/Importação', 'Configuracao');
    const targetScreen = widget(importer, 'fmExportacao');
    for (const [index, file] of files.entries()) {
        await widget(importer, 'UniButton2').click();
        const dialog = importer.locator('.cv-upload-dialog');
        await dialog.locator('input[type=file]').setInputFiles(file.path);
        await dialog.waitFor({state: 'detached'});
        await rows(targetScreen).nth(index).waitFor();
    }
    assert.equal(await rows(targetScreen).count(), 2);
    // Imported dashboards are granted to nobody: MARIA, who sees the originals, gets them there too.
    target.sql(`INSERT INTO MENU_ITENS (ID, ID_MENUOPCAO, SEQ_PLA_USUARIO)
                SELECT nextval('sequencia_id'), ID, '2' FROM MENU_OPCOES WHERE ID_MENU = 1`);
    for (const dashboard of DASHBOARDS) {
        for (const [server, page] of [[target, importer], [source.server, exporter]]) {
            await page.goto(`${server.url}?usuario=MARIA&senha=maria123`);
            await widget(page, 'MainForm').waitFor();
        }
        const imported = await viewerTexts(importer, dashboard);
        assert.ok(imported.some((line) => line.includes('Itens')), `${dashboard}: ${imported}`);
        assert.deepEqual(imported, await viewerTexts(exporter, dashboard), dashboard);
    }
    await importer.screenshot({path: '/tmp/transfer-imported.png'});
    assert.deepEqual(exportErrors, []);
    assert.deepEqual(importErrors, []);
    await exporter.close();
    await importer.close();
});
