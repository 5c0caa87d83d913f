'use strict';
// The dashboard viewer when things go wrong, on the demo dashboards as MARIA: a branch chosen stays chosen
// while the region list it depends on changes; "Limpar filtros" returns the bar to its defaults; a saved
// default that makes the indicators' queries fail, a branch list that fails and a refresh that fails for a
// moment all leave a page the user can work with, and each indicator says when its query failed.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {test} = require('./support/timeouts');
const {widget} = require('./support/browser');
const {useCorvaneBI} = require('./support/corvanebi');
const {openOption} = require('./support/catalog');
const {activeFilters, eventually, logInAsMaria, openFilterPanel, option} = require('./support/dashboard');

const SHOTS = '/tmp/shots-s19-runtime';
const running = useCorvaneBI({demoDashboards: true});

async function logIn() {
    fs.mkdirSync(SHOTS, {recursive: true});
    return logInAsMaria(running);
}

async function openDashboard(page, caption) {
    await openOption(page, caption, 'Dashboards');
    const viewer = widget(page, 'fmDashboard');
    await viewer.waitFor();
    return viewer;
}

const failed = (viewer) => viewer.locator('.cv-failed');

async function pick(page, list, text) {
    await widget(page, list).locator('.ts-control').click();
    await option(page, text).click();
    await page.keyboard.press('Escape');
}

async function closeDashboard(page, caption) {
    await page.locator('.cv-tab', {hasText: caption}).locator('.cv-tab-close').click();
    await widget(page, 'fmDashboard').waitFor({state: 'detached'});
}

async function closeDialog(page, startsWith) {
    const dialog = page.locator('.cv-dialog').filter({
        has: page.locator('.cv-dialog-text', {hasText: startsWith}),
    });
    await dialog.waitFor();
    const text = await dialog.locator('.cv-dialog-text').textContent();
    assert.ok(text.startsWith(startsWith), text);
    await dialog.getByRole('button', {name: 'OK', exact: true}).click();
    return text;
}

test('a branch chosen stays chosen when a second region is ticked', async () => {
    running.server.sql('UPDATE DASHFILTROS SET MULTISELECAO = 0 WHERE ID = 99671');
    try {
        const {page, errors} = await logIn();
        const viewer = await openDashboard(page, 'Produtos e vendedores');
        await viewer.locator('canvas').first().waitFor();
        const branchOf = (region) =>
            running.server.sql(`SELECT MIN(FILIAL) FROM VENDAS WHERE REGIAO = '${region}'`)[0][0];
        const sulBranch = branchOf('Sul');
        await openFilterPanel(page);
        await pick(page, 'combo1_99670', 'Sul');
        await pick(page, 'combo2_99671', sulBranch);
        await pick(page, 'combo1_99670', 'Norte');
        // Once the branch list lists the north's branches too, the cascade has run.
        await widget(page, 'combo2_99671').locator('.ts-control').click();
        await option(page, branchOf('Norte')).waitFor();
        await page.keyboard.press('Escape');
        const chosen = widget(page, 'combo2_99671').locator('.ts-control .item');
        assert.equal((await chosen.innerText()).trim(), sulBranch);
        await page.screenshot({path: `${SHOTS}/cascade-keeps-branch.png`});
        assert.deepEqual(errors, []);
        await page.close();
    } finally {
        running.server.sql('UPDATE DASHFILTROS SET MULTISELECAO = 1 WHERE ID = 99671');
    }
});

test('"Limpar filtros" returns the lists and dates to their defaults', async () => {
    const {page, errors} = await logIn();
    const viewer = await openDashboard(page, 'Painel de vendas');
    const initial = await eventually(() => activeFilters(viewer), (seen) => seen.length > 0);
    await openFilterPanel(page);
    await pick(page, 'combo1_99660', 'Sul');
    await widget(page, 'dataPicker3_99662').locator('input').fill('01/03/2020');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Escape');
    await widget(page, 'btnFiltro').click();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
    await eventually(() => activeFilters(viewer), (seen) => seen[0] === 'Região: Sul');

    await widget(page, 'imgLimpaFiltro').click();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
    assert.deepEqual(await eventually(() => activeFilters(viewer), (seen) => seen[0] !== 'Região: Sul'), initial);
    await page.screenshot({path: `${SHOTS}/limpar-filtros.png`});
    assert.deepEqual(errors, []);
    await page.close();
});

// The region filter's fragment is made to fail with any region chosen, as a stored query that a value breaks.
test('a saved default that fails the queries leaves the dashboard usable', async () => {
    const [[maria]] = running.server.sql(`SELECT SEQ_PLA_USUARIO FROM USUARIOS WHERE APELIDO = 'MARIA'`);
    running.server.sql(`UPDATE DASHFILTROS SET CODIGO = 'AND REGIAO IN ({REGIAO}) AND 1 / 0 = 1' WHERE ID = 99660`);
    running.server.sql(`INSERT INTO FILTRO_USUARIO (ID, SEQ_PLA_USUARIO, ID_DASHBOARD, DESCRICAO, PADRAO)
                        VALUES (99990, '${maria}', 99650, 'Só o norte', 1)`);
    running.server.sql(`INSERT INTO FILTRO_USUARIO_ITENS (ID, ID_FILTRO_USER, ID_DASHFILTROS, VALOR_FILTRO)
                        VALUES (99991, 99990, 99660, '''Norte''')`);
    try {
        const {page} = await logIn();
        const viewer = await openDashboard(page, 'Painel de vendas');
        const text = await closeDialog(page, 'Erro ao filtrar dashboard: ');
        assert.match(text, /Erro na rotina de filtros: /);
        await eventually(() => failed(viewer).count(), (n) => n >= 4, 20000);
        assert.match(await failed(viewer).first().getAttribute('data-failure'), /^Erro ao abrir query do indicador: /);
        assert.equal((await widget(page, 'cbFiltroSalvo').locator('.ts-control .item').innerText()).trim(),
                     'Só o norte');
        await eventually(() => activeFilters(viewer), (seen) => seen.includes('Região: Norte'));
        await page.screenshot({path: `${SHOTS}/bad-saved-default.png`});

        // The user drops it and clears the bar: every indicator shows its figures again.
        await widget(page, 'cbFiltroSalvo').locator('[title="Remover filtro"]').click();
        await eventually(() => widget(page, 'cbFiltroSalvo').locator('.ts-control .item').count(), (n) => n === 0);
        await widget(page, 'imgLimpaFiltro').click();
        await page.locator('.cv-mask').waitFor({state: 'detached'});
        await eventually(() => failed(viewer).count(), (n) => n === 0);
        await viewer.locator('.tabulator-row').first().waitFor();
        await page.close();
    } finally {
        running.server.sql(`UPDATE DASHFILTROS SET CODIGO = 'AND REGIAO IN ({REGIAO})' WHERE ID = 99660`);
    }
});

test('a branch list that fails still leaves the indicators on the page', async () => {
    running.server.sql('CREATE TABLE LISTA_GUARDADA AS SELECT ID, QUERY FROM CADCONSULTA WHERE ID = 99010');
    running.server.sql(`UPDATE CADCONSULTA SET QUERY = 'SELECT ID, DESCRICAO FROM TABELA_QUE_NAO_EXISTE'
                        WHERE ID = 99010`);
    try {
        const {page} = await logIn();
        const viewer = await openDashboard(page, 'Painel de vendas');
        const text = await closeDialog(page, 'Erro ao criar filtros: ');
        assert.match(text, /tabela_que_nao_existe/);
        await viewer.locator('canvas').first().waitFor();
        await viewer.locator('.tabulator-row').first().waitFor();
        assert.equal(await failed(viewer).count(), 0);
        await page.screenshot({path: `${SHOTS}/failing-branch-list.png`});
        await page.close();
    } finally {
        running.server.sql(`UPDATE CADCONSULTA C SET QUERY = G.QUERY FROM LISTA_GUARDADA G WHERE G.ID = C.ID;
                            DROP TABLE LISTA_GUARDADA`);
    }
});

test('a refresh that fails for a moment recovers on the next one', async () => {
    const {page} = await logIn();
    const viewer = await openDashboard(page, 'Painel de vendas');
    await viewer.locator('.tabulator-row').first().waitFor();
    running.server.sql('ALTER VIEW VENDAS RENAME TO VENDAS_FORA');
    try {
        await widget(page, 'imgRefresh').click();
        const toast = page.locator('.cv-toast-error', {hasText: 'Erro ao aplicar ao atualizar dados: '});
        await toast.first().waitFor();
        await eventually(() => failed(viewer).count(), (n) => n >= 4, 20000);
        await page.screenshot({path: `${SHOTS}/refresh-failed.png`});
        // Still failing: the indicators say so, no second toast.
        await widget(page, 'imgRefresh').click();
        await page.waitForTimeout(500);
        assert.ok((await toast.count()) <= 1);
    } finally {
        running.server.sql('ALTER VIEW VENDAS_FORA RENAME TO VENDAS');
    }
    await widget(page, 'imgRefresh').click();
    await eventually(() => failed(viewer).count(), (n) => n === 0);
    await viewer.locator('.tabulator-row').first().waitFor();
    await page.screenshot({path: `${SHOTS}/refresh-recovered.png`});
    await page.close();
});
