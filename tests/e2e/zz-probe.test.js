const {test} = require('node:test');
const {startServer} = require('./support/server');
const {launchBrowser, collectErrors, widget} = require('./support/browser');
test('probe', async () => {
    const server = await startServer();
    const browser = await launchBrowser();
    const page = await browser.context.newPage();
    await page.goto(`${server.url}?tela=componentes`);
    await page.waitForFunction(() => window.Corvane?.byName('lblEventos'));
    await widget(page, 'Table2_102').scrollIntoViewIfNeeded();
    await page.waitForTimeout(5000);
    console.log('COUNTER', await widget(page, 'Table2_102').locator('.tabulator-page-counter').textContent());
    console.log('OUTPUT', server.output().slice(-3000));
    await browser.close(); await server.stop();
});
