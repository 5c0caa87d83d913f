'use strict';
// The desktop start page on the demo data: MARIA lands on "Painel de vendas" from an address with its id, opens
// her favourites from their slots, removes one through the slot menu and adds it back through the chooser;
// the search box finds options in any case, with or without accents, and reads the grants again when it opens. On
// a phone the start page has its top and bottom bars, and the address's dashboard takes the menu's place until the
// back arrow.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {test} = require('./support/timeouts');
const {collectErrors, widget} = require('./support/browser');
const {useCorvaneBI} = require('./support/corvanebi');

const SHOTS = '/tmp/shots-b17s';
const running = useCorvaneBI({phone: true, demoDashboards: true});

async function shot(page, name) {
    fs.mkdirSync(SHOTS, {recursive: true});
    await page.screenshot({path: `${SHOTS}/${name}.png`});
}

// Logs in on the login page of the address, as a user types it.
async function logIn(user, password, query = '') {
    const page = await running.desktop.context.newPage();
    const errors = collectErrors(page);
    await page.goto(running.server.url + query);
    await widget(page, 'UniLoginForm1').waitFor();
    await widget(page, 'editUsuario').locator('input').fill(user);
    await widget(page, 'editSenha').locator('input').fill(password);
    await widget(page, 'UniButton1').locator('button').click();
    await widget(page, 'fmInicio').waitFor({state: 'attached'});
    return {page, errors};
}

const slotCaptions = (page) =>
    page.locator('#UniPanelFavoritos_id .cv-favorito .cv-label-text').allTextContents();
const slot = (page, n) => widget(page, `fav${n}`);
const activeTab = (page) =>
    page.locator('#UniPageControl1_id .cv-tab.cv-active .cv-tab-caption').textContent();
const tabCaptions = (page) => page.locator('#UniPageControl1_id .cv-tab-caption').allTextContents();

async function waitForActiveTab(page, caption) {
    await page.waitForFunction(
        (text) =>
            document.querySelector('#UniPageControl1_id .cv-tab.cv-active .cv-tab-caption')?.textContent === text,
        caption);
    await page.locator('.cv-mask').waitFor({state: 'detached'});
}

async function waitForSlot(page, n, caption) {
    await page.waitForFunction(
        ([name, text]) => document.querySelector(`#${name}_id .cv-label-text`)?.textContent === text,
        [`fav${n}`, caption]);
}

// The first card of "Painel de vendas" once its figure is drawn.
async function dashboardCard(page) {
    const card = widget(page, 'fmDashboard').locator('[id^="Card"][id$="_99300_id"]').first();
    await card.waitFor();
    await page.waitForFunction(
        () => /\d/.test(document.querySelector('#fmDashboard_id [id^="Card"][id$="_99300_id"]')?.innerText ?? ''));
    return card.innerText();
}

test('MARIA lands on the demo dashboard from its address', async () => {
    const {page, errors} = await logIn('maria', 'maria123', '?iddashboard=99650');
    await waitForActiveTab(page, 'Painel de vendas');
    assert.match(await dashboardCard(page), /Total R\$\s+[\d.]+,\d\d/);
    assert.deepEqual(await tabCaptions(page), ['Inicio', 'Painel de vendas']);
    await shot(page, 'url-dashboard');
    assert.deepEqual(errors, []);
    await page.close();
});

test('a favourite slot opens its dashboard, and the slot menu and the chooser remove and add favourites',
     async () => {
         const {page, errors} = await logIn('MARIA', 'maria123');
         const empty = Array(8).fill('Adicionar');
         assert.deepEqual(await slotCaptions(page), ['Painel de vendas', 'Produtos e vendedores', ...empty]);
         await page.locator('#fav1_id img').evaluate((img) => img.complete || new Promise((r) => (img.onload = r)));
         await shot(page, 'start-page-favourites');

         await slot(page, 1).click();
         await waitForActiveTab(page, 'Painel de vendas');
         await dashboardCard(page);
         await page.locator('#UniPageControl1_id .cv-tab', {hasText: 'Inicio'}).click();

         for (const n of [2, 1]) {
             await slot(page, n).click({button: 'right'});
             const menu = page.locator('.cv-menu-list:visible');
             await menu.waitFor();
             if (n === 2) await shot(page, 'slot-menu');
             await menu.locator('.cv-menu-item', {hasText: 'Remover'}).click();
             await waitForSlot(page, n, 'Adicionar');
         }
         assert.deepEqual(await slotCaptions(page), Array(10).fill('Adicionar'));
         await shot(page, 'start-page-empty');

         await slot(page, 4).click();
         const chooser = widget(page, 'fmAddFavoritos');
         await chooser.locator('.tabulator-row').first().waitFor();
         assert.deepEqual(await chooser.locator('.tabulator-row').allInnerTexts(),
                          ['Painel de vendas', 'Produtos e vendedores']);
         await shot(page, 'chooser');
         await chooser.locator('.tabulator-row', {hasText: 'Produtos e vendedores'}).click();
         await chooser.waitFor({state: 'detached'});
         await waitForSlot(page, 4, 'Produtos e vendedores');

         await slot(page, 4).click();
         await waitForActiveTab(page, 'Produtos e vendedores');
         assert.deepEqual(await tabCaptions(page), ['Inicio', 'Painel de vendas', 'Produtos e vendedores']);
         assert.deepEqual(errors, []);
         await page.close();

         // The next visit paints what was saved.
         const again = await logIn('MARIA', 'maria123');
         assert.deepEqual(await slotCaptions(again.page), ['Produtos e vendedores', ...Array(9).fill('Adicionar')]);
         await again.page.close();
     });

test('the search box finds options in any case, typed with or without accents', async () => {
    const {page, errors} = await logIn('ADMIN', 'admin123');
    const box = widget(page, 'UniDBLookupComboBox1');
    assert.equal(await box.locator('input').getAttribute('placeholder'), 'Procure alguma dashboard');
    // The list narrows on a throttle: what it offers once it shows what was expected, or after a while.
    const found = async (typed, expected) => {
        await box.locator('.ts-control').click();
        await box.locator('input').fill(typed);
        const options = page.locator('.ts-dropdown .option:visible');
        let shown = [];
        for (let tries = 0; tries < 50; ++tries) {
            shown = (await options.allTextContents()).map((text) => text.trim());
            if (JSON.stringify(shown) === JSON.stringify(expected)) break;
            await page.waitForTimeout(100);
        }
        assert.deepEqual(shown, expected, `typed ${typed}`);
    };
    const pick = async (typed, caption) => {
        await found(typed, [caption]);
        await page.locator('.ts-dropdown .option:visible', {hasText: caption}).click();
        await waitForActiveTab(page, caption);
        await page.locator('#UniPageControl1_id .cv-tab', {hasText: 'Inicio'}).click();
    };

    await found('painel', ['Painel de vendas']);
    await shot(page, 'search-box');
    await pick('PAINEL', 'Painel de vendas');
    await found('parametros', ['Parâmetros']);
    await found('SESSÃO', ['Controle de sessão']);
    await found('exportacao/IMPORTAÇÃO', ['Exportação/Importação']);
    await found('vendedores', ['Produtos e vendedores']);
    await pick('parametros', 'Parâmetros');
    await pick('painel de vendas', 'Painel de vendas');
    assert.deepEqual(await tabCaptions(page), ['Inicio', 'Painel de vendas', 'Parâmetros']);
    assert.equal(await activeTab(page), 'Inicio');
    assert.deepEqual(errors, []);
    await page.close();
});

test('on a phone the address\'s dashboard replaces the menu until the back arrow', async () => {
    const page = await running.phone.context.newPage();
    const errors = collectErrors(page);
    await page.goto(`${running.server.url}?usuario=MARIA&senha=maria123&iddashboard=99650`);
    await widget(page, 'fmDashboardMobile').waitFor();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
    assert.equal(await widget(page, 'NavTreeMobile').isVisible(), false);
    await shot(page, 'phone-url-dashboard');
    await widget(page, 'UniPanel3').click();
    await widget(page, 'NavTreeMobile').waitFor();
    await widget(page, 'fmDashboardMobile').waitFor({state: 'detached'});
    assert.deepEqual(errors, []);
    await page.close();
});

// JOAO (user key 3) holds both demo dashboards; what changes while his page is open shows the next time the box
// opens (one question to the server per opening, so the list read is the one the checks see).
test('the search box reads the grants when it opens: new ones are found, withdrawn ones are not and say so',
     async () => {
         const {page, errors} = await logIn('JOAO', 'joao123');
         running.server.sql(`INSERT INTO MENU_OPCOES (ID, ID_MENU, NOME_OPCAO, FORM, FORM_MOBILE, ID_DASHBOARD, ATIVO)
                             VALUES (99990, 1, 'Painel novo', 'fmDashboard', 'fmDashboardMobile', 99650, 'S')`);
         running.server.sql(`INSERT INTO MENU_ITENS (ID, ID_MENUOPCAO, SEQ_PLA_USUARIO) VALUES (99990, 99990, '3')`);
         running.server.sql(`DELETE FROM MENU_ITENS WHERE ID_MENUOPCAO = 99801 AND SEQ_PLA_USUARIO = '3'`);

         await widget(page, 'UniDBLookupComboBox1').locator('.ts-control').click();
         await page.waitForFunction(() => [...document.querySelectorAll('.ts-dropdown .option')].some(
                                        (option) => option.textContent.trim() === 'Painel novo'));
         const options = page.locator('.ts-dropdown .option');
         const shown = (await options.allTextContents()).map((text) => text.trim());
         assert.ok(shown.includes('Painel de vendas'), shown.join());
         assert.ok(!shown.includes('Produtos e vendedores'), shown.join());

         running.server.sql(`DELETE FROM MENU_ITENS WHERE ID_MENUOPCAO = 99800 AND SEQ_PLA_USUARIO = '3'`);
         await options.filter({hasText: 'Painel de vendas'}).click();
         const toast = page.locator('.cv-toast-error .cv-toast-text');
         await toast.waitFor();
         assert.equal(await toast.textContent(), 'O seu acesso a essa dashboard foi removido');
         assert.deepEqual(await tabCaptions(page), ['Inicio']);
         assert.deepEqual(errors, []);
         await page.close();
     });

test('the phone start page has its top bar and bottom bar around the menu', async () => {
    const page = await running.phone.context.newPage();
    const errors = collectErrors(page);
    await page.goto(`${running.server.url}?usuario=MARIA&senha=maria123`);
    await widget(page, 'NavTreeMobile').waitFor();
    const top = widget(page, 'UniPanel1');
    const bottom = widget(page, 'UniPanel2');
    const title = widget(page, 'lblTitulo');
    assert.equal((await title.textContent()).trim(), 'CorvaneBI');
    assert.equal(await title.evaluate((el) => getComputedStyle(el.querySelector('.cv-label-text') ?? el).color),
                 'rgb(255, 255, 255)');
    await widget(page, 'imgLogo').locator('img').evaluate(
        (img) => img.complete && img.naturalWidth > 0 || new Promise((resolve) => (img.onload = resolve)));
    assert.equal(await widget(page, 'UniPanel3').isVisible(), false, 'no back arrow on the menu');

    // The top bar across the top, the bottom bar across the bottom, the menu between them.
    const viewport = page.viewportSize();
    const topBox = await top.boundingBox();
    const bottomBox = await bottom.boundingBox();
    const treeBox = await widget(page, 'NavTreeMobile').boundingBox();
    assert.ok(topBox.y <= 1, `top bar at ${topBox.y}px`);  // below the main page's 1px border at most
    assert.ok(topBox.width >= viewport.width - 2, `top bar ${topBox.width}px wide`);
    assert.ok(topBox.height >= 44, `top bar ${topBox.height}px high`);
    assert.ok(viewport.height - (bottomBox.y + bottomBox.height) <= 1, `bottom bar ends at ${bottomBox.y + bottomBox.height}px`);
    assert.ok(bottomBox.width >= viewport.width - 2, `bottom bar ${bottomBox.width}px wide`);
    assert.ok(treeBox.y >= topBox.y + topBox.height - 1 && treeBox.y + treeBox.height <= bottomBox.y + 1);
    await shot(page, 'phone-start-page');

    // An open screen keeps both bars; the back arrow joins the top bar.
    await widget(page, 'NavTreeMobile').locator('.cv-tree-text', {hasText: 'Painel de vendas'}).click();
    await widget(page, 'fmDashboardMobile').waitFor();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
    await widget(page, 'UniPanel3').waitFor();
    assert.equal((await widget(page, 'UniPanel3').boundingBox()).y < topBox.height, true);
    assert.equal(await bottom.isVisible(), true);
    await shot(page, 'phone-start-page-screen');
    await widget(page, 'UniPanel3').click();
    await widget(page, 'NavTreeMobile').waitFor();
    assert.deepEqual(errors, []);
    await page.close();
});
