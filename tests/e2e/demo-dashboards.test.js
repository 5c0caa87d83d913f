'use strict';
// The demo dashboards as scripts/run loads them into a fresh schema (--migrate-only, then the definitions):
// a demo user finds both under "Dashboards", and the administrator finds their stored queries and indicators
// in the screens of "Cadastros".
const assert = require('node:assert/strict');
const {test} = require('./support/timeouts');
const {collectErrors, widget} = require('./support/browser');
const {useCorvaneBI} = require('./support/corvanebi');
const {gridColumn, openOption} = require('./support/catalog');

const running = useCorvaneBI({demoDashboards: true});

async function logIn(user, password) {
    const page = await running.desktop.context.newPage();
    const errors = collectErrors(page);
    await page.goto(`${running.server.url}?usuario=${user}&senha=${password}`);
    await widget(page, 'MainForm').waitFor();
    return {page, errors};
}

const menuCaptions = (page) => widget(page, 'NavTree').locator('.cv-tree-text').allTextContents();

test('a demo user sees both dashboards under Dashboards and nothing of Cadastros', async () => {
    const {page, errors} = await logIn('MARIA', 'maria123');
    assert.deepEqual(
        await menuCaptions(page), ['Menu', 'Dashboards', 'Painel de vendas', 'Produtos e vendedores', 'Logout']);
    assert.deepEqual(errors, []);
    await page.close();
});

test('the administrator finds the demo queries and indicators in Cadastros', async () => {
    const {page, errors} = await logIn('ADMIN', 'admin123');
    const captions = await menuCaptions(page);
    for (const caption of ['Painel de vendas', 'Produtos e vendedores', 'Cadastros', 'Consultas', 'Indicadores'])
        assert.ok(captions.includes(caption), `${caption} in ${captions}`);

    await openOption(page, 'Consultas');
    const queries = widget(page, 'fmCadastrarConsultas');
    await queries.locator('.tabulator-row[data-cv-key]').first().waitFor();
    const queryNames = await gridColumn(queries, 'gridTelasDisponiveis', 1);
    for (const name of ['Demo - Resumo de vendas', 'Demo - Vendas por região', 'Demo - Lista de filiais'])
        assert.ok(queryNames.includes(name), `${name} in ${queryNames}`);

    await openOption(page, 'Indicadores');
    const indicators = widget(page, 'fmCadIndicador');
    await indicators.locator('.tabulator-row[data-cv-key]').first().waitFor();
    const indicatorNames = await gridColumn(indicators, 'gridIndicadoresDisponiveis', 1);
    for (const name of ['Vendas por região', 'Filiais da região', 'Vendedores da filial', 'Meta anual atingida'])
        assert.ok(indicatorNames.includes(name), `${name} in ${indicatorNames}`);
    assert.deepEqual(errors, []);
    await page.close();
});
