#!/usr/bin/env node
'use strict';
// Sharing the demo "Painel de vendas" by e-mail, from the click on "Enviar Email" to the message accepted
// by a real SMTP server (aiosmtpd over TLS, tests/support/peers.py), split into the browser's drawing
// (html2canvas + JPEG), the upload, and the server's PDF and send (from its log line); the PDF step is set
// against writing the same JPEG bytes into a file in the same run. Then ten shares at once: the server's
// memory per share, and an idle session's event round trip (opening its filter panel) while they run,
// against the same round trip with nothing running. Medians of --runs samples.
//
// Usage: CORVANE_TEST_DSN="$(scripts/pg url corvanebi_test)" node bench/share.js [--runs N]
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {chromium} = require('playwright-core');
const {startCorvaneBI} = require('../tests/e2e/support/corvanebi');
const {startSmtpPeer, useSmtpPeer} = require('../tests/e2e/support/smtp');
const {median, runsArgument} = require('./support/measure');

const CONCURRENT = 10;
const DEADLINE_MS = 120000;
const LOGIN = '?usuario=MARIA&senha=maria123&iddashboard=99650';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-share-bench-'));
const mailFolder = path.join(work, 'mail');

// Only the count: what the peer keeps holds the PDF, too big to read on every poll.
const mails = () => (fs.existsSync(mailFolder) ? fs.readdirSync(mailFolder).filter((n) => n.endsWith('.json')) : []);
const memoryKb = (pid, key) =>
    Number(new RegExp(`${key}:\\s+(\\d+)`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

async function until(condition, what = 'no message arrived') {
    const deadline = Date.now() + DEADLINE_MS;
    while (!condition()) {
        if (Date.now() > deadline) throw new Error(what);
        await new Promise((done) => setTimeout(done, 5));
    }
}

// Notes in the page when the upload starts (the drawing is done) and when it is answered.
function instrument() {
    window.shareTimes = {};
    const send = window.fetch;
    window.fetch = async (url, options) => {
        if (!String(url).includes('/upload/')) return send(url, options);
        window.shareTimes.uploadStart = performance.now();
        window.shareTimes.bytes = options.body.size;
        window.shareTimes.jpeg = options.body;
        const answer = await send(url, options);
        window.shareTimes.uploadEnd = performance.now();
        return answer;
    };
}

async function openViewer(browser, url) {
    const context = await browser.newContext({viewport: {width: 1366, height: 900}});
    const page = await context.newPage();
    await page.goto(url);
    await page.locator('#fmDashboard_id canvas').first().waitFor({timeout: 120000});
    await page.locator('.cv-mask').waitFor({state: 'detached', timeout: 120000});
    // The runtime's own html2canvas (it fetches the library on first use) is in place by now.
    await page.evaluate(instrument);
    await page.locator('#imgCompartilha_id').click();
    const box = page.locator('#comboEmail_id');
    await box.locator('.ts-control').click();
    await box.locator('input').fill('ana.l');
    await page.locator('.ts-dropdown .option:visible', {hasText: 'ana.lima@example.com'}).click();
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.querySelector('#memoEmail_id textarea').value.includes('ana.lima'));
    return {context, page};
}

const buttonReady = (page) => page.waitForFunction(
    () => document.querySelector('#btnEmail_id .cv-btn-text')?.textContent.trim() === 'Enviar email' &&
        !document.querySelector('#btnEmail_id button').disabled, null, {timeout: 300000, polling: 20});

async function oneShare(page, server) {
    const before = mails().length;
    const logLines = server.output().split('\n').length;
    const clickedAt = await page.evaluate(() => {
        window.shareTimes = {};
        document.querySelector('#btnEmail_id button').click();
        return performance.now();
    });
    await until(() => mails().length > before);
    const acceptedWall = Date.now();
    await buttonReady(page);
    const times = await page.evaluate(() => ({...window.shareTimes, jpeg: undefined, origin: performance.timeOrigin}));
    const jpeg = Buffer.from(await page.evaluate(async () => {
        const bytes = new Uint8Array(await window.shareTimes.jpeg.arrayBuffer());
        let text = '';
        for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(text);
    }), 'base64');
    await until(() => server.output().split('\n').slice(logLines - 1).some((text) => text.includes('compartilhamento:')));
    const line = server.output().split('\n').slice(logLines - 1).find((text) => text.includes('compartilhamento:'));
    const [, pdfMs, sendMs] = /PDF ([\d.]+) ms, envio ([\d.]+) ms/.exec(line || '') || [];
    const file = path.join(work, 'same.jpg');
    const writeStart = performance.now();
    fs.writeFileSync(file, jpeg);
    const writeMs = performance.now() - writeStart;
    return {
        total: acceptedWall - (times.origin + clickedAt),
        drawing: times.uploadStart - clickedAt,
        upload: times.uploadEnd - times.uploadStart,
        pdf: Number(pdfMs), send: Number(sendMs), write: writeMs, bytes: times.bytes,
    };
}

// The time from clicking the filter button of an idle viewer until its filter panel shows, ms.
async function roundTrip(page) {
    return page.evaluate(async () => {
        const panel = () => document.getElementById('panelFiltro_id');
        const shown = () => panel() && getComputedStyle(panel()).display !== 'none' && !panel().classList.contains('cv-hidden');
        const wasShown = shown();
        const start = performance.now();
        document.querySelector('#imgFiltro_id').click();
        while (shown() === wasShown) await new Promise((done) => requestAnimationFrame(done));
        return performance.now() - start;
    });
}

async function roundTrips(page, n) {
    const samples = [];
    for (let i = 0; i < n; ++i) samples.push(await roundTrip(page));
    return median(samples);
}

async function main() {
    const runs = runsArgument(5);
    const smtp = await startSmtpPeer(work);
    const server = await startCorvaneBI({config: [`ArquivoCA=${smtp.caFile}`], demoDashboards: true});
    useSmtpPeer(server, smtp.port);
    const browser = await chromium.launch(
        {executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu']});
    try {
        const {page} = await openViewer(browser, `${server.url}${LOGIN}`);
        const samples = [];
        for (let run = 0; run < runs; ++run) samples.push(await oneShare(page, server));
        const m = (key) => median(samples.map((s) => s[key]));
        console.log(`one share (${(m('bytes') / 1024).toFixed(0)} KB JPEG): click to accepted ${m('total').toFixed(0)} ms` +
                    ` = drawing ${m('drawing').toFixed(0)} + upload ${m('upload').toFixed(1)} + PDF ${m('pdf').toFixed(1)}` +
                    ` + send ${m('send').toFixed(1)} ms (+ the rest: storing, events)`);
        console.log(`PDF ${m('pdf').toFixed(1)} ms against writing the same JPEG bytes ${m('write').toFixed(2)} ms:` +
                    ` ratio ${(m('pdf') / m('write')).toFixed(1)}; PDF + send ${(m('pdf') + m('send')).toFixed(1)} ms,` +
                    ` ratio ${((m('pdf') + m('send')) / m('write')).toFixed(1)}`);

        const idle = await openViewer(browser, `${server.url}${LOGIN}`);
        const quiet = await roundTrips(idle.page, runs * 2);
        const sharers = [];
        for (let i = 0; i < CONCURRENT; ++i) sharers.push(await openViewer(browser, `${server.url}${LOGIN}`));
        const rssBefore = memoryKb(server.pid, 'VmRSS');
        const before = mails().length;
        await Promise.all(sharers.map(({page: p}) => p.evaluate(() => document.querySelector('#btnEmail_id button').click())));
        // Round trips only while the server holds shares: from the first upload to the last message.
        await until(() => server.output().includes('compartilhamento:') && mails().length > before);
        const busySamples = [];
        let peakKb = memoryKb(server.pid, 'VmRSS');
        const deadline = Date.now() + DEADLINE_MS;
        while (mails().length < before + CONCURRENT) {
            if (Date.now() > deadline) throw new Error('the shares did not all arrive');
            busySamples.push(await roundTrip(idle.page));
            peakKb = Math.max(peakKb, memoryKb(server.pid, 'VmRSS'));
        }
        await Promise.all(sharers.map(({page: p}) => buttonReady(p)));
        console.log(`idle session's round trip: ${quiet.toFixed(1)} ms alone, ${median(busySamples).toFixed(1)} ms ` +
                    `(median of ${busySamples.length}) while ${CONCURRENT} shares run`);
        console.log(`server memory: ${((peakKb - rssBefore) / 1024).toFixed(1)} MB above the ${(rssBefore / 1024).toFixed(0)} MB ` +
                    `before ${CONCURRENT} shares at once, ${((peakKb - rssBefore) / 1024 / CONCURRENT).toFixed(1)} MB per share`);
    } finally {
        await browser.close();
        await server.stop();
        smtp.stop();
        fs.rmSync(work, {recursive: true, force: true});
    }
}

main().catch((error) => {
    console.error(error);
    process.exit(1);
});
