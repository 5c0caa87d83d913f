'use strict';
// An administrator of a fresh installation defines an e-mail notification in the browser: a stored query
// with a parameter, its filter value, two recipients, then "Enviar"; both e-mails reach a real SMTP server
// (Debian's aiosmtpd over TLS, tests/support/peers.py) with their accents and € intact.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {after, before, test} = require('./support/timeouts');
const {collectErrors, eventually, launchBrowser, widget} = require('./support/browser');
const {control, gridRow, openOption, pick, waitForRows} = require('./support/catalog');
const {startCorvaneBI} = require('./support/corvanebi');
const {startSmtpPeer, useSmtpPeer} = require('./support/smtp');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-notif-'));
const running = {smtp: null, server: null, browser: null};
const BODY = '<table><LOOP_7><tr><td>{SAUDACAO}</td></tr><FLOOP_7></table>';

const received = () => running.smtp.received();

before(async () => {
    running.smtp = await startSmtpPeer(work);
    running.server = await startCorvaneBI({config: [`ArquivoCA=${running.smtp.caFile}`, 'SmtpTempoLimite=30']});
    useSmtpPeer(running.server, running.smtp.port);
    running.server.sql(`INSERT INTO CADCATEGORIA (ID, DESCRICAO) VALUES (1, 'Geral')`);
    running.server.sql(`INSERT INTO CADCONSULTA (ID, DESCRICAO, QUERY, ID_CATEGORIA)
        VALUES (7, 'Saudação', 'SELECT ''Olá '' || CAST(:REGIAO AS VARCHAR) || '' €'' AS SAUDACAO', 1)`);
    running.browser = await launchBrowser();
});

after(async () => {
    await running.browser?.close();
    await running.server?.stop();
    running.smtp?.stop();
    fs.rmSync(work, {recursive: true, force: true});
});

test('an e-mail rule with a filtered query and two recipients is sent with Enviar', async () => {
    const page = await running.browser.context.newPage();
    const errors = collectErrors(page);
    await page.goto(`${running.server.url}?usuario=ADMIN&senha=admin123`);
    await widget(page, 'MainForm').waitFor();
    await openOption(page, 'Notificações');
    const screen = widget(page, 'fmNotificacao');
    const tab = (caption) => screen.locator('.cv-tab', {hasText: new RegExp(`^${caption}$`)});

    await control(screen, 'btnNovo').click();
    await control(screen, 'edDescricao').locator('input').fill('Resumo diário');
    await control(screen, 'cbTipo').locator('select').selectOption('Email');
    await control(screen, 'ckAtivo').locator('input').check();
    await control(screen, 'ckUserDest').locator('input').check();
    await tab('Email').click();
    await control(screen, 'edAssunto').locator('input').fill('Resumo € “hoje”');
    // HTML source, kept as typed: a rich-text editor would move the loop markers out of the table.
    await control(screen, 'edCorpo').locator('.CodeMirror').click();
    await page.keyboard.type(BODY);
    await control(screen, 'btnSalvar').click();
    await waitForRows(running.server, `SELECT DESCRICAO, TIPO, USER_DEST, CORPO_MENSAGEM FROM NOTIFICACAO`,
                      [['Resumo diário', 'Email', '1', BODY]]);

    await control(screen, 'btnEditar').click();
    await tab('Consulta').click();
    await pick(page, screen, 'cbConsultas', 'Saudação');
    await control(screen, 'btnAddConsulta').click();
    await gridRow(screen, 'gridConsultas', 'Saudação').locator('.cv-grid-action[title="Adicionar filtros"]').click();
    const dialog = widget(page, 'fmCadFiltroNotificacao');
    await dialog.waitFor();
    await control(dialog, 'btnEditarFiltro').click();
    await control(dialog, 'edValor').locator('input').fill('Sul');
    await control(dialog, 'btnSalvarFiltro').click();
    await waitForRows(running.server, `SELECT MACRO_PARAM, VALOR FROM NOTI_QUERY_FILTRO`, [['REGIAO', 'Sul']]);
    await dialog.locator('.cv-form-close, [title="Fechar"]').first().click();

    await tab('Email').click();
    await screen.locator('.cv-tab', {hasText: 'Destinatários'}).click();
    // Showing the tab reopens its list on the server: ticks made before that reload arrives go with the old rows,
    // so the users still listed are ticked and added again until both are recipients.
    await eventually(async () => {
        for (const name of ['Administrador do Sistema', 'Maria Aparecida Souza']) {
            const row = gridRow(screen, 'gridUsuarios', name);
            if (await row.count()) await row.locator('input[type=checkbox]').check();
        }
        await control(screen, 'btnAddEmail').click();
        return running.server.sql('SELECT SEQ_PLA_USUARIO FROM NOTIFICACAO_USER ORDER BY 1');
    }, (rows) => rows.length === 2, 30000);
    await waitForRows(running.server, `SELECT SEQ_PLA_USUARIO FROM NOTIFICACAO_USER ORDER BY 1`, [['1'], ['2']]);
    await control(screen, 'btnSalvar').click();

    await gridRow(screen, 'gridNotificacoes', 'Resumo diário').locator('.cv-grid-action[title="Envia Notificação"]')
        .click();
    await waitForRows(running.server, `SELECT STATUS, MENSAGEM FROM NOTIFICACAO_LOG`,
                      [['SUCESSO', 'Email enviado com sucesso']]);
    const mails = received();
    assert.deepEqual(mails.map((m) => m.rcpt_tos[0]).sort(), ['admin@example.com', 'maria.souza@example.com']);
    for (const mail of mails) {
        const content = Buffer.from(mail.content, 'base64').toString('utf8');
        const body = Buffer.from(content.split('\r\n\r\n')[1].replace(/\s/g, ''), 'base64').toString('utf8');
        assert.equal(body, '<table><LOOP_7><tr><td>Olá Sul €</td></tr><FLOOP_7></table>');
    }
    assert.deepEqual(errors, []);
    await page.close();
});
