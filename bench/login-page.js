#!/usr/bin/env node
'use strict';
// The login page's weight and speed against build/corvanebi, through Debian's chromium: bytes on the wire,
// requests, and the time until the login form takes input, cold (a browser context with an empty cache) and
// warm (a second visit in the same context). The baseline, measured in the same run and in the same way, is
// the time to fetch one small static file. Medians of --runs samples.
//
// Usage: CORVANE_TEST_DSN="$(scripts/pg url corvanebi_test)" node bench/login-page.js [--runs N]
//        CORVANE_BUILD_DIR=/other/build ... measures another build the same way.
const {chromium} = require('playwright-core');
const {startServerProcess} = require('../tests/e2e/support/process');
const {median, runsArgument} = require('./support/measure');

const SMALL_FILE = 'files/css/menuMobile.css';
const LOGIN_FIELD = '#editUsuario_id input';
const TARGET_BYTES = 250 * 1024;
const TARGET_RATIO = 3;

// Bytes received (headers included, as the network saw them) and requests made by the page from now on.
async function watchNetwork(context, page) {
    const cdp = await context.newCDPSession(page);
    const traffic = {bytes: 0, requests: 0};
    cdp.on('Network.requestWillBeSent', () => { traffic.requests += 1; });
    cdp.on('Network.loadingFinished', (event) => { traffic.bytes += event.encodedDataLength; });
    await cdp.send('Network.enable');
    return traffic;
}

// Both sides are timed the same way: from asking the browser to navigate until the login name field is
// painted and takes input, or until the file's page has loaded. The end is read from the page's own clock
// (both clocks count from the epoch), so neither the page's busy main thread nor Playwright's polling (its
// waitForSelector backs off to 100 and 500 ms between checks) is counted.
const now = () => performance.timeOrigin + performance.now();

async function timed(context, url, arrived) {
    const page = await context.newPage();
    const traffic = await watchNetwork(context, page);
    const start = now();
    const end = await arrived(page);
    const ms = end - start;
    await page.waitForLoadState('networkidle');
    await page.close();
    return {ms, ...traffic};
}

// Runs in every page from its first moment: notes when the field is first painted in place, laid out and
// enabled (the frame after it appeared, which waits for the style sheets the page blocks on).
function watchField(selector) {
    const observer = new MutationObserver(() => check());
    function check() {
        const field = document.querySelector(selector);
        if (!field || field.disabled || field.getClientRects().length === 0) return false;
        observer.disconnect();
        requestAnimationFrame(() => { window.fieldPaintedAt = performance.timeOrigin + performance.now(); });
        return true;
    }
    if (!check()) observer.observe(document, {subtree: true, childList: true, attributes: true});
}

function visitLogin(context, url) {
    return timed(context, url, async (page) => {
        await page.goto(url, {waitUntil: 'commit'});
        return (await page.waitForFunction(() => window.fieldPaintedAt)).jsonValue();
    });
}

function visitFile(context, url) {
    return timed(context, url, async (page) => {
        await page.goto(url);
        return page.evaluate(() => performance.timeOrigin + performance.getEntriesByType('navigation')[0].loadEventEnd);
    });
}

// A fresh context per sample: the first visit is cold, the second warm.
async function sample(browser, visit, url) {
    const context = await browser.newContext();
    await context.addInitScript(watchField, LOGIN_FIELD);
    try {
        const cold = await visit(context, url);
        const warm = await visit(context, url);
        return {cold, warm};
    } finally {
        await context.close();
    }
}

function summary(samples, temperature) {
    const pick = (key) => median(samples.map((s) => s[temperature][key]));
    return {ms: pick('ms'), bytes: pick('bytes'), requests: pick('requests')};
}

function report(login, file) {
    const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
    for (const temperature of ['cold', 'warm']) {
        const page = summary(login, temperature);
        const small = summary(file, temperature);
        const ratio = page.ms / small.ms;
        console.log(
            `${temperature}: login form ${page.ms.toFixed(0)} ms, ${kb(page.bytes)} in ${page.requests} requests` +
            ` | small file ${small.ms.toFixed(0)} ms | ratio ${ratio.toFixed(1)}x`);
        if (temperature === 'cold') {
            console.log(`  target: <= ${kb(TARGET_BYTES)} (${page.bytes <= TARGET_BYTES ? 'met' : 'missed'}),` +
                        ` <= ${TARGET_RATIO}x the small file (${ratio <= TARGET_RATIO ? 'met' : 'missed'})`);
        }
    }
}

async function main() {
    const runs = runsArgument(7);
    const server = await startServerProcess(
        {binary: 'corvanebi', portPattern: /ouvindo na porta (\d+)/, views: ['USUARIOS']});
    const browser = await chromium.launch(
        {executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu']});
    try {
        // One visit of each first, so neither side pays for the server's or the browser's first start.
        await sample(browser, visitLogin, server.url);
        await sample(browser, visitFile, server.url + SMALL_FILE);
        const login = [];
        const file = [];
        for (let run = 0; run < runs; ++run) {
            login.push(await sample(browser, visitLogin, server.url));
            file.push(await sample(browser, visitFile, server.url + SMALL_FILE));
        }
        console.log(`login page of ${server.url}, median of ${runs} runs`);
        report(login, file);
    } finally {
        await browser.close();
        await server.stop();
    }
}

main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
});
