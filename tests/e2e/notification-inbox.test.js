'use strict';
// The phone's notification inbox: the administrator sends an e-mail rule twice with "Enviar" (a real SMTP
// server, aiosmtpd over TLS); MARIA, one of its two recipients, sees 2 on her phone's bell, opens the inbox,
// reads one card (it moves to "Lidas", the badge shows 1), while JOÃO, the other recipient, still has 2.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {after, before, test} = require('./support/timeouts');
const {collectErrors, eventually, launchBrowser, launchPhone, widget} = require('./support/browser');
const {gridRow, openOption, waitForRows} = require('./support/catalog');
const {startCorvaneBI} = require('./support/corvanebi');
const {startSmtpPeer, useSmtpPeer} = require('./support/smtp');

// Screenshots of the screens, for looking at them (CORVANE_SHOTS picks the folder).
const SHOTS = process.env.CORVANE_SHOTS || path.join(os.tmpdir(), 'corvane-shots-share');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-inbox-'));
const running = {smtp: null, server: null, desktop: null, phone: null};

before(async () => {
    running.smtp = await startSmtpPeer(work);
    running.server = await startCorvaneBI({config: [`ArquivoCA=${running.smtp.caFile}`]});
    useSmtpPeer(running.server, running.smtp.port);
    running.server.sql(`INSERT INTO NOTIFICACAO (ID, DESCRICAO, TIPO, USER_DEST, CORPO_MENSAGEM, ASSUNTO, NOME_EMAIL,
        ATIVO, DOMINGO, SEGUNDA, TERCA, QUARTA, QUINTA, SEXTA, SABADO)
        VALUES (1, 'Resumo de vendas', 'Email', 1, '<p>Resumo do dia</p>', 'Resumo', 'CorvaneBI', 0, 1, 1, 1, 1, 1, 1, 1)`);
    running.server.sql(`INSERT INTO NOTIFICACAO_USER (ID, ID_NOTIFICACAO, SEQ_PLA_USUARIO) VALUES (1, 1, '2'), (2, 1, '3')`);
    running.desktop = await launchBrowser();
    running.phone = await launchPhone();
    fs.mkdirSync(SHOTS, {recursive: true});
});

after(async () => {
    await running.desktop?.close();
    await running.phone?.close();
    await running.server?.stop();
    running.smtp?.stop();
    fs.rmSync(work, {recursive: true, force: true});
});

async function onPhone(user, password) {
    const page = await running.phone.context.newPage();
    const errors = collectErrors(page);
    await page.goto(`${running.server.url}?usuario=${user}&senha=${password}`);
    await widget(page, 'NavTreeMobile').waitFor();
    return {page, errors};
}

const badge = (page) => widget(page, 'uniSFNotify').locator('.badgetext');
const badgeText = async (page) => ((await badge(page).isVisible()) ? (await badge(page).innerText()).trim() : '');
// The cards of the tab shown.
const cards = (page) => widget(page, 'fmNotificacaoUser').locator('.x-cardNotficacao-bi:visible');
const tab = (page, caption) => widget(page, 'fmNotificacaoUser').locator('.cv-tab', {hasText: new RegExp(`^${caption}$`)});

test('a notification sent twice shows on the bell; reading one moves it to Lidas for that user only', async () => {
    const desktop = await running.desktop.context.newPage();
    await desktop.goto(`${running.server.url}?usuario=ADMIN&senha=admin123`);
    await widget(desktop, 'MainForm').waitFor();
    await openOption(desktop, 'Notificações');
    const screen = widget(desktop, 'fmNotificacao');
    const send = () => gridRow(screen, 'gridNotificacoes', 'Resumo de vendas')
        .locator('.cv-grid-action[title="Envia Notificação"]').click();
    await send();
    await waitForRows(running.server, `SELECT STATUS FROM NOTIFICACAO_LOG`, [['SUCESSO']]);
    await send();
    await waitForRows(running.server, `SELECT STATUS FROM NOTIFICACAO_LOG`, [['SUCESSO'], ['SUCESSO']]);
    await desktop.close();

    const maria = await onPhone('MARIA', 'maria123');
    await eventually(() => badgeText(maria.page), (text) => text === '2');
    await widget(maria.page, 'UniPanel4').click();
    await widget(maria.page, 'fmNotificacaoUser').waitFor();
    await eventually(() => cards(maria.page).count(), (n) => n === 2);
    await maria.page.screenshot({path: `${SHOTS}/inbox-pendente-390.png`});

    await cards(maria.page).first().click();
    await eventually(() => badgeText(maria.page), (text) => text === '1');
    await eventually(() => cards(maria.page).count(), (n) => n === 1);
    await tab(maria.page, 'Lidas').click();
    await eventually(() => cards(maria.page).count(), (n) => n === 1);
    assert.match(await cards(maria.page).first().innerText(), /Resumo de vendas/);
    await maria.page.screenshot({path: `${SHOTS}/inbox-lidas-390.png`});
    // Back to the menu: the bell keeps the count.
    await widget(maria.page, 'UniPanel3').click();
    await widget(maria.page, 'NavTreeMobile').waitFor();
    await eventually(() => badgeText(maria.page), (text) => text === '1');

    const joao = await onPhone('JOAO', 'joao123');
    await eventually(() => badgeText(joao.page), (text) => text === '2');
    await widget(joao.page, 'UniPanel4').click();
    await eventually(() => cards(joao.page).count(), (n) => n === 2);
    assert.deepEqual(await running.server.sql('SELECT DISTINCT STATUS_RECEBIDA FROM NOTIFICACAO_LOG WHERE ID = ' +
        '(SELECT ID_LOG FROM NOTIFICACAO_LEITURA)'), [['1']]);
    assert.deepEqual([...maria.errors, ...joao.errors], []);
});
