'use strict';
// The indicator components' lab (?tela=componentes on the e2e server): one server and one browser per test
// file, as useLab() gives for the widget lab.
const {before, after} = require('node:test');
const {startServer} = require('./server');
const {launchBrowser, collectErrors} = require('./browser');

function useComponentLab() {
    let server = null;
    let browser = null;
    before(async () => {
        server = await startServer();
        browser = await launchBrowser();
    });
    after(async () => {
        await browser?.close();
        await server?.stop();
    });
    return {
        // A new tab and session on the lab; `viewport` for phone-sized checks.
        open: async ({viewport} = {}) => {
            const page = await browser.context.newPage();
            if (viewport) await page.setViewportSize(viewport);
            const errors = collectErrors(page);
            await page.goto(`${server.url}?tela=componentes`);
            await page.waitForFunction(() => window.Corvane?.byName('lblEventos'));
            return {page, errors};
        },
    };
}

module.exports = {useComponentLab};
