'use strict';
// A tour of every screen the application has, against the real server (build/corvanebi), with accented names
// and symbols in the data: each screen is saved as a PNG into build/screenshots/ (or $CORVANE_SCREENSHOTS)
// for people to look at, and checked for what makes a screen look broken: a page error, a control that sticks
// out of its screen, or controls of a button bar that touch.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {test} = require('./support/timeouts');
const {collectErrors, widget} = require('./support/browser');
const {ADMIN_URL, control, gridRow, grantCatalog, openOption, treeRow} = require('./support/catalog');
const {useCorvaneBI} = require('./support/corvanebi');
const {startServer} = require('./support/server');

const FOLDER = process.env.CORVANE_SCREENSHOTS || path.join(__dirname, '..', '..', 'build', 'screenshots');

const running = useCorvaneBI({
    phone: true,
    views: ['VENDAS'],
    prepare: (server) => {
        grantCatalog(server);
        // Dashboard options, so that the phone's start page lists something.
        server.sql(`INSERT INTO MENUS (ID, NOME_MENU) VALUES (1, 'Dashboards')`);
        server.sql(`INSERT INTO MENU_OPCOES (ID, ID_MENU, NOME_OPCAO, FORM, FORM_MOBILE, ID_DASHBOARD, ATIVO)
                    VALUES (900, 1, 'Vendas & metas (R$)', 'fmInicio', 'fmInicio', 5, 'S'),
                           (901, 1, 'Operações logísticas', 'fmInicio', 'fmInicio', 6, 'S')`);
        server.sql(
            `INSERT INTO MENU_ITENS (ID, ID_MENUOPCAO, SEQ_PLA_USUARIO) VALUES (900, 900, '1'), (901, 901, '1')`);
        server.sql(`INSERT INTO CADCATEGORIA (ID, DESCRICAO)
                    VALUES (9001, 'Operações Logísticas'), (9002, 'Água & Esgoto'), (9003, 'Vendas')`);
        server.sql(`INSERT INTO CADCONSULTA (ID, DESCRICAO, QUERY, ID_CATEGORIA, FILTRO)
                    VALUES (9101, 'Vendas por região', 'SELECT REGIAO, SUM(VALOR) AS TOTAL FROM VENDAS
GROUP BY REGIAO', 9003, 0), (9102, 'Fretes (R$) por mês', 'SELECT 1 AS FRETE', 9001, 1)`);
        server.sql(`INSERT INTO CONSULTACAMPO (ID, ID_CONSULTA, CAMPO, DESC_CAMPO, TIPO_CAMPO, ID_ORDENACAO)
                    VALUES (9201, 9101, 'REGIAO', 'Região', 'texto', 10),
                           (9202, 9101, 'TOTAL', 'Valor líquido (R$)', 'numero', 20)`);
        server.sql(`INSERT INTO CADINDICADOR (ID, DESCRICAO, ID_CONSULTA, ID_CATEGORIA, TP_INDICADOR)
                    VALUES (9301, 'Faturamento por região', 9101, 9003, 'Grafico'),
                           (9302, 'Fretes do mês', 9102, 9001, 'Card')`);
        fs.mkdirSync(FOLDER, {recursive: true});
    },
});

async function save(page, name) {
    await page.locator('.cv-mask').waitFor({state: 'detached'});
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({path: path.join(FOLDER, `${name}.png`)});
}

// Controls (not grids' inner parts) whose box leaves the screen's box, by name.
async function outsideOf(scope) {
    return scope.evaluate((root) => {
        const outer = root.getBoundingClientRect();
        return [...root.querySelectorAll('[id$="_id"]')]
            .filter((el) => el.offsetParent !== null && !el.closest('.tabulator'))
            .filter((el) => {
                const box = el.getBoundingClientRect();
                return box.left < outer.left - 0.5 || box.right > outer.right + 0.5;
            })
            .map((el) => el.id);
    });
}

// Pairs of visible buttons of one bar whose boxes are closer than the gap the style sheet gives them.
async function touchingButtons(scope) {
    return scope.evaluate((root) => {
        const touching = [];
        for (const bar of root.querySelectorAll('.cv-panel, .cv-container')) {
            const buttons = [...bar.children].filter(
                (el) => el.classList.contains('cv-button') && el.offsetParent !== null);
            for (let i = 1; i < buttons.length; i++) {
                const a = buttons[i - 1].getBoundingClientRect();
                const b = buttons[i].getBoundingClientRect();
                const sameRow = a.bottom > b.top && b.bottom > a.top;
                const gap = sameRow ? b.left - a.right : b.top - a.bottom;
                if (gap < 4) touching.push(`${buttons[i - 1].id}|${buttons[i].id}`);
            }
        }
        return touching;
    });
}

// What looks broken on the screen, as texts; every screen is saved before the test fails on them.
async function flaws(page, name) {
    const scope = widget(page, name);
    return [
        ...(await outsideOf(scope)).map((id) => `${name}: ${id} leaves the screen`),
        ...(await touchingButtons(scope)).map((pair) => `${name}: ${pair} touch`),
    ];
}

test('desktop: every screen an administrator reaches', async () => {
    const page = await running.desktop.context.newPage();
    const errors = collectErrors(page);
    const found = [];

    await page.goto(running.server.url);
    await widget(page, 'UniLoginForm1').waitFor();
    await save(page, '01-login');

    await page.goto(running.server.url + ADMIN_URL);
    await widget(page, 'MainForm').waitFor();
    await widget(page, 'fmInicio').waitFor();
    await save(page, '02-inicio');
    await treeRow(page, 'Menu').click();
    await treeRow(page, 'Cadastros').click();
    await treeRow(page, 'Configuracao').click();
    await page.waitForFunction(
        () => document.getElementById('NavTree_id').getBoundingClientRect().width > 200);
    await page.waitForTimeout(300);  // the tree's width eases in
    await save(page, '03-shell-tree');
    await treeRow(page, 'Menu').click();

    await openOption(page, 'Controle de sessão', 'Configuracao');
    await save(page, '04-controle-sessao');
    found.push(...(await flaws(page, 'fmControleSessao')));

    await openOption(page, 'Categoria');
    await save(page, '05-categorias');
    found.push(...(await flaws(page, 'fmCadAgrupador')));

    await openOption(page, 'Consultas');
    const queries = widget(page, 'fmCadastrarConsultas');
    await gridRow(queries, 'gridTelasDisponiveis', 'Vendas por região')
        .locator('.tabulator-cell')
        .nth(1)
        .click();
    await save(page, '06-consultas');
    found.push(...(await flaws(page, 'fmCadastrarConsultas')));

    await control(queries, 'UniButton2').click();
    const editor = widget(page, 'fmCriaConsultas');
    await editor.waitFor();
    await save(page, '07-editor-consulta-sql');
    // A failing statement: its one-line toast with the database's whole text folded open.
    await editor.locator('#sqlConsulta_id .CodeMirror').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' HAVING NADA > 0');
    await control(editor, 'btnExecutar').click();
    const toast = page.locator('.cv-toast-error');
    await toast.locator('summary').click();
    await page.mouse.move(640, 450);
    await save(page, '08-editor-consulta-erro');
    await toast.click();
    await editor.locator('#pgcConsulta_id .cv-tab', {hasText: 'Lista Campos'}).click();
    await save(page, '09-editor-consulta-campos');
    found.push(...(await flaws(page, 'fmCriaConsultas')));
    await editor.locator('.cv-form-close').click();

    await openOption(page, 'Indicadores');
    await save(page, '10-indicadores');
    found.push(...(await flaws(page, 'fmCadIndicador')));

    assert.deepEqual(found, []);
    assert.deepEqual(errors, []);
    await page.close();
});

test('phone: the start page', async () => {
    const page = await running.phone.context.newPage();
    const errors = collectErrors(page);
    await page.goto(running.server.url + ADMIN_URL);
    await widget(page, 'NavTreeMobile').waitFor();
    await save(page, '11-celular-inicio');
    assert.deepEqual(errors, []);
    await page.close();
});

// No landed screen opens the device list yet: the widget lab's server shows it by itself.
test('desktop: the device list window', async () => {
    const lab = await startServer();
    try {
        lab.sql(`INSERT INTO USER_DEVICE (ID, SEQ_PLA_USUARIO, TOKEN, IMEI, PLATAFORMA, ATIVO)
                 VALUES (1, '1', 'fcm:APA91b-ção&"teste"', '358240051111110', 'android', 1),
                        (2, '1', 'apns:7d3f…', 'F2LXK1234', 'ios', 0)`);
        const page = await running.desktop.context.newPage();
        const errors = collectErrors(page);
        await page.goto(`${lab.url}?tela=aparelhos&usuario=1`);
        await widget(page, 'gridAparelhos').locator('.tabulator-row[data-cv-key]').nth(1).waitFor();
        await save(page, '12-aparelhos');
        assert.deepEqual(errors, []);
        await page.close();
    } finally {
        await lab.stop();
    }
});
