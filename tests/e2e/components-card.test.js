'use strict';
// Cards and progress rings on the component lab: drawn from the demo sales without a page error, the ring's
// number, a hostile caption shown literally, and the designer's resize and move reaching the card on the
// server. Screenshots of both sections (desktop and phone) go to $CORVANE_SCREENSHOTS or build/screenshots.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {test} = require('./support/timeouts');
const {labelText, widget} = require('./support/browser');
const {useComponentLab} = require('./support/components');

const lab = useComponentLab();
const FOLDER = process.env.CORVANE_SCREENSHOTS || path.join(__dirname, '..', '..', 'build', 'screenshots');
const HOSTILE_CAPTION = 'Meta d\'água "100%" </script><script>alert(\'x\')</script> C:\\temp';
const PHONE = {width: 390, height: 844};

// The ring of the indicator: its element id is the indicator id made unique in the session.
function ring(page, indicatorId) { return page.locator(`[id^="${indicatorId}_w"].cp-widget`); }

async function waitForRings(page) {
    await ring(page, '9001').locator('.cp-title').waitFor();
    await ring(page, '9002').locator('.cp-title').waitFor();
}

async function save(page, section, name) {
    fs.mkdirSync(FOLDER, {recursive: true});
    await page.evaluate(() => document.fonts.ready);
    await widget(page, section).screenshot({path: path.join(FOLDER, `${name}.png`)});
}

test('cards show their captions and pt-BR values, rings their number, without a page error', async () => {
    const {page, errors} = await lab.open();
    const dialogs = [];
    page.on('dialog', (dialog) => {
        dialogs.push(dialog.message());
        dialog.dismiss();
    });
    const card = widget(page, 'Card1_9001');
    await card.waitFor();
    const lines = await card.locator('.cardBI-valores .cv-panel .cv-panel-body')
        .evaluateAll((bodies) => bodies.map((body) => body.innerText.replace(/\s+/g, ' ').trim()));
    assert.equal(lines.length, 4);
    assert.match(lines[0], /^Faturamento \(R\$\) \d{1,3}(\.\d{3})*,\d{2}$/);
    assert.match(lines[1], /^\d{1,3}(\.\d{3})*$/);
    assert.match(lines[2], /^Media por venda \d{1,3}(\.\d{3})*,\d{2}$/);
    assert.match(lines[3], /^Ultima venda \d{2}\/\d{2}\/\d{4}$/);
    assert.equal(await card.locator('.cardBI-titulo').innerText(), 'VENDAS DO PERÍODO');

    const filtro = widget(page, 'CardFiltro2_77');
    await filtro.locator('input').fill('Sul');
    assert.equal(await filtro.locator('.cardBI-icone .cv-button').count(), 1);

    await waitForRings(page);
    assert.equal(await ring(page, '9001').locator('.cp-title').textContent(), '38%');
    assert.equal(await ring(page, '9001').locator('.cp-caption').textContent(), 'Meta de vendas');
    assert.equal(await ring(page, '9002').locator('.cp-caption').textContent(), HOSTILE_CAPTION);
    assert.equal(await ring(page, '9002').locator('.cp-title').textContent(), '38%');
    // The ring fills 38 of 100: its arc's dash grows to 38 % of the circle.
    await page.waitForFunction(() => {
        const arc = document.querySelector('[id^="9001_w"] .cp-ring g circle');
        const [filled, length] = (arc?.getAttribute('stroke-dasharray') || '0 1').split(' ').map(Number);
        return Math.abs(filled / (filled + length) - 0.38) < 0.01 ||
            Math.abs(filled / length - 0.38) < 0.01;
    });
    assert.deepEqual(dialogs, []);
    assert.deepEqual(errors, []);

    await save(page, 'pnlCards', 'lab-cards-desktop');
    await save(page, 'pnlProgress', 'lab-progress-desktop');
    await page.close();
});

test('the phone draws the cards and rings too', async () => {
    const {page, errors} = await lab.open({viewport: PHONE});
    await widget(page, 'Card1_9001').waitFor();
    await waitForRings(page);
    await save(page, 'pnlCards', 'lab-cards-phone');
    await save(page, 'pnlProgress', 'lab-progress-phone');
    assert.deepEqual(errors, []);
    await page.close();
});

// Drags with the mouse from a point of the element by (dx, dy), in steps as a hand would.
async function dragBy(page, locator, dx, dy, {atX = 0.5, atY = 0.5} = {}) {
    const box = await locator.boundingBox();
    const x = box.x + box.width * atX;
    const y = box.y + box.height * atY;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + dx, y + dy, {steps: 10});
    await page.mouse.up();
}

test('the designer resizes and moves a card and the card keeps its bounds on the server', async () => {
    const {page, errors} = await lab.open();
    const card = widget(page, 'Card1_9001');
    await card.scrollIntoViewIfNeeded();
    await page.waitForFunction(
        () => Corvane.byName('Card1_9001').draggable && Corvane.byName('Card1_9001').resizable);

    await dragBy(page, card, 40, 10, {atY: 0.15});
    await dragBy(page, card.locator('.ui-resizable-se'), 30, 20);
    const position = widget(page, 'btnPosicaoCard');
    await position.click();
    await labelText(page, 'lblEventos', 'Card1_9001 left=52 top=22 width=330 height=220');
    assert.deepEqual(errors, []);
    await page.close();
});
