'use strict';
// The browser runtime against the real server: every widget kind drawn, browser events reaching their
// server handlers, dialogs answering through callbacks, the wait mask, client events, uploads and downloads.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const {test} = require('./support/timeouts');
const {labelText, widget} = require('./support/browser');
const {useLab} = require('./support/lab');

const lab = useLab();

const ALL_KINDS =
    ('page form panel label image button edit memo htmlmemo checkbox combobox lookup multiselect date ' +
     'treemenu pagecontrol tabsheet popupmenu colorpalette sqleditor htmlframe upload timer grid')
        .split(' ');

test('the lab draws every widget kind, the modal form included, without an error', async () => {
    const {page, errors} = await lab.open();
    await widget(page, 'btnFormulario').click();
    const form = widget(page, 'frmLab');
    await form.waitFor();
    const kinds = await page.evaluate(() => [...new Set([...Corvane.widgets.values()].map((w) => w.kind))]);
    assert.deepEqual(kinds.sort(), [...ALL_KINDS].sort());
    assert.equal(await page.locator('.cv-unknown').count(), 0, 'a kind without a renderer');

    await widget(page, 'btnFormularioOk').click();
    await labelText(page, 'lblResposta', 'formulário: OK');
    await form.waitFor({state: 'detached'});
    await labelText(page, 'lblTimer', 'timer: disparou');
    assert.deepEqual(errors, []);
    await page.close();
});

test('browser events reach their server handlers with the browser state', async () => {
    const {page, errors} = await lab.open();
    const input = (name) => widget(page, name).locator('input').first();
    const cases = [
        ['ajaxRequest from a client event', () => widget(page, 'btnPing').click(), 'pong ping a=1 b=dois'],
        [
            'typed text sent with a click',
            async () => {
                await input('edEco').fill('olá mundo');
                await widget(page, 'btnEco').click();
            },
            'eco: olá mundo'
        ],
        [
            'enter in an edit',
            async () => {
                await input('edEco').fill('com enter');
                await input('edEco').press('Enter');
            },
            'enter: com enter'
        ],
        ['check box', () => input('chkAtivo').check(), 'ativo: sim'],
        ['combo box', () => widget(page, 'cbxRegiao').locator('select').selectOption('Sul'), 'região: Sul'],
        [
            'colour palette', () => widget(page, 'cpCor').locator('[data-colour="#34A853"]').click(),
            'cor: #34A853'
        ],
        ['tree menu', () => widget(page, 'tmNavegacao').getByText('Estoque').click(), 'árvore: Estoque'],
        [
            'popup menu',
            async () => {
                await widget(page, 'btnMenu').click();
                await widget(page, 'pmAcoes').getByText('Excluir').click();
            },
            'menu: excluir'
        ],
        ['image click', () => widget(page, 'imgLogo').click(), 'imagem'],
    ];
    for (const [what, act, expected] of cases) {
        await act();
        assert.equal(await labelText(page, 'lblResultado', expected), expected, what);
    }

    await input('edMaiusculas').pressSequentially('abc1234x');
    assert.equal(await input('edMaiusculas').inputValue(), 'ABC-1234', 'upper case and mask');
    assert.deepEqual(errors, []);
    await page.close();
});

test('dialogs answer through their callbacks', async () => {
    const {page, errors} = await lab.open();
    const cases = [
        ['btnConfirmar', 'cv-dialog-confirm', 'Confirma a operação?', 'SIM', 'resposta: SIM'],
        ['btnConfirmar', 'cv-dialog-confirm', 'Confirma a operação?', 'NÃO', 'resposta: NÃO'],
        ['btnMensagem', 'cv-dialog-message', 'Mensagem do laboratório', 'OK', 'mensagem: OK'],
        ['btnSucesso', 'cv-dialog-success', 'Tudo certo', 'OK', 'sucesso: OK'],
        ['btnInfo', 'cv-dialog-info', 'Para saber', 'OK', 'informação: OK'],
        ['btnErro', 'cv-dialog-error', 'Algo falhou', 'OK', 'erro: OK'],
    ];
    for (const [button, kindClass, text, answer, expected] of cases) {
        await widget(page, button).click();
        const dialog = page.locator(`.cv-dialog.${kindClass}`);
        await dialog.waitFor();
        assert.equal(await dialog.locator('.cv-dialog-text').textContent(), text);
        await dialog.getByRole('button', {name: answer, exact: true}).click();
        await dialog.waitFor({state: 'detached'});
        assert.equal(await labelText(page, 'lblResposta', expected), expected);
    }

    await widget(page, 'btnToast').click();
    const toast = page.locator('.cv-toast-success', {hasText: 'Aviso rápido'});
    await toast.waitFor();
    await toast.waitFor({state: 'detached'});  // after its 1 500 ms
    assert.deepEqual(errors, []);
    await page.close();
});

test('the wait mask closes although its procedure fails, and the session goes on', async () => {
    const {page} = await lab.open();
    await widget(page, 'btnMascara').click();
    const mask = page.locator('.cv-mask');
    await mask.waitFor();
    assert.equal(await mask.locator('.cv-mask-text').textContent(), 'Processando...');
    await mask.waitFor({state: 'detached'});
    await widget(page, 'btnPing').click();
    await labelText(page, 'lblResultado', 'pong ping a=1 b=dois');
    await page.close();
});

test('a long wait mask offers "Cancelar", which interrupts the work at once, past the busy session', async () => {
    const {page, errors} = await lab.open();
    await widget(page, 'btnMascaraLonga').click();
    const mask = page.locator('.cv-mask');
    await mask.waitFor();
    const cancel = mask.getByRole('button', {name: 'Cancelar'});
    assert.equal(await cancel.isVisible(), false, 'not at once: short work needs no button');
    await cancel.waitFor({state: 'visible'});
    if (process.env.CORVANE_SHOTS) await page.screenshot({path: `${process.env.CORVANE_SHOTS}/mask-cancelar.png`});
    await cancel.click();
    await mask.waitFor({state: 'detached'});
    await labelText(page, 'lblResposta', 'máscara: interrompida');
    await widget(page, 'btnPing').click();
    await labelText(page, 'lblResultado', 'pong ping a=1 b=dois');
    assert.deepEqual(errors, []);
    await page.close();
});

// Drags with the mouse from the centre of the element by (dx, dy), in steps as a hand would.
async function dragBy(page, locator, dx, dy) {
    const box = await locator.boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + dx, y + dy, {steps: 10});
    await page.mouse.up();
}

test('the move and resize client events of a component report to the server', async () => {
    const {page, errors} = await lab.open();
    const movel = widget(page, 'pnlMovel');
    await movel.locator('.cv-panel-header').scrollIntoViewIfNeeded();
    await page.waitForFunction(
        () => Corvane.byName('pnlMovel').draggable && Corvane.byName('pnlMovel').resizable);

    await dragBy(page, movel.locator('.cv-panel-header'), 100, 40);
    await labelText(page, 'lblEventos', 'move x=120 y=60');

    await dragBy(page, movel.locator('.ui-resizable-se'), 60, 30);
    await labelText(page, 'lblEventos', 'resize w=260 h=150 x=120');
    assert.deepEqual(errors, []);
    await page.close();
});

test('an upload reaches its completed handler; a download serves the registered file', async () => {
    const {page, errors} = await lab.open();
    const chooseFile = async (name, buffer) => {
        await widget(page, 'btnEnviar').click();
        const dialog = page.locator('.cv-upload-dialog');
        await dialog.waitFor();
        await dialog.locator('input[type=file]').setInputFiles({name, mimeType: 'text/plain', buffer});
        return dialog;
    };

    const dialog = await chooseFile('notas.txt', Buffer.from('linha 1\nlinha 2\n'));
    await labelText(page, 'lblArquivo', 'recebido: notas.txt (16 bytes)');
    await dialog.waitFor({state: 'detached'});

    await chooseFile('grande.txt', Buffer.alloc(65 * 1024, 'x'));
    await page.locator('.cv-toast-error', {hasText: 'O arquivo excede o tamanho máximo de 64 KB.'}).waitFor();
    assert.equal(
        await labelText(page, 'lblArquivo', 'recebido: notas.txt (16 bytes)'),
        'recebido: notas.txt (16 bytes)');
    await page.locator('.cv-upload-dialog').getByRole('button', {name: 'Cancelar'}).click();

    const [download] = await Promise.all([page.waitForEvent('download'), widget(page, 'btnBaixar').click()]);
    assert.equal(download.suggestedFilename(), 'relatorio.csv');
    assert.equal(fs.readFileSync(await download.path(), 'utf8'), 'Relatório do laboratório\n1;2;3\n');
    assert.deepEqual(errors, []);
    await page.close();
});
