'use strict';
// Debian's chromium through playwright-core, a desktop with a fresh profile per test file or a phone, and
// the helpers the browser tests share: collect a page's errors, open the widget lab, find widgets by name,
// wait for what the server writes.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {chromium} = require('playwright-core');

const CHROMIUM_ARGS = [
    '--headless',
    '--no-sandbox',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
];
const WAIT_MS = 10000;
const PHONE = {
    viewport: {width: 390, height: 844},
    userAgent:
        'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) ' +
        'Version/17.0 Mobile/15E148 Safari/604.1',
    isMobile: true,
    hasTouch: true,
};

async function launchBrowser() {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-e2e-profile-'));
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: '/usr/bin/chromium',
        headless: true,
        args: CHROMIUM_ARGS,
        viewport: {width: 1280, height: 900},
        acceptDownloads: true,
    });
    context.setDefaultTimeout(WAIT_MS);
    return {
        context,
        async close() {
            await context.close();
            fs.rmSync(profile, {recursive: true, force: true});
        },
    };
}

// A browser with an iPhone's screen, agent and touch.
async function launchPhone() {
    const browser = await chromium.launch(
        {executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu']});
    const context = await browser.newContext(PHONE);
    context.setDefaultTimeout(WAIT_MS);
    return {context, close: () => browser.close()};
}

// What the page reports as errors, collected from now on.
function collectErrors(page) {
    const errors = [];
    page.on('console', (message) => {
        // The page shell names no icon, so the browser's own try for /favicon.ico is not the page's error.
        if (message.type() === 'error' && !message.location().url?.endsWith('/favicon.ico'))
            errors.push(message.text());
    });
    page.on('pageerror', (error) => errors.push(error.message));
    return errors;
}

// A new tab on the lab: a session of its own. `errors` collects what the page reports as errors.
async function openLab(context, server, prepare = null) {
    const page = await context.newPage();
    await prepare?.(page);
    const errors = collectErrors(page);
    await page.goto(server.url);
    await page.waitForFunction(() => window.Corvane?.byName('lblResultado'));
    return {page, errors};
}

// The widget's element (its DOM id is its name + "_id").
function widget(page, name) { return page.locator(`#${name}_id`); }

// Waits until the label shows the text and returns it.
async function labelText(page, name, expected) {
    const selector = `#${name}_id .cv-label-text`;
    try {
        await page.waitForFunction(
            ([sel, text]) => document.querySelector(sel)?.textContent === text, [selector, expected]);
    } catch {
        const shown = await page.locator(selector).textContent().catch(() => '<no label>');
        assert.fail(`label ${name} shows ${JSON.stringify(shown)}, expected ${expected}`);
    }
    return page.locator(selector).textContent();
}

// Reads until the check holds (polling, never a fixed sleep) and returns what it read; fails with the last
// reading past the time.
async function eventually(read, check, timeoutMs = 8000) {
    const deadline = Date.now() + timeoutMs;
    let seen;
    while (Date.now() < deadline) {
        seen = await read();
        if (await check(seen)) return seen;
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.fail(`still ${JSON.stringify(seen)}`);
}

module.exports = {
    PHONE,
    eventually,
    launchBrowser,
    launchPhone,
    collectErrors,
    openLab,
    widget,
    labelText
};
