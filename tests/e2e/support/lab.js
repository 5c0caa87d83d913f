'use strict';
// One e2e server and one browser for the tests of a file: useLab() registers the hooks that start and stop
// them and returns the means to open a page on the widget lab.
const {before, after} = require('./timeouts');
const {startServer} = require('./server');
const {launchBrowser, openLab} = require('./browser');

// The hooks alone: the server and the browser are there from the file's first test to its end.
function useServerAndBrowser() {
    const running = {server: null, browser: null};
    before(async () => {
        running.server = await startServer();
        running.browser = await launchBrowser();
    });
    after(async () => {
        await running.browser?.close();
        await running.server?.stop();
    });
    return running;
}

function useLab() {
    const running = useServerAndBrowser();
    return {
        // A new tab, a new session. `prepare(page)` runs before the page loads (routes, init scripts).
        open: async ({prepare} = {}) => openLab(running.browser.context, running.server, prepare),
    };
}

module.exports = {useLab, useServerAndBrowser};
