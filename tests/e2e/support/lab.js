'use strict';
// One e2e server and one browser for the tests of a file: useLab() registers the hooks that start and stop
// them and returns the means to open a page on the widget lab.
const {before, after} = require('node:test');
const {startServer} = require('./server');
const {launchBrowser, openLab} = require('./browser');

function useLab() {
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
        // A new tab, a new session. `prepare(page)` runs before the page loads (routes, init scripts).
        open: async ({prepare} = {}) => openLab(browser.context, server, prepare),
    };
}

module.exports = {useLab};
