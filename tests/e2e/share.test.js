'use strict';
// Sharing "Painel de vendas" by e-mail from the desktop viewer: MARIA filters it, finds two recipients in the
// share panel, writes a subject and body with accents and sends; each recipient gets one message from a real
// SMTP server (aiosmtpd over TLS, tests/support/peers.py) with "Dashboard.pdf", whose page shows the title,
// the filter text and the page's picture (checked with poppler). No recipient gives the panel's toast; a
// refused recipient gives an error toast that names who got the message, and nobody gets it twice.
const assert = require('node:assert/strict');
const {execFileSync} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {after, before, test} = require('./support/timeouts');
const {eventually, launchBrowser, widget} = require('./support/browser');
const {startCorvaneBI} = require('./support/corvanebi');
const {openFilterPanel, openSalesDashboard, option} = require('./support/dashboard');
const {startSmtpPeer, useSmtpPeer} = require('./support/smtp');

// Screenshots of the screens, for looking at them (CORVANE_SHOTS picks the folder).
const SHOTS = process.env.CORVANE_SHOTS || path.join(os.tmpdir(), 'corvane-shots-share');
const REGION = 'combo1_99660';
const REFUSED = 'joao.pereira@example.com';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-share-'));
const running = {smtp: null, server: null, desktop: null};
const received = () => running.smtp.received();

// The part of a message whose headers hold `marker`, decoded.
function part(mail, marker) {
    const content = Buffer.from(mail.content, 'base64').toString('latin1');
    const at = content.indexOf(marker);
    if (at < 0) return null;
    const start = content.indexOf('\r\n\r\n', at) + 4;
    return Buffer.from(content.slice(start, content.indexOf('\r\n--', start)).replace(/\s/g, ''), 'base64');
}

// Page one of the PDF as poppler reads it: its size, its text, and how varied the picture's grey levels are.
function readPdf(bytes, name) {
    const file = path.join(work, `${name}.pdf`);
    fs.writeFileSync(file, bytes);
    const info = execFileSync('pdfinfo', [file], {encoding: 'utf8'});
    const text = execFileSync('pdftotext', ['-layout', file, '-'], {encoding: 'utf8'});
    execFileSync('pdftoppm', ['-gray', '-r', '24', '-f', '1', '-l', '1', '-singlefile', file, path.join(work, name)]);
    const pgm = fs.readFileSync(path.join(work, `${name}.pgm`));
    const [, width, height] = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.toString('latin1', 0, 40)).map(Number);
    const pixels = pgm.subarray(pgm.length - width * height);
    let sum = 0, squares = 0, n = 0;
    for (let y = Math.floor(height * 0.4); y < Math.floor(height * 0.9); ++y)
        for (let x = 0; x < width; ++x) {
            const v = pixels[y * width + x];
            sum += v, squares += v * v, ++n;
        }
    return {info, text, spread: Math.sqrt(squares / n - (sum / n) ** 2)};
}

const snapshotRows = () => running.server.sql('SELECT COUNT(*) FROM DASHCOMPARTILHA');
const tempFiles = () => {
    const folder = path.join(running.server.home, 'temp');
    return fs.existsSync(folder) ? fs.readdirSync(folder) : [];
};
const sendButtonText = (page) => widget(page, 'btnEmail').innerText();

async function addRecipient(page, typed, address) {
    const box = widget(page, 'comboEmail');
    await box.locator('.ts-control').click();
    await box.locator('input').fill(typed);
    await option(page, address.replace(/\./g, '\\.')).click();
    await page.keyboard.press('Escape');
    await eventually(() => recipients(page), (list) => list.includes(address));
}

async function recipients(page) {
    return (await widget(page, 'memoEmail').locator('textarea').inputValue()).split('\n').filter(Boolean);
}

async function shareAndWait(page) {
    await widget(page, 'btnEmail').click();
    await eventually(() => sendButtonText(page), (text) => text.trim() === 'Enviando...', 30000).catch(() => {});
    await eventually(() => sendButtonText(page), (text) => text.trim() === 'Enviar email', 120000);
}

before(async () => {
    running.smtp = await startSmtpPeer(work, ['--refuse', REFUSED]);
    running.server = await startCorvaneBI(
        {config: [`ArquivoCA=${running.smtp.caFile}`, 'SmtpTempoLimite=30'], demoDashboards: true});
    useSmtpPeer(running.server, running.smtp.port);
    running.desktop = await launchBrowser();
    fs.mkdirSync(SHOTS, {recursive: true});
});

after(async () => {
    await running.desktop?.close();
    await running.server?.stop();
    running.smtp?.stop();
    fs.rmSync(work, {recursive: true, force: true});
});

test('MARIA shares the filtered sales dashboard with two recipients as a PDF', async () => {
    const {page, errors} = await openSalesDashboard(running, 1366);
    await openFilterPanel(page);
    await widget(page, REGION).locator('.ts-control').click();
    await option(page, 'Sul').click();
    await page.keyboard.press('Escape');
    await widget(page, 'btnFiltro').click();
    await page.locator('.cv-mask').waitFor({state: 'detached'});
    await eventually(() => page.locator('#panelFiltrosAtivos_id').innerText(), (text) => /Sul/.test(text));

    await widget(page, 'imgCompartilha').click();
    await widget(page, 'PanelShare').waitFor();
    assert.equal(await widget(page, 'edtAssunto').locator('input').inputValue(), 'Painel de vendas');
    await page.screenshot({path: `${SHOTS}/share-empty-1366.png`});
    const uploadUrl = await page.evaluate(
        () => [...Corvane.widgets.values()].find((w) => w.name === 'uploadImagem').props.url);
    const stray = await fetch(new URL(`${uploadUrl}?name=x.jpg`, running.server.url), {method: 'POST', body: 'x'});
    assert.equal(stray.status, 404, 'no picture is taken while no share waits for one');

    // Three characters find nothing; "ana." finds the address.
    const box = widget(page, 'comboEmail');
    await box.locator('.ts-control').click();
    await box.locator('input').fill('ana');
    await page.waitForTimeout(300);  // let a wrong answer show, if there were one
    assert.equal(await page.locator('.ts-dropdown .option:visible').count(), 0);
    await page.keyboard.press('Escape');
    await addRecipient(page, 'ana.', 'ana.lima@example.com');
    await addRecipient(page, 'maria', 'maria.souza@example.com');
    assert.deepEqual(await recipients(page), ['ana.lima@example.com', 'maria.souza@example.com']);
    await widget(page, 'edtAssunto').locator('input').fill('Vendas da Região Sul € “hoje”');
    await widget(page, 'UniHTMLMemo1').locator('.cv-htmlmemo-editor').fill('Olá, segue o painel de ações.');
    await page.screenshot({path: `${SHOTS}/share-recipients-1366.png`});

    await shareAndWait(page);
    const mails = await eventually(() => received(), (list) => list.length >= 2, 60000);
    assert.deepEqual(mails.map((m) => m.rcpt_tos).sort(), [['ana.lima@example.com'], ['maria.souza@example.com']]);
    for (const [i, mail] of mails.entries()) {
        assert.match(part(mail, 'Content-Type: text/html').toString('utf8'), /Olá, segue o painel de ações\./);
        const pdf = part(mail, 'filename="Dashboard.pdf"');
        assert.ok(pdf, 'the message carries Dashboard.pdf');
        const {info, text, spread} = readPdf(pdf, `mail${i}`);
        assert.match(info, /Page size:\s+841\.89 x 595\.2\d* pts \(A4\)/);
        assert.match(info, /Pages:\s+1\n/);
        assert.match(text, /Painel de vendas/);
        assert.match(text, /Filtro\(s\) ativos: .*Sul/);
        assert.ok(spread > 10, `the picture is not blank (spread ${spread})`);
    }
    assert.deepEqual(await snapshotRows(), [['0']]);
    assert.deepEqual(tempFiles(), []);
    assert.deepEqual(errors, []);
    await page.close();
});

test('sharing with no recipient, then with a refused one, says so and sends nobody anything twice', async () => {
    const {page, errors} = await openSalesDashboard(running, 1920);
    await page.setViewportSize({width: 1920, height: 1080});
    await widget(page, 'imgCompartilha').click();
    await widget(page, 'PanelShare').waitFor();
    await page.screenshot({path: `${SHOTS}/share-empty-1920.png`});
    await widget(page, 'btnEmail').click();
    await page.locator('.cv-toast-info', {hasText: 'Selecione ao menos um destinatário para enviar o email'})
        .waitFor();

    const before = received().length;
    await addRecipient(page, 'ana.l', 'ana.lima@example.com');
    await addRecipient(page, 'joao', REFUSED);
    await addRecipient(page, 'admin', 'admin@example.com');
    await page.screenshot({path: `${SHOTS}/share-recipients-1920.png`});
    await shareAndWait(page);
    const toast = page.locator('.cv-toast-error', {hasText: 'Erro na rotina de email: Erro no envio do email:'});
    await toast.waitFor();
    assert.match(await toast.innerText(),
                 /Enviado para: ana\.lima@example\.com\. Não enviado para: joao\.pereira@example\.com; admin@example\.com\./);
    await page.screenshot({path: `${SHOTS}/share-error-1920.png`});
    await page.setViewportSize({width: 1366, height: 768});
    await page.screenshot({path: `${SHOTS}/share-error-1366.png`});
    const after = received().slice(before);
    assert.deepEqual(after.map((m) => m.rcpt_tos), [['ana.lima@example.com']]);
    assert.deepEqual(await snapshotRows(), [['0']]);
    assert.deepEqual(tempFiles(), []);

    await widget(page, 'UniSFButton1').click();
    await eventually(() => recipients(page), (list) => list.length === 0);
    assert.deepEqual(errors, []);
    await page.close();
});
