/*
 * Sharing a dashboard: the server asks for the page's picture with
 *
 *   CorvaneShare.requestPageImage(buttonHandle, pageHandle, uploadUrl, maxBytes, uploadHandle)
 *
 * The page is drawn with html2canvas at 144 dpi, encoded as JPEG and posted to the viewer's upload widget;
 * the server then prints and mails it and calls CorvaneShare.finished(buttonHandle). A picture that cannot
 * be drawn or posted is reported with the upload widget's ajax event "shareFailed" (param "motivo").
 */
(function() {
'use strict';

const SENDING = 'Enviando...';
const READY = 'Enviar email';
const PAGE_DPI = 144;
const SCREEN_DPI = 96;
const HTTP_TOO_LARGE = 413;

function widget(handle) { return Corvane.widgets.get(String(handle)); }

function showBusy(handle, busy) {
    const w = widget(handle);
    const button = w?.el.querySelector('button');
    if (!button) return;
    button.disabled = busy;
    const text = button.querySelector('.cv-btn-text');
    if (text) text.textContent = busy ? SENDING : READY;
}

function kilobytes(bytes) { return `${Math.round(bytes / 1024).toLocaleString('pt-BR')} KB`; }

class ShareError extends Error {}

function drawPage(el) {
    return html2canvas(el, {
        scale: PAGE_DPI / SCREEN_DPI,
        backgroundColor: '#F4F6F9',
        logging: false,
        width: el.scrollWidth,
        height: el.scrollHeight,
        windowWidth: Math.max(document.documentElement.clientWidth, el.scrollWidth),
        windowHeight: Math.max(document.documentElement.clientHeight, el.scrollHeight),
    });
}

function jpegOf(canvas) {
    return new Promise((resolve, reject) => canvas.toBlob(
        (blob) => (blob ? resolve(blob) : reject(new ShareError('a imagem não pôde ser gerada'))),
        'image/jpeg', 1.0));
}

async function postPicture(url, blob, maxBytes) {
    if (maxBytes > 0 && blob.size > maxBytes)
        throw new ShareError(`a imagem (${kilobytes(blob.size)}) excede o limite de ${kilobytes(maxBytes)}`);
    const answer = await fetch(`${url}?name=dashboard.jpg`, {
        method: 'POST', body: blob, headers: {'Content-Type': 'image/jpeg'}, credentials: 'same-origin'});
    if (answer.status === HTTP_TOO_LARGE) throw new ShareError(`a imagem excede o limite de ${kilobytes(maxBytes)}`);
    if (!answer.ok) throw new ShareError(`envio recusado (HTTP ${answer.status})`);
}

async function requestPageImage(buttonHandle, pageHandle, uploadUrl, maxBytes, uploadHandle) {
    showBusy(buttonHandle, true);
    try {
        const page = widget(pageHandle);
        if (!page) throw new ShareError('a página do dashboard não está aberta');
        const canvas = await drawPage(page.el);
        await postPicture(uploadUrl, await jpegOf(canvas), maxBytes);
    } catch (err) {
        showBusy(buttonHandle, false);
        const upload = widget(uploadHandle);
        const reason = err instanceof ShareError ? err.message : String(err?.message || err);
        if (upload) Corvane.ajaxRequest(upload.el, 'shareFailed', [`motivo=${reason}`]);
    }
}

function finished(buttonHandle) { showBusy(buttonHandle, false); }

window.CorvaneShare = Object.freeze({requestPageImage, finished});
})();
