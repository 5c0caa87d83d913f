'use strict';
// The indicator components' lab (?tela=componentes on the e2e server): one server and one browser per test
// file, as useLab() gives for the widget lab.
const {useServerAndBrowser} = require('./lab');
const {collectErrors} = require('./browser');

function useComponentLab() {
    const running = useServerAndBrowser();
    return {
        // A new tab and session on the lab; `viewport` for phone-sized checks.
        open: async ({viewport} = {}) => {
            const page = await running.browser.context.newPage();
            if (viewport) await page.setViewportSize(viewport);
            const errors = collectErrors(page);
            await page.goto(`${running.server.url}?tela=componentes`);
            await page.waitForFunction(() => window.Corvane?.byName('lblEventos'));
            return {page, errors};
        },
    };
}

module.exports = {useComponentLab};
