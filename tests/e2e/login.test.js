'use strict';
// Logging in against the real server (build/corvanebi) with the demo users: the login page on a desktop and
// on a phone, its keys, the URL login, the attempt limit, and a second login of the same user ending the
// first browser's session.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {test} = require('./support/timeouts');
const {collectErrors, widget} = require('./support/browser');
const {useCorvaneBI} = require('./support/corvanebi');

const INVALID = 'Usuário ou Senha Inválidos!';
const TOO_MANY = 'Aplicação Finalizada por Excesso de Tentativas de Login!';
const ENDED_BY_NEWER_LOGIN = 'Sua sessão foi encerrada: este usuário entrou em outro dispositivo.';

const running = useCorvaneBI({phone: true});

// A new tab (a session of its own) at the server with that query; `errors` collects the page's errors.
async function open(context, query = '', prepare = null) {
    const page = await context.newPage();
    const errors = collectErrors(page);
    await prepare?.(page);
    await page.goto(running.server.url + query);
    return {page, errors};
}

const field = (page, name) => widget(page, name).locator('input');

async function typeLogin(page, login, password) {
    await widget(page, 'UniLoginForm1').waitFor();
    await field(page, 'editUsuario').fill(login);
    await field(page, 'editSenha').fill(password);
}

async function dismissInvalidLogin(page) {
    const alert = page.locator('.cv-dialog-error');
    await alert.waitFor();
    assert.equal(await alert.locator('.cv-dialog-text').textContent(), INVALID);
    await alert.getByRole('button', {name: 'OK'}).click();
    await alert.waitFor({state: 'detached'});
}

const rootBackground = (page) =>
    page.evaluate(() => getComputedStyle(document.getElementById('cv-root')).backgroundImage);

test('desktop: the login page with its logo and background, its keys, then the main page', async () => {
    const {page, errors} = await open(running.desktop.context);
    const login = widget(page, 'UniLoginForm1');
    await login.waitFor();
    assert.ok(await login.evaluate((el) => el.classList.contains('panelLogin')));
    assert.deepEqual(await login.evaluate((el) => [el.style.width, el.style.height]), ['35%', '60%']);
    await page.waitForFunction(() => document.querySelector('#UniImage1_id img')?.naturalWidth > 0);
    assert.match(await rootBackground(page), /files\/Images\/bg01\.jpg/);
    assert.equal(await field(page, 'editSenha').getAttribute('type'), 'password');
    assert.equal(await field(page, 'editUsuario').getAttribute('placeholder'), 'Usuário');

    // The name field has the focus; Enter and Shift+Enter walk the fields, F10 logs in.
    await page.keyboard.type('admin');
    assert.equal(await field(page, 'editUsuario').inputValue(), 'ADMIN');
    await page.keyboard.press('Enter');
    await page.keyboard.type('admin123');
    await page.keyboard.press('Shift+Enter');
    assert.equal(
        await page.evaluate(() => document.activeElement.closest('.cv-widget').id), 'editUsuario_id');
    await page.keyboard.press('Enter');
    assert.equal(await field(page, 'editSenha').inputValue(), 'ADMIN123');
    await page.keyboard.press('F10');

    await widget(page, 'MainForm').waitFor();
    await login.waitFor({state: 'detached'});
    assert.equal(await rootBackground(page), 'none', 'the background goes with the login page');
    assert.deepEqual(errors, []);
    await page.close();
});

test('phone: the login page is 80% wide and logs in with the button', async () => {
    const {page, errors} = await open(running.phone.context);
    await typeLogin(page, 'ana', 'ana123');
    assert.equal(await widget(page, 'UniLoginForm1').evaluate((el) => el.style.width), '80%');
    await widget(page, 'UniButton1').locator('button').tap();
    await widget(page, 'MainForm').waitFor();
    assert.deepEqual(errors, []);
    await page.close();
});

// Both run on a desktop and on a phone.
const DEVICES = [['desktop', () => running.desktop.context], ['phone', () => running.phone.context]];

for (const [device, context] of DEVICES) {
    test(
        `${device}: URL login skips the login page and leaves no password in the address bar or the logs`,
        async () => {
            const watchLoginPage = (page) => page.addInitScript(() => {
                new MutationObserver(() => {
                    if (document.getElementById('UniLoginForm1_id')) window.sawLoginPage = true;
                }).observe(document, {childList: true, subtree: true});
            });
            const {page, errors} =
                await open(context(), '?usuario=maria&senha=maria123&iddashboard=5', watchLoginPage);
            await widget(page, 'MainForm').waitFor();
            assert.equal(await page.evaluate(() => window.sawLoginPage ?? false), false);
            assert.equal(new URL(page.url()).search, '?iddashboard=5');
            assert.equal(
                running.server.sql(
                    'SELECT COUNT(*) FROM SESSION_CONTROL WHERE NOME_USUARIO = \'maria\' AND ACTIVE = 1')[0]
                                                                                                         [0],
                '1');

            // The page starts over without the credentials: the login page, not a second URL login.
            await page.reload();
            await widget(page, 'UniLoginForm1').waitFor();

            const wrong = await open(context(), '?usuario=maria&senha=errada');
            await widget(wrong.page, 'UniLoginForm1').waitFor();
            assert.equal(new URL(wrong.page.url()).search, '');

            const logged = running.server.output() +
                fs.readFileSync(path.join(running.server.home, 'Log', 'corvanebi.log'), 'utf8');
            for (const secret of ['maria123', 'errada'])
                assert.ok(!logged.includes(secret), `${secret} in the log`);
            assert.deepEqual([...errors, ...wrong.errors], []);
            await page.close();
            await wrong.page.close();
        });

    test(`${device}: the fourth rejected login ends the session`, async () => {
        const {page} = await open(context());
        for (let attempt = 1; attempt <= 3; attempt += 1) {
            await typeLogin(page, 'ADMIN', `errada${attempt}`);
            await widget(page, 'UniButton1').locator('button').click();
            await dismissInvalidLogin(page);
        }
        await typeLogin(page, 'NINGUEM', 'admin123');
        await widget(page, 'UniButton1').locator('button').click();
        const ended = page.locator('.cv-ended .cv-dialog');
        await ended.waitFor();
        assert.equal(await ended.locator('.cv-dialog-text').textContent(), TOO_MANY);

        await ended.getByRole('button', {name: 'Reiniciar'}).click();
        await widget(page, 'UniLoginForm1').waitFor();
        await page.close();
    });
}

test('a login with a blank field says what is missing and puts the cursor there', async () => {
    const {page, errors} = await open(running.desktop.context);
    const submit = () => widget(page, 'UniButton1').locator('button').click();
    const alert = page.locator('.cv-dialog-error');
    for (const [login, password, message, focused] of [
        ['', '', 'Informe o usuário e a senha.', 'editUsuario'],
        ['ADMIN', ' ', 'Informe a senha.', 'editSenha'],
    ]) {
        await typeLogin(page, login, password);
        await submit();
        await alert.waitFor();
        assert.equal(await alert.locator('.cv-dialog-text').textContent(), message);
        await alert.getByRole('button', {name: 'OK'}).click();
        await alert.waitFor({state: 'detached'});
        await page.waitForFunction((name) => document.activeElement?.closest(`#${name}_id`), focused);
    }
    await typeLogin(page, 'admin', 'admin123');
    await submit();
    await widget(page, 'MainForm').waitFor();
    assert.deepEqual(errors, []);
    await page.close();
});

test('a second login of the same user ends the first browser session, which says why', async () => {
    const first = await open(running.desktop.context);
    await typeLogin(first.page, 'joao', 'joao123');
    await widget(first.page, 'UniButton1').locator('button').click();
    await widget(first.page, 'MainForm').waitFor();

    const second = await open(running.phone.context);
    await typeLogin(second.page, 'JOAO', 'JOAO123');
    await widget(second.page, 'UniButton1').locator('button').click();
    await widget(second.page, 'MainForm').waitFor();

    // The first browser notices its end, says why, and starts over at the login page.
    const ended = first.page.locator('.cv-ended .cv-dialog');
    await ended.waitFor();
    assert.equal(await ended.locator('.cv-dialog-text').textContent(), ENDED_BY_NEWER_LOGIN);
    await ended.getByRole('button', {name: 'Reiniciar'}).click();
    await widget(first.page, 'UniLoginForm1').waitFor();
    assert.deepEqual(
        running.server.sql('SELECT ACTIVE FROM SESSION_CONTROL WHERE SEQ_PLA_USUARIO = \'3\' ORDER BY ID'),
        [['0'], ['1']]);
    await first.page.close();
    await second.page.close();
});

// The page carries the login form drawn, so it takes input before the runtime and the session are there.
// `holdRuntime` keeps the runtime's script from arriving until the returned function is called.
async function holdRuntime(page) {
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await page.route(/\/files\/js\/corvane\.js/, async (route) => {
        await held;
        await route.continue();
    });
    return release;
}

// The drawing of the login page: elements, ids, sorted classes, attributes and inline styles.
const loginDrawing = (page) => page.evaluate(() => {
    const ignored = new Set(['class', 'style', 'autofocus', 'data-cv-early']);
    const shape = (el) => ({
        tag: el.tagName,
        classes: [...el.classList].sort(),
        attributes: [...el.attributes].filter((a) => !ignored.has(a.name)).map((a) => `${a.name}=${a.value}`).sort(),
        style: [...el.style].map((p) => `${p}: ${el.style.getPropertyValue(p)}`).sort(),
        children: [...el.children].map(shape),
    });
    return shape(document.getElementById('UniLoginForm1_id'));
});

for (const [device, context] of DEVICES) {
    test(`${device}: the login form in the page is drawn as the runtime draws it`, async () => {
        const early = await context().newPage();
        const release = await holdRuntime(early);
        await early.goto(running.server.url, {waitUntil: 'commit'});
        await early.waitForSelector('[data-cv-early]');
        const earlyDrawing = await loginDrawing(early);
        release();
        await early.close();

        const {page, errors} = await open(context());
        await page.waitForFunction(() => window.Corvane?.byName('UniLoginForm1'));
        assert.equal(await page.locator('[data-cv-early]').count(), 0, 'the early copy is gone');
        assert.deepEqual(await loginDrawing(page), earlyDrawing);
        assert.deepEqual(errors, []);
        await page.close();
    });
}

test('what is typed and pressed before the runtime comes logs in; a tab with a session id gets no early form',
     async () => {
         const page = await running.desktop.context.newPage();
         const errors = collectErrors(page);
         let release = await holdRuntime(page);
         await page.goto(running.server.url, {waitUntil: 'commit'});
         await page.waitForSelector('[data-cv-early]');
         await page.waitForFunction(() => document.activeElement?.closest('#editUsuario_id'));
         // Real users' keys: lower case and symbols; the fields keep the runtime's upper case, Enter walks them
         // and F10 presses "Login" (the password of this test user is typed in upper case on purpose).
         await page.keyboard.type('admin');
         assert.equal(await field(page, 'editUsuario').inputValue(), 'ADMIN');
         await page.keyboard.press('Enter');
         await page.keyboard.type('admin123');
         await page.keyboard.press('F10');
         release();
         await widget(page, 'MainForm').waitFor();

         // A tab that holds a session id may resume a logged-in session (a duplicated tab): no login form is
         // shown before the session says which screen it is. A reload ended the session, so it is the login page.
         release = await holdRuntime(page);
         await page.reload({waitUntil: 'commit'});
         await page.waitForFunction(() => document.readyState !== 'loading');
         assert.equal(await page.locator('[data-cv-early]').count(), 0);
         release();
         await widget(page, 'UniLoginForm1').waitFor();
         assert.deepEqual(errors, []);
         await page.close();
     });
