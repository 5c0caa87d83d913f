/*
 * CorvaneBI browser runtime.
 *
 * Every screen lives on the server as a widget tree; this file mirrors it in the page. It speaks the JSON
 * protocol of docs/framework.md over one WebSocket, draws each widget kind with the vendor libraries,
 * remembers what the user changed (sent with the next message) and offers the small API the server's
 * client-event texts use: the `sender` object and `ajaxRequest(sender, name, ["k=v", ...])`.
 *
 * Plain modern JavaScript, no build step. Other files add kinds with Corvane.defineKind.
 */
(function() {
'use strict';

// ---------------------------------------------------------------- DOM helpers

function h(tag, className, text) {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined && text !== null) el.textContent = String(text);
    return el;
}

function button(className, caption, icon) {
    const el = h('button', className);
    el.type = 'button';
    if (icon) el.append(iconElement(icon));
    if (caption) el.append(h('span', 'cv-btn-text', caption));
    return el;
}

function classNames(text) { return String(text ?? '').split(/\s+/).filter(Boolean); }

function addClasses(el, text) { el.classList.add(...classNames(text)); }

function removeClasses(el, text) { el.classList.remove(...classNames(text)); }

// A number (or a text of digits) is pixels; anything else is already a CSS length ("100%", "2em").
function cssLength(value) {
    if (value === undefined || value === null || value === '') return '';
    return /^-?\d+(\.\d+)?$/.test(String(value).trim()) ? `${String(value).trim()}px` : String(value);
}

// Margins and paddings come as "t r b l" in pixels.
function cssBox(text) {
    return text === undefined || text === null ? '' : classNames(text).map(cssLength).join(' ');
}

// Icons are Font Awesome 4 names: "user", "fa-user" and "fa fa-user" all mean the same icon.
function iconClass(icon) {
    const text = String(icon ?? '').trim();
    if (!text) return '';
    if (/(^|\s)fa(\s|$)/.test(text)) return text;
    return text.startsWith('fa-') ? `fa ${text}` : `fa fa-${text}`;
}

function iconElement(icon) {
    const el = h('i', iconClass(icon));
    el.setAttribute('aria-hidden', 'true');
    return el;
}

function debounce(fn, ms) {
    let timer = 0;
    return (...args) => {
        clearTimeout(timer);
        timer = setTimeout(() => fn(...args), ms);
    };
}

// Sets a form field without moving the caret when nothing changed.
function showValue(field, value) {
    const text = value === undefined || value === null ? '' : String(value);
    if (field.value !== text) field.value = text;
}

function formatBytes(bytes) {
    if (bytes >= 1048576) return `${(bytes / 1048576).toFixed(1).replace('.', ',')} MB`;
    if (bytes >= 1024) return `${Math.round(bytes / 1024)} KB`;
    return `${bytes} bytes`;
}

// Windows, dialogs and menus stack in the order they open.
let topLayer = 1000;
function nextLayer() {
    topLayer += 1;
    return topLayer;
}

function overlay(className) {
    const el = h('div', `cv-overlay ${className}`);
    el.style.zIndex = nextLayer();
    document.body.append(el);
    return el;
}

function rootLayer() {
    let root = document.getElementById('cv-root');
    if (!root) {
        root = h('div', 'cv-root');
        root.id = 'cv-root';
        document.body.append(root);
    }
    return root;
}

// ---------------------------------------------------------------- the channel

const SID_KEY = 'corvane.sid';
const RETRY_FIRST_MS = 250;
const RETRY_MAX_MS = 8000;

const link = {
    socket: null,
    attempts: 0,
    retryTimer: 0,
    lastSeq: 0,
    ended: false,
    leaving: false
};
// Browser-side state changed since the last message: {handle: {key: value}}.
let pendingStates = {};

function socketUrl() { return `${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/ws`; }

function connect() {
    clearTimeout(link.retryTimer);
    const socket = new WebSocket(socketUrl());
    link.socket = socket;
    socket.addEventListener('open', () => sayHello(socket));
    socket.addEventListener('message', (event) => receive(event.data));
    socket.addEventListener('close', () => connectionLost(socket));
}

function sayHello(socket) {
    const hello = {t: 'hello', url: location.search, ua: navigator.userAgent};
    const sid = sessionStorage.getItem(SID_KEY);
    if (sid) hello.sid = sid;
    socket.send(JSON.stringify(hello));
}

function connectionLost(socket) {
    if (socket !== link.socket) return;
    link.socket = null;
    if (link.ended || link.leaving) return;
    connectionNotice.show();
    const delay = Math.min(RETRY_MAX_MS, RETRY_FIRST_MS * 2 ** link.attempts);
    link.attempts += 1;
    link.retryTimer = setTimeout(connect, delay);
}

function isOpen() { return link.socket !== null && link.socket.readyState === WebSocket.OPEN; }

// Sends a message with the pending states; they stay pending while the socket is down.
function send(message) {
    if (!isOpen()) return false;
    if (Object.keys(pendingStates).length > 0) message.s = pendingStates;
    link.socket.send(JSON.stringify(message));
    pendingStates = {};
    return true;
}

function sendEvent(w, fields) {
    const message = {t: 'ev', w: w.handle};
    for (const [key, value] of Object.entries(fields)) {
        if (value !== undefined) message[key] = value;
    }
    return send(message);
}

function answerCallback(callback, answer) {
    if (callback) send({t: 'cb', c: callback, r: answer});
}

function receive(text) {
    let batch;
    try {
        batch = JSON.parse(text);
    } catch (err) {
        console.error('Corvane: unreadable message', err);
        return;
    }
    // A lost batch leaves the page out of step: reconnecting makes the server send the whole tree.
    if (!batch.reset && typeof batch.seq === 'number' && batch.seq !== link.lastSeq + 1) {
        link.socket?.close();
        return;
    }
    applyBatch(batch);
}

function applyBatch(batch) {
    if (batch.sid) sessionStorage.setItem(SID_KEY, batch.sid);
    if (batch.reset) resetPage();
    if (typeof batch.seq === 'number') link.lastSeq = batch.seq;
    const ops = (batch.ops || []).map((op) => ({op, run: () => runOperation(op)}));
    const scripts = (batch.js || []).map((text) => ({run: () => runScript(text)}));
    runInOrder([...ops, ...scripts]);
}

function resetPage() {
    dropBacklog();
    link.attempts = 0;
    connectionNotice.hide();
    pendingStates = {};
    rootWidgets().forEach(destroyWidget);
    waitMask.reset();
}

function runScript(text) {
    try {
        Function(text)();
    } catch (err) {
        console.error('Corvane: script failed', err, text);
    }
}

function onPageHide(event) {
    // A page kept in the back/forward cache may come back; only a real unload ends the session.
    if (event.persisted) return;
    link.leaving = true;
    send({t: 'bye'});
}

function onPageShow(event) {
    if (event.persisted && !isOpen() && !link.ended) {
        link.leaving = false;
        connect();
    }
}

const connectionNotice = {
    el: null,
    show() {
        if (this.el) return;
        this.el = overlay('cv-connection');
        const box = h('div', 'cv-connection-box');
        box.append(
            iconElement('refresh fa-spin'), h('div', 'cv-connection-title', 'Erro de conexão'),
            h('div', 'cv-connection-text', 'Reconectando...'));
        this.el.append(box);
    },
    hide() {
        this.el?.remove();
        this.el = null;
    },
};

// ---------------------------------------------------------------- libraries

// The heavy libraries (charts, grid, lists, dates, SQL editor, snapshot, drag and resize) are not on the
// login page. The page lists their files in #cv-libraries; a widget kind names the ones it needs
// (`libraries: [...]` beside its renderer), and each is fetched once, when the first such widget is created.
const libraryFiles = readLibraryFiles();
const libraryLoads = new Map();  // name -> promise of its files
const loadedLibraries = new Set();

function readLibraryFiles() {
    try {
        return JSON.parse(document.getElementById('cv-libraries')?.textContent || '{}');
    } catch (err) {
        console.error('Corvane: unreadable library list', err);
        return {};
    }
}

function loadFile(url) {
    return new Promise((resolve, reject) => {
        const isSheet = url.split('?')[0].endsWith('.css');
        const el = h(isSheet ? 'link' : 'script');
        if (isSheet) {
            el.rel = 'stylesheet';
            el.href = url;
        } else {
            el.src = url;
            el.async = false;  // fetched together, run in the order listed
        }
        el.addEventListener('load', resolve, {once: true});
        el.addEventListener('error', () => reject(new Error(`${url} did not load`)), {once: true});
        // Library sheets go before the runtime's own, which overrides their looks.
        const runtimeSheet = isSheet ? document.querySelector('link[href*="corvane-runtime.css"]') : null;
        if (runtimeSheet)
            runtimeSheet.before(el);
        else
            document.head.append(el);
    });
}

function loadLibrary(name) {
    let load = libraryLoads.get(name);
    if (!load) {
        const files = libraryFiles[name];
        load = files ? Promise.all(files.map(loadFile)) : Promise.reject(new Error('not on the page'));
        load = load.then(() => loadedLibraries.add(name), (err) => {
            libraryLoads.delete(name);  // the next widget that needs it tries again
            console.error(`Corvane: library "${name}" failed`, err);
            throw err;
        });
        libraryLoads.set(name, load);
    }
    return load;
}

function missingLibraries(names) { return (names || []).filter((name) => !loadedLibraries.has(name)); }

// Runs the action now when the libraries are there, else when they arrived.
function withLibraries(names, action) {
    const missing = missingLibraries(names);
    if (missing.length === 0)
        action();
    else
        Promise.all(missing.map(loadLibrary)).then(action, () => {});
}

// Snapshot scripts call html2canvas(element, options) for its promise: the first call fetches the library,
// whose script then takes the name over.
function lazyHtml2canvas(...args) {
    return loadLibrary('html2canvas').then(() => {
        if (window.html2canvas === lazyHtml2canvas) throw new Error('html2canvas did not load');
        return window.html2canvas(...args);
    });
}
window.html2canvas ??= lazyHtml2canvas;

// Steps (operations, then the batch's scripts) run in the order the server sent them. Creating a widget
// whose libraries are still on their way holds up the steps after it (later operations on that widget, its
// children, scripts that use it) until they arrived; a library that fails to load holds nothing up.
const backlog = [];
let heldBy = null;

function runInOrder(steps) {
    backlog.push(...steps);
    if (!heldBy) runBacklog();
}

function runBacklog() {
    while (backlog.length > 0) {
        const step = backlog[0];
        const missing = step.waited ? [] : missingLibraries(librariesOf(step));
        if (missing.length > 0) {
            step.waited = true;
            const wait = Promise.all(missing.map(loadLibrary)).catch(() => {}).then(() => {
                if (heldBy !== wait) return;
                heldBy = null;
                runBacklog();
            });
            heldBy = wait;
            return;
        }
        backlog.shift();
        step.run();
    }
    adoptEarlyScreen();
}

function librariesOf(step) { return step.op?.op === 'create' ? kinds.get(step.op.kind)?.libraries : []; }

// A reset re-sends the whole tree: what still waited is out of date.
function dropBacklog() {
    backlog.length = 0;
    heldBy = null;
}

// ---------------------------------------------------------------- widgets

const kinds = new Map();
const widgets = new Map();  // handle -> widget
const WIDGET = Symbol('corvane.widget');

function defineKind(kind, renderer) { kinds.set(kind, renderer); }

function unknownKind(kind) {
    return {
        render(w) {
            console.warn(`Corvane: no renderer for kind "${kind}"`);
            w.el.classList.add('cv-unknown');
        },
    };
}

class Widget {
    constructor(op, parent) {
        this.handle = op.w;
        this.kind = op.kind;
        this.name = op.name;
        this.id = op.id;
        this.props = op.props || {};
        this.parent = parent;
        this.children = [];
        this.renderer = kinds.get(op.kind) || unknownKind(op.kind);
        this.el = h('div', `cv-widget cv-${op.kind}`);
        this.el.id = op.id;
        this.container = this.el;
        this.sender = new Sender(this);
        this.domEvents = new Set();
    }

    // Forwards an event the server subscribed to; the others never leave the browser.
    send(event, params, data) {
        if (!this.subscribed(event)) return false;
        return sendEvent(this, {e: event, p: params, d: data});
    }

    setState(key, value) {
        this.props[key] = value;
        pendingStates[this.handle] ??= {};
        pendingStates[this.handle][key] = value;
    }

    subscribed(event) { return Array.isArray(this.props.events) && this.props.events.includes(event); }

    // Runs the client event of that name: handler(sender, ...args).
    fire(event, ...args) {
        const text = this.props.clientEvents?.[event];
        if (!text) return undefined;
        try {
            return compileHandler(text).call(this.sender, this.sender, ...args);
        } catch (err) {
            console.error(`Corvane: client event "${event}" of ${this.name} failed`, err);
            return undefined;
        }
    }

    // A browser event: the client handler runs first, then the server hears of it if it asked to.
    emit(event, {args = [], params, data} = {}) {
        this.fire(event, ...args);
        this.send(event, params, data);
    }
}

// The object client-event texts receive, in the spirit of an ExtJS component.
class Sender {
    constructor(w) { Object.defineProperty(this, WIDGET, {value: w}); }
    get id() { return this[WIDGET].id; }
    get name() { return this[WIDGET].name; }
    get el() { return this[WIDGET].el; }
    get x() { return this[WIDGET].el.offsetLeft; }
    get y() { return this[WIDGET].el.offsetTop; }
    get cls() { return this[WIDGET].el.className; }
    set cls(text) { addClasses(this[WIDGET].el, text); }
    addCls(text) { addClasses(this[WIDGET].el, text); }
    removeCls(text) { removeClasses(this[WIDGET].el, text); }
    get resizable() { return Boolean($.fn.resizable && $(this[WIDGET].el).resizable('instance')); }
    set resizable(on) { withLibraries(['jquery-ui'], () => setResizable(this[WIDGET], Boolean(on))); }
    get draggable() { return Boolean($.fn.draggable && $(this[WIDGET].el).draggable('instance')); }
    set draggable(on) { withLibraries(['jquery-ui'], () => setDraggable(this[WIDGET], Boolean(on))); }
}

const compiledHandlers = new Map();

// Client-event texts are function texts, optionally in the "event=function ..." form.
function compileHandler(text) {
    let handler = compiledHandlers.get(text);
    if (!handler) {
        const body = text.replace(/^\s*[A-Za-z_$][\w$]*\s*=\s*(?=function\b)/, '');
        handler = Function(`return (${body});`)();
        compiledHandlers.set(text, handler);
    }
    return handler;
}

function findWidget(test) {
    for (const w of widgets.values()) {
        if (test(w)) return w;
    }
    return null;
}

function rootWidgets() { return [...widgets.values()].filter((w) => !w.parent); }

// A sender, a widget, a DOM id, a widget name or an element inside a widget.
function widgetOf(ref) {
    if (ref instanceof Sender) return ref[WIDGET];
    if (ref instanceof Widget) return ref;
    if (typeof ref === 'string') return findWidget((w) => w.id === ref) || findWidget((w) => w.name === ref);
    if (ref instanceof Element) {
        const el = ref.closest('.cv-widget');
        return el ? findWidget((w) => w.el === el) : null;
    }
    return null;
}

function ajaxParams(list) {
    const params = {};
    for (const item of list || []) {
        const text = String(item);
        const eq = text.indexOf('=');
        if (eq < 0)
            params[text] = '';
        else
            params[text.slice(0, eq)] = text.slice(eq + 1);
    }
    return params;
}

function ajaxRequest(sender, name, params) {
    const w = widgetOf(sender);
    if (!w) {
        console.warn('Corvane: ajaxRequest for an unknown sender', sender);
        return false;
    }
    return sendEvent(w, {e: 'ajax', n: name, p: ajaxParams(params)});
}

// ---------------------------------------------------------------- operations

const operations = {
    create: createWidget,
    set: setProperties,
    remove: (op) => withWidget(op, destroyWidget),
    call: callMethod,
    dialog: showDialog,
    toast: showToast,
    mask: maskOperation,
    download,
    end: endSession,
};

function runOperation(op) {
    const run = operations[op.op];
    if (!run) {
        console.warn('Corvane: unknown operation', op);
        return;
    }
    try {
        run(op);
    } catch (err) {
        console.error('Corvane: operation failed', op, err);
    }
}

function withWidget(op, action) {
    const w = widgets.get(op.w);
    if (w)
        action(w);
    else
        console.warn('Corvane: no widget', op.w);
}

function createWidget(op) {
    const parent = op.parent === undefined || op.parent === null ? null : widgets.get(op.parent);
    if (op.parent && !parent) {
        console.warn('Corvane: parent not found', op);
        return;
    }
    if (widgets.has(op.w)) destroyWidget(widgets.get(op.w));
    const w = new Widget(op, parent);
    widgets.set(w.handle, w);
    runBeforeInit(w);
    attachElement(w, op.index);
    w.renderer.render(w);
    applyCommon(w, w.props);
    w.fire('added', parent ? parent.sender : null, op.index ?? 0, {});
}

function runBeforeInit(w) {
    const config = {};
    w.fire('beforeInit', config);
    addClasses(w.el, config.cls);
}

function attachElement(w, index) {
    if (!w.parent) {
        rootLayer().append(w.el);
        return;
    }
    const siblings = w.parent.children;
    const at = Math.min(index ?? siblings.length, siblings.length);
    siblings.splice(at, 0, w);
    const container = w.parent.container;
    const next = siblings.slice(at + 1).find((s) => s.el.parentNode === container);
    container.insertBefore(w.el, next ? next.el : null);
}

function destroyWidget(w) {
    [...w.children].forEach(destroyWidget);
    try {
        w.renderer.destroy?.(w);
    } catch (err) {
        console.error(`Corvane: destroying ${w.name} failed`, err);
    }
    w.sizeObserver?.disconnect();
    widgets.delete(w.handle);
    if (w.parent) {
        const at = w.parent.children.indexOf(w);
        if (at >= 0) w.parent.children.splice(at, 1);
    }
    $(w.el).remove();  // jQuery's remove also frees the data of jQuery UI widgets
}

function setProperties(op) {
    withWidget(op, (w) => {
        Object.assign(w.props, op.p);
        applyCommon(w, op.p);
        w.renderer.update?.(w, op.p);
    });
}

const FOCUSABLE = 'input:not([type=hidden]), textarea, select, button, [contenteditable=true], [tabindex]';

const commonMethods = {
    addCls: (w, text) => addClasses(w.el, text),
    removeCls: (w, text) => removeClasses(w.el, text),
    focus(w) {
        const target = w.el.matches(FOCUSABLE) ? w.el : w.el.querySelector(FOCUSABLE);
        target?.focus();
    },
};

function callMethod(op) {
    withWidget(op, (w) => {
        const method = w.renderer.methods?.[op.m] || commonMethods[op.m];
        if (method)
            method(w, ...(op.a || []));
        else
            console.warn(`Corvane: ${w.kind} has no method "${op.m}"`);
    });
}

// ---------------------------------------------------------------- common properties and layout

const commonProperties = {
    visible: (w, value) => w.el.classList.toggle('cv-hidden', value === false),
    enabled(w, value) {
        w.el.inert = value === false;
        w.el.classList.toggle('cv-disabled', value === false);
    },
    width(w, value) {
        if (w.props.fitWidth === undefined)
            w.el.style.width = fittedLength(w.parent, value);
        else
            placeFitted(w);
    },
    height: (w, value) => (w.el.style.height = fittedLength(fitsWidth(w) ? w : w.parent, value)),
    fitWidth: placeFitted,
    hint(w, value) {
        if (value)
            w.el.title = value;
        else
            w.el.removeAttribute('title');
    },
    cls(w, value) {
        removeClasses(w.el, w.appliedCls);
        addClasses(w.el, value);
        w.appliedCls = value;
    },
    margins: (w, value) => (w.el.style.margin = cssBox(value)),
    padding: (w, value) => (w.container.style.padding = cssBox(value)),
    color: (w, value) => (w.el.style.backgroundColor = value || ''),
    // An indicator whose query runs, or failed (the style sheet draws both over its figures).
    busy: (w, value) => w.el.classList.toggle('cv-busy', value === true),
    failure(w, value) {
        w.el.classList.toggle('cv-failed', Boolean(value));
        if (value)
            w.el.dataset.failure = value;
        else
            delete w.el.dataset.failure;
    },
    flex: placeChild,
    left: placeChild,
    top: placeChild,
    events: bindEvents,
    clientEvents: bindEvents,
    fieldLabel: drawFieldLabel,
    fieldLabelAlign: drawFieldLabel,
    fieldLabelWidth: drawFieldLabel,
};

function applyCommon(w, changed) {
    const done = new Set();
    for (const key of Object.keys(changed)) {
        const apply = commonProperties[key];
        if (apply && !done.has(apply)) {
            done.add(apply);
            apply(w, w.props[key]);
        }
    }
}

const LAYOUTS = ['vbox', 'hbox', 'absolute', 'fit', 'auto'];
const FLEX_ALIGN = {
    start: 'flex-start',
    center: 'center',
    end: 'flex-end',
    stretch: 'stretch'
};
const FLEX_PACK = {
    start: 'flex-start',
    center: 'center',
    end: 'flex-end'
};

// Lays out the children of a container kind (page, form, panel, tab sheet).
function applyLayout(w) {
    const container = w.container;
    const layout = LAYOUTS.includes(w.props.layout) ? w.props.layout : 'auto';
    container.classList.remove(...LAYOUTS.map((name) => `cv-layout-${name}`));
    container.classList.add('cv-container', `cv-layout-${layout}`);
    container.style.alignItems = FLEX_ALIGN[w.props.align] || '';
    container.style.justifyContent = FLEX_PACK[w.props.pack] || '';
    w.children.forEach(placeChild);
}

// Position inside the parent: flex share in a box layout, left/top in an absolute one.
function placeChild(w) {
    if (!w.parent) return;
    const {flex, left, top} = w.props;
    const style = w.el.style;
    style.flex = flex ? `${flex} 1 0px` : '';
    w.el.classList.toggle('cv-flexed', Boolean(flex));
    const absolute = w.parent.props.layout === 'absolute';
    w.el.classList.toggle('cv-absolute', absolute);
    style.left = absolute ? fittedLength(w.parent, left ?? 0) : '';
    style.top = absolute ? fittedLength(w.parent, top ?? 0) : '';
}

// A layout fitted to its parent's width (fitWidth set, width in pixels): its width and height and its
// children's places and sizes keep the pixels they were given, as shares of that width, so the whole layout
// grows and shrinks with the parent, never narrower than fitWidth (the parent then scrolls). --cv-fit is
// what one of its pixels measures; the parent's width comes from CSS (container units), so a new size needs
// no script.
const isPixels = (value) => /^-?\d+(\.\d+)?$/.test(String(value ?? '').trim());
const fitsWidth = (w) => Boolean(w?.props.fitWidth) && isPixels(w.props.width) && Number(w.props.width) > 0;

// A length in the layout's pixels when `layout` is fitted, else as given.
function fittedLength(layout, value) {
    return fitsWidth(layout) && isPixels(value) ? `calc(var(--cv-fit) * ${Number(value)})` : cssLength(value);
}

function sizeWidget(w, layout) {
    w.el.style.width = fittedLength(layout, w.props.width);
    w.el.style.height = fittedLength(layout, w.props.height);
}

function placeFitted(w) {
    const fits = fitsWidth(w);
    const width = Number(w.props.width);
    const narrowest = Math.min(width, Number(w.props.fitWidth));
    w.el.style.setProperty('--cv-fit', fits ? `calc(max(100cqw, ${narrowest}px) / ${width})` : '');
    w.parent?.container.classList.toggle('cv-fit-host', fits);
    sizeWidget(w, w);
    for (const child of w.children) {
        sizeWidget(child, w);
        placeChild(child);
    }
}

// ---------------------------------------------------------------- browser events

// Handled by the runtime itself rather than by a DOM listener.
const LIFECYCLE_EVENTS = new Set(['beforeInit', 'added', 'resize', 'move', 'ajax']);
const SIZE_SETTLE_MS = 80;

function bindEvents(w) {
    bindDomEvents(w);
    watchSize(w);
}

function wantedEvents(w) {
    return new Set([...(w.props.events || []), ...Object.keys(w.props.clientEvents || {})]);
}

// Plain DOM events (click, dblclick, contextmenu...) that the kind does not raise itself.
function bindDomEvents(w) {
    for (const name of wantedEvents(w)) {
        const ownEvent = LIFECYCLE_EVENTS.has(name) || w.renderer.emits?.includes(name);
        if (ownEvent || w.domEvents.has(name) || !(`on${name}` in w.el)) continue;
        w.domEvents.add(name);
        w.el.addEventListener(name, (event) => onDomEvent(w, name, event));
    }
}

function onDomEvent(w, name, event) {
    if (name === 'contextmenu') event.preventDefault();
    const data = 'pageX' in event ? {x: Math.round(event.pageX), y: Math.round(event.pageY)} : undefined;
    w.emit(name, {args: [event], data});
}

// The resize event reports a settled size change; the first size seen is the starting point.
function watchSize(w) {
    if (w.sizeObserver || !wantedEvents(w).has('resize')) return;
    w.sizeObserver = new ResizeObserver(debounce(() => noteSize(w), SIZE_SETTLE_MS));
    w.sizeObserver.observe(w.el);
}

function currentSize(w) { return {width: w.el.offsetWidth, height: w.el.offsetHeight}; }

function noteSize(w) {
    if (w.resizing || !w.el.isConnected) return;
    const size = currentSize(w);
    if (size.width === 0 && size.height === 0) return;  // hidden
    const old = w.lastSize;
    w.lastSize = size;
    if (!old || (old.width === size.width && old.height === size.height)) return;
    w.emit('resize', {
        args: [size.width, size.height, old.width, old.height, {}],
        params: {w: String(size.width), h: String(size.height)},
    });
}

function noteMove(w) {
    const x = w.el.offsetLeft;
    const y = w.el.offsetTop;
    w.emit('move', {args: [x, y, {}], params: {x: String(x), y: String(y)}});
}

// Dragging starts anywhere on the widget except on controls and on marked inner areas.
const DRAG_CANCEL = 'input, textarea, select, button, .cv-no-drag, .ui-resizable-handle';

function setResizable(w, on) {
    const $el = $(w.el);
    if (on && !$el.resizable('instance')) {
        $el.resizable({
            containment: 'parent',
            start: () => {
                w.resizing = true;
                w.lastSize = currentSize(w);
            },
            // jQuery UI 1.14 applies the size with .width()/.height(), which add the border of a border-box
            // element; put back the size the drag asked for.
            resize: (event, ui) => $el.css(ui.size),
            stop: () => {
                w.resizing = false;
                noteSize(w);
            },
        });
    } else if (!on && $el.resizable('instance')) {
        $el.resizable('destroy');
    }
}

function setDraggable(w, on) {
    const $el = $(w.el);
    if (on && !$el.draggable('instance')) {
        const handle = w.el.querySelector(':scope > .cv-drag-handle:not([hidden])');
        $el.draggable(
            {containment: 'parent', handle: handle || false, cancel: DRAG_CANCEL, stop: () => noteMove(w)});
    } else if (!on && $el.draggable('instance')) {
        $el.draggable('destroy');
    }
}

// ---------------------------------------------------------------- dialogs, toasts, mask, files, end

// The icon each dialog kind shows unless the operation names one.
const DIALOG_ICONS = {
    confirm: 'question-circle',
    success: 'check-circle',
    info: 'info-circle',
    warning: 'exclamation-triangle',
    error: 'times-circle',
};
const NAMED_ICONS = {
    question: 'question-circle',
    information: 'info-circle',
    error: 'times-circle'
};

// The answer is the caption of the button pressed.
function showDialog(op) {
    const kind = DIALOG_ICONS[op.kind] ? op.kind : 'message';
    const icon = NAMED_ICONS[op.icon] || op.icon || DIALOG_ICONS[kind];
    const captions = Array.isArray(op.buttons) && op.buttons.length ? op.buttons : ['OK'];
    const shade = overlay('cv-shade');
    const box = h('div', `cv-dialog cv-dialog-${kind}`);
    box.setAttribute('role', 'alertdialog');
    box.setAttribute('aria-modal', 'true');
    if (op.title) box.append(h('div', 'cv-dialog-title', op.title));
    box.append(dialogBody(icon, op.text));
    if (op.details) box.append(detailsFold(op.details));
    box.append(dialogButtons(captions, (caption) => {
        shade.remove();
        answerCallback(op.c, caption);
    }));
    shade.append(box);
    box.querySelector('button').focus();
}

function dialogBody(icon, text) {
    const body = h('div', 'cv-dialog-body');
    if (icon) {
        const badge = h('div', 'cv-dialog-icon');
        badge.append(iconElement(icon));
        body.append(badge);
    }
    body.append(h('div', 'cv-dialog-text', text ?? ''));
    return body;
}

// The first button is the default one unless primary says otherwise (-1: none).
function dialogButtons(captions, onAnswer, primary = 0) {
    const bar = h('div', 'cv-dialog-buttons');
    captions.forEach((caption, index) => {
        const el = button(index === primary ? 'cv-btn cv-btn-primary' : 'cv-btn', caption);
        el.addEventListener('click', () => onAnswer(caption), {once: true});
        bar.append(el);
    });
    return bar;
}

const TOAST_ICONS = {
    error: 'times-circle',
    info: 'info-circle',
    success: 'check-circle',
    warning: 'exclamation-triangle'
};
const TOAST_DEFAULT_MS = 4000;

function toastStack() {
    let stack = document.querySelector('.cv-toasts');
    if (!stack) {
        stack = h('div', 'cv-toasts');
        document.body.append(stack);
    }
    return stack;
}

const TOAST_LIMIT = 4;

// The whole text of a failure, folded under its one-line message.
function detailsFold(details) {
    const fold = h('details', 'cv-details');
    fold.append(h('summary', '', 'Detalhes'), h('pre', 'cv-details-text', details));
    return fold;
}

function toastElement(kind, text, details) {
    const toast = h('div', `cv-toast cv-toast-${kind}`);
    toast.setAttribute('role', 'status');
    const body = h('div', 'cv-toast-body');
    body.append(h('div', 'cv-toast-text', text));
    if (details) body.append(detailsFold(details));
    toast.append(iconElement(TOAST_ICONS[kind]), body);
    return toast;
}

const liveToasts = (stack) => [...stack.children].filter((el) => !el.classList.contains('cv-leaving'));

// Toasts queue in a column at the bottom right, away from the toolbars and grid headers at the top; the
// same text again restarts its toast instead of stacking a copy, and the oldest leave beyond the limit.
function showToast(op) {
    const kind = TOAST_ICONS[op.kind] ? op.kind : 'info';
    const key = `${kind}\n${op.text ?? ''}`;
    const stack = toastStack();
    liveToasts(stack).find((el) => el.cvKey === key)?.cvClose();
    const toast = toastElement(kind, op.text ?? '', op.details);
    toast.cvKey = key;
    let timer = 0;
    toast.cvClose = () => {
        clearTimeout(timer);
        toast.classList.add('cv-leaving');
        setTimeout(() => toast.remove(), 250);
    };
    // Opening the details keeps the toast until it is clicked away.
    toast.querySelector('details')?.addEventListener('toggle', () => clearTimeout(timer));
    toast.addEventListener('click', (event) => {
        if (!event.target.closest('details')) toast.cvClose();
    });
    stack.append(toast);
    timer = setTimeout(toast.cvClose, op.ms > 0 ? op.ms : TOAST_DEFAULT_MS);
    liveToasts(stack).slice(0, -TOAST_LIMIT).forEach((el) => el.cvClose());
}

// A statement still running after this long offers "Cancelar".
const MASK_CANCEL_AFTER_MS = 1000;

// Out of band: the server stops the session's running statement at once, past its busy event queue.
function sendInterrupt() {
    if (isOpen()) link.socket.send('{"t":"interrupt"}');
}

const waitMask = {
    el: null,
    text: null,
    count: 0,
    show(text) {
        this.count += 1;
        if (!this.el) {
            this.el = overlay('cv-mask');
            const box = h('div', 'cv-mask-box');
            this.text = h('div', 'cv-mask-text');
            const cancel = h('button', 'cv-mask-cancel');
            cancel.type = 'button';
            cancel.textContent = 'Cancelar';
            cancel.hidden = true;
            cancel.addEventListener('click', () => {
                cancel.disabled = true;
                sendInterrupt();
            });
            box.append(h('div', 'cv-spinner'), this.text, cancel);
            this.el.append(box);
            const el = this.el;
            setTimeout(() => {
                if (this.el === el) cancel.hidden = false;
            }, MASK_CANCEL_AFTER_MS);
        }
        this.text.textContent = text ?? '';
        this.text.hidden = !text;
    },
    hide() {
        this.count = Math.max(0, this.count - 1);
        if (this.count === 0) this.reset();
    },
    reset() {
        this.count = 0;
        this.el?.remove();
        this.el = null;
    },
};

// The server runs the masked procedure once the browser says the mask is up, then hides it.
function maskOperation(op) {
    if (op.hide) {
        setTimeout(() => waitMask.hide(), op.delay || 0);
        return;
    }
    waitMask.show(op.text);
    answerCallback(op.c, 'ready');
}

function download(op) {
    const anchor = h('a');
    anchor.href = op.url;
    anchor.download = op.filename || '';
    anchor.hidden = true;
    document.body.append(anchor);
    anchor.click();
    anchor.remove();
}

function restartPage() {
    sessionStorage.removeItem(SID_KEY);
    location.reload();
}

function endSession(op) {
    link.ended = true;
    connectionNotice.hide();
    waitMask.reset();
    if (op.timeout || !op.message) {
        restartPage();
        return;
    }
    sessionStorage.removeItem(SID_KEY);
    const shade = overlay('cv-shade cv-ended');
    const box = h('div', 'cv-dialog');
    box.append(dialogBody('info-circle', op.message), dialogButtons(['Reiniciar'], restartPage));
    shade.append(box);
}

// ---------------------------------------------------------------- containers

function drawPage(w) {
    w.el.classList.toggle('cv-centered', Boolean(w.props.centered));
    if (w.props.caption) document.title = w.props.caption;
    applyLayout(w);
}

defineKind('page', {render: drawPage, update: drawPage});

function centerWindow(el) {
    el.style.left = `${Math.max(0, (window.innerWidth - el.offsetWidth) / 2)}px`;
    el.style.top = `${Math.max(0, (window.innerHeight - el.offsetHeight) / 3)}px`;
}

function drawForm(w) {
    const p = w.props;
    w.title.textContent = p.caption ?? '';
    w.closer.hidden = p.closable === false;
    w.maximizer.hidden = !p.maximizable;
    w.shade.hidden = p.modal === false || p.visible === false;
    applyLayout(w);
}

defineKind('form', {
    libraries: ['jquery-ui'],
    emits: ['close'],
    render(w) {
        w.shade = h('div', 'cv-overlay cv-shade');
        w.shade.style.zIndex = nextLayer();
        w.el.before(w.shade);
        w.el.style.zIndex = nextLayer();
        w.header = h('div', 'cv-form-header');
        w.title = h('span', 'cv-form-title');
        w.closer = button('cv-form-close', '', 'times');
        w.closer.title = 'Fechar';
        w.closer.addEventListener('click', () => w.emit('close'));
        // Maximising is the browser's business: the server keeps the size it set.
        w.maximizer = button('cv-form-maximize', '', 'window-maximize');
        w.maximizer.title = 'Maximizar';
        w.maximizer.addEventListener('click', () => {
            const maximized = w.el.classList.toggle('cv-maximized');
            w.maximizer.title = maximized ? 'Restaurar' : 'Maximizar';
            if (!maximized) centerWindow(w.el);
            window.dispatchEvent(new Event('resize'));
        });
        w.header.append(w.title, w.maximizer, w.closer);
        w.container = h('div', 'cv-form-body');
        w.el.append(w.header, w.container);
        $(w.el).draggable({handle: w.header, containment: 'window', cancel: '.cv-form-close, .cv-form-maximize'});
        drawForm(w);
        requestAnimationFrame(() => centerWindow(w.el));
    },
    update: drawForm,
    destroy: (w) => w.shade.remove(),
});

function drawPanel(w) {
    const p = w.props;
    w.title.textContent = p.caption ?? '';
    w.header.hidden = !p.caption;
    w.toggler.hidden = !p.collapsible;
    w.el.classList.toggle('cv-bordered', p.border !== false);
    w.container.classList.toggle('cv-scroll', Boolean(p.scrollable));
    applyLayout(w);
}

defineKind('panel', {
    render(w) {
        w.header = h('div', 'cv-panel-header cv-drag-handle');
        w.title = h('span', 'cv-panel-title');
        w.toggler = button('cv-panel-toggle', '', 'chevron-up');
        w.toggler.addEventListener('click', () => w.el.classList.toggle('cv-collapsed'));
        w.header.append(w.title, w.toggler);
        w.container = h('div', 'cv-panel-body');
        w.el.append(w.header, w.container);
        drawPanel(w);
    },
    update: drawPanel,
});

// ---------------------------------------------------------------- simple controls

// Form fields may carry a label beside or above the control; the control goes into the returned body.
function fieldBody(w) {
    w.fieldLabelEl = h('label', 'cv-field-label');
    w.fieldLabelEl.hidden = true;  // until a fieldLabel arrives
    w.fieldLabelEl.addEventListener('click', () => commonMethods.focus(w));
    w.body = h('div', 'cv-field-body');
    w.el.classList.add('cv-formfield');
    w.el.append(w.fieldLabelEl, w.body);
    return w.body;
}

function drawFieldLabel(w) {
    if (!w.fieldLabelEl) return;
    const {fieldLabel, fieldLabelAlign, fieldLabelWidth} = w.props;
    const top = fieldLabelAlign === 'top';
    w.fieldLabelEl.textContent = fieldLabel ?? '';
    w.fieldLabelEl.hidden = !fieldLabel;
    w.el.classList.toggle('cv-label-top', top);
    w.fieldLabelEl.style.width = top ? '' : cssLength(fieldLabelWidth);
}

function drawLabel(w) {
    const p = w.props;
    if (p.html)
        w.text.innerHTML = p.caption ?? '';
    else
        w.text.textContent = p.caption ?? '';
    const style = w.el.style;
    style.fontSize = cssLength(p.fontSize);
    style.fontWeight = p.fontBold ? 'bold' : '';
    style.color = p.fontColor || '';
    style.fontFamily = p.fontName || '';
    style.textAlign = p.align || '';
}

defineKind('label', {
    render(w) {
        w.text = h('span', 'cv-label-text');
        w.el.append(w.text);
        drawLabel(w);
    },
    update: drawLabel,
});

function drawImage(w) {
    const p = w.props;
    w.img.hidden = !p.url;
    if (p.url)
        w.img.src = p.url;
    else
        w.img.removeAttribute('src');
    w.el.classList.toggle('cv-stretch', Boolean(p.stretch));
    w.el.classList.toggle('cv-proportional', Boolean(p.proportional));
    w.el.classList.toggle('cv-center', Boolean(p.center));
}

defineKind('image', {
    render(w) {
        w.img = h('img');
        w.img.alt = '';
        w.img.draggable = false;
        w.el.append(w.img);
        drawImage(w);
    },
    update: drawImage,
});

function drawButton(w) {
    const p = w.props;
    w.button.replaceChildren();
    if (p.icon) w.button.append(iconElement(p.icon));
    if (p.caption) w.button.append(h('span', 'cv-btn-text', p.caption));
    w.button.dataset.iconAlign = p.iconAlign || 'left';
    w.button.classList.toggle('cv-icon-only', !p.caption);
}

defineKind('button', {
    render(w) {
        w.button = button('cv-btn');
        w.el.append(w.button);
        drawButton(w);
    },
    update: drawButton,
});

// Typing updates the state at once; the change event waits until the edit is committed (blur, Enter).
function bindTextInput(w, field, key, transform) {
    field.addEventListener('input', () => {
        const text = transform ? transform(field.value) : field.value;
        if (text !== field.value) replaceKeepingCaret(field, text);
        w.setState(key, text);
    });
    field.addEventListener('change', () => w.emit('change'));
}

function replaceKeepingCaret(field, text) {
    const caret = field.selectionStart + (text.length - field.value.length);
    field.value = text;
    field.setSelectionRange(caret, caret);
}

// Mask characters: 9 a digit, A a letter, * any character; the rest are literals typed for the user.
const MASK_SLOTS = {
    9: /\d/,
    A: /[A-Za-z]/,
    '*': /./
};

function applyMask(text, mask) {
    let out = '';
    let i = 0;
    for (const m of mask) {
        if (i >= text.length) break;
        const slot = MASK_SLOTS[m];
        if (!slot) {
            out += m;
            if (text[i] === m) i += 1;
            continue;
        }
        while (i < text.length && !slot.test(text[i])) i += 1;
        if (i < text.length) out += text[i++];
    }
    return out;
}

function editText(w, text) {
    const upper = w.props.upperCase ? text.toUpperCase() : text;
    return w.props.mask ? applyMask(upper, w.props.mask) : upper;
}

function clearEdit(w) {
    w.input.value = '';
    w.setState('text', '');
    w.emit('change');
    w.input.focus();
}

function drawEdit(w) {
    const p = w.props;
    const input = w.input;
    input.type = p.password ? 'password' : 'text';
    input.placeholder = p.placeholder ?? '';
    input.readOnly = Boolean(p.readOnly);
    if (p.maxLength > 0)
        input.maxLength = p.maxLength;
    else
        input.removeAttribute('maxlength');
    input.classList.toggle('cv-upper', Boolean(p.upperCase));
    w.clear.hidden = !p.clearButton || Boolean(p.readOnly);
    showValue(input, p.text);
}

defineKind('edit', {
    emits: ['change', 'enter'],
    render(w) {
        w.input = h('input', 'cv-input');
        w.input.autocomplete = 'off';
        w.clear = button('cv-field-clear', '', 'times');
        w.clear.tabIndex = -1;
        w.clear.title = 'Limpar';
        w.clear.addEventListener('click', () => clearEdit(w));
        fieldBody(w).append(w.input, w.clear);
        bindTextInput(w, w.input, 'text', (text) => editText(w, text));
        w.input.addEventListener('keydown', (event) => {
            if (event.key === 'Enter') w.emit('enter', {args: [event]});
        });
        drawEdit(w);
    },
    update: drawEdit,
});

function drawMemo(w) {
    w.area.placeholder = w.props.placeholder ?? '';
    w.area.readOnly = Boolean(w.props.readOnly);
    showValue(w.area, w.props.text);
}

defineKind('memo', {
    emits: ['change'],
    render(w) {
        w.area = h('textarea', 'cv-input cv-memo-area');
        fieldBody(w).append(w.area);
        bindTextInput(w, w.area, 'text');
        drawMemo(w);
    },
    update: drawMemo,
});

const HTML_TOOLS = [
    ['bold', 'bold', 'Negrito'],
    ['italic', 'italic', 'Itálico'],
    ['underline', 'underline', 'Sublinhado'],
    ['insertUnorderedList', 'list-ul', 'Lista'],
    ['insertOrderedList', 'list-ol', 'Lista numerada'],
    ['removeFormat', 'eraser', 'Limpar formatação'],
];

function htmlToolbar(w) {
    const bar = h('div', 'cv-htmlmemo-tools');
    for (const [command, icon, title] of HTML_TOOLS) {
        const tool = button('cv-tool', '', icon);
        tool.title = title;
        tool.addEventListener('mousedown', (event) => event.preventDefault());  // keep the selection
        tool.addEventListener('click', () => {
            document.execCommand(command);
            w.setState('html', w.editor.innerHTML);
        });
        bar.append(tool);
    }
    return bar;
}

function drawHtmlMemo(w) {
    const readOnly = Boolean(w.props.readOnly);
    w.editor.contentEditable = String(!readOnly);
    w.tools.hidden = readOnly;
    const html = w.props.html ?? '';
    if (w.editor.innerHTML !== html) w.editor.innerHTML = html;
}

defineKind('htmlmemo', {
    render(w) {
        w.tools = htmlToolbar(w);
        w.editor = h('div', 'cv-htmlmemo-editor');
        w.editor.addEventListener('input', () => w.setState('html', w.editor.innerHTML));
        fieldBody(w).append(w.tools, w.editor);
        drawHtmlMemo(w);
    },
    update: drawHtmlMemo,
});

function drawCheckBox(w) {
    w.box.checked = Boolean(w.props.checked);
    w.caption.textContent = w.props.caption ?? '';
}

defineKind('checkbox', {
    emits: ['change'],
    render(w) {
        const label = h('label', 'cv-check');
        w.box = h('input');
        w.box.type = 'checkbox';
        w.caption = h('span', 'cv-check-caption');
        label.append(w.box, w.caption);
        fieldBody(w).append(label);
        w.box.addEventListener('change', () => {
            w.setState('checked', w.box.checked);
            w.emit('change');
        });
        drawCheckBox(w);
    },
    update: drawCheckBox,
});

// An editable combo box is a text box with suggestions; a fixed one is a plain select.
function buildComboBox(w) {
    w.editable = Boolean(w.props.editable);
    w.field = h(w.editable ? 'input' : 'select', 'cv-input');
    w.body.replaceChildren(w.field);
    if (w.editable) {
        w.list = h('datalist');
        w.list.id = `${w.id}_list`;
        w.field.setAttribute('list', w.list.id);
        w.body.append(w.list);
    }
    w.field.addEventListener('input', () => w.setState('text', w.field.value));
    w.field.addEventListener('change', () => {
        w.setState('text', w.field.value);
        w.emit('change');
    });
}

function drawComboBox(w) {
    if (w.editable !== Boolean(w.props.editable)) buildComboBox(w);
    const options = (w.props.items || []).map((text) => {
        const option = h('option', '', text);
        option.value = text;
        return option;
    });
    (w.editable ? w.list : w.field).replaceChildren(...options);
    showValue(w.field, w.props.text);
}

defineKind('combobox', {
    emits: ['change'],
    render(w) {
        fieldBody(w);
        buildComboBox(w);
        drawComboBox(w);
    },
    update: drawComboBox,
});

// ---------------------------------------------------------------- lists (tom-select)

const QUERY_DELAY_MS = 300;

// Items come as texts or as {value, text}.
function choiceItems(items) {
    return (items || [])
        .map(
            (item) => typeof item === 'object' && item !== null ?
                {value: String(item.value), text: String(item.text ?? item.value)} :
                {value: String(item), text: String(item)});
}

function prefixScore(search) {
    const start = search.toLowerCase();
    return (item) => (String(item.text).toLowerCase().startsWith(start) ? 1 : 0);
}

// tom-select's own texts, in Portuguese.
const CHOICE_TEXTS = {
    no_results: () => '<div class="no-results">Nenhum resultado encontrado</div>',
    option_create: (data, escape) => `<div class="create">Adicionar <strong>${escape(data.input)}</strong>…</div>`,
    loading: () => '<div class="spinner" title="Carregando..."></div>',
};

function choiceSettings(w, settings) {
    return {
        render: CHOICE_TEXTS,
        valueField: 'value',
        labelField: 'text',
        searchField: ['text'],
        options: choiceItems(w.props.items),
        placeholder: w.props.placeholder ?? '',
        maxOptions: 1000,
        dropdownParent: 'body',
        ...settings,
    };
}

// Redraws the options and the selection without raising change events.
function drawChoices(w, changed, selection) {
    const ts = w.select;
    w.drawing = true;
    try {
        if ('items' in changed) {
            ts.clearOptions(() => false);
            ts.addOptions(choiceItems(w.props.items));
        }
        ts.setValue(selection(w), true);
        if (ts.isOpen) ts.refreshOptions(false);
    } finally {
        w.drawing = false;
    }
}

function lookupSelection(w) {
    const value = w.props.value;
    if (value === undefined || value === null || value === '') return [];
    if (!w.select.options[value])
        w.select.addOption({value: String(value), text: w.props.text ?? String(value)});
    return [String(value)];
}

// The list refreshes typed text on a throttle; a pick made before it fires would see that refresh open the
// list again, so the pick drops it.
function dropPendingRefresh(ts) {
    window.clearTimeout(ts.refreshTimeout);
    ts.refreshTimeout = null;
}

function lookupChanged(w) {
    dropPendingRefresh(w.select);
    if (w.drawing) return;
    const value = w.select.getValue();
    w.setState('value', value);
    w.setState('text', w.select.options[value]?.text ?? value);
    w.emit('change');
}

function lookupSettings(w) {
    const p = w.props;
    const settings =
        {maxItems: 1, create: Boolean(p.allowTyped), createOnBlur: Boolean(p.allowTyped), persist: false};
    if (!p.anyMatch) settings.score = prefixScore;
    if (p.clearButton) settings.plugins = {clear_button: {title: 'Limpar'}};
    return choiceSettings(w, settings);
}

// Extra buttons beside the list; a press reports the button's position.
function drawTriggers(w) {
    const triggers = (w.props.triggers || []).map((trigger, index) => {
        const el = button('cv-trigger', '', trigger.icon || 'ellipsis-h');
        el.title = trigger.hint ?? '';
        el.addEventListener('click', () => w.emit('trigger', {args: [index], data: {index}}));
        return el;
    });
    w.triggerBar.replaceChildren(...triggers);
    w.triggerBar.hidden = triggers.length === 0;
}

defineKind('lookup', {
    libraries: ['tom-select'],
    emits: ['change', 'query', 'trigger'],
    render(w) {
        const select = h('select');
        w.triggerBar = h('div', 'cv-triggers');
        fieldBody(w).append(select, w.triggerBar);
        w.select = new TomSelect(select, lookupSettings(w));
        w.select.on('change', () => lookupChanged(w));
        // A remote list asks the server for the items that match the typed text, and again on every opening.
        if (w.props.remote) {
            w.select.on('type', debounce((text) => w.send('query', {text}), QUERY_DELAY_MS));
            w.select.on('dropdown_open', () => w.send('query', {text: w.select.inputValue()}));
        }
        drawChoices(w, {}, lookupSelection);
        drawTriggers(w);
    },
    update(w, changed) {
        drawChoices(w, changed, lookupSelection);
        if ('triggers' in changed) drawTriggers(w);
    },
    destroy: (w) => w.select.destroy(),
});

function multiSelection(w) { return (w.props.selected || []).map(String); }

defineKind('multiselect', {
    libraries: ['tom-select'],
    emits: ['change'],
    render(w) {
        const select = h('select');
        select.multiple = true;
        fieldBody(w).append(select);
        w.select = new TomSelect(select, choiceSettings(w, {
                                     maxItems: null,
                                     hideSelected: false,
                                     closeAfterSelect: false,
                                     plugins: ['checkbox_options', 'remove_button'],
                                 }));
        w.select.on('change', () => {
            if (w.drawing) return;
            w.setState('selected', [].concat(w.select.getValue()));
            w.emit('change');
        });
        drawChoices(w, {}, multiSelection);
    },
    update: (w, changed) => drawChoices(w, changed, multiSelection),
    destroy: (w) => w.select.destroy(),
});

// ---------------------------------------------------------------- date

function drawDate(w) {
    w.input.placeholder = w.props.placeholder ?? '';
    const value = w.props.value ?? '';
    if (w.input.value !== value) w.picker.setDate(value || null, false, 'd/m/Y');
}

// flatpickr's Portuguese leaves its hover and screen-reader texts in English.
function pickerTexts() {
    return {
        ...(window.flatpickr.l10ns?.pt ?? {}),
        weekAbbreviation: 'Sem',
        scrollTitle: 'Role para alterar',
        toggleTitle: 'Clique para alternar',
        yearAriaLabel: 'Ano',
        monthAriaLabel: 'Mês',
        hourAriaLabel: 'Hora',
        minuteAriaLabel: 'Minuto',
    };
}

defineKind('date', {
    libraries: ['flatpickr'],
    emits: ['change'],
    render(w) {
        w.input = h('input', 'cv-input');
        w.input.autocomplete = 'off';
        fieldBody(w).append(w.input, iconElement('calendar cv-field-icon'));
        w.picker = flatpickr(w.input, {
            dateFormat: 'd/m/Y',
            allowInput: true,
            // A phone's own date field would show the device's order (12/17/2026 on an English phone).
            disableMobile: true,
            locale: pickerTexts(),
            onChange: () => {
                w.setState('value', w.input.value);
                w.emit('change');
            },
        });
        drawDate(w);
    },
    update: drawDate,
    destroy: (w) => w.picker.destroy(),
});

// ---------------------------------------------------------------- tree menu

function treeNode(w, node, depth) {
    const item = h('li', 'cv-tree-node');
    const row = h('div', 'cv-tree-row');
    row.style.setProperty('--depth', depth);
    row.title = node.text ?? '';
    const children = node.children || [];
    row.append(
        iconElement(node.icon || (children.length ? 'folder' : 'circle-thin')),
        h('span', 'cv-tree-text', node.text ?? ''));
    item.append(row);
    w.nodeIds.set(row, node.id);
    if (children.length) {
        row.append(iconElement('angle-down cv-tree-caret'));
        item.classList.add('cv-tree-parent');
        item.classList.toggle('cv-open', Boolean(node.expanded));
        item.append(treeList(w, children, depth + 1));
    }
    return item;
}

function treeList(w, nodes, depth) {
    const list = h('ul', 'cv-tree-list');
    list.append(...nodes.map((node) => treeNode(w, node, depth)));
    return list;
}

function treeClick(w, event) {
    const row = event.target.closest('.cv-tree-row');
    if (!row) return;
    const item = row.parentElement;
    if (item.classList.contains('cv-tree-parent')) {
        item.classList.toggle('cv-open');
    } else {
        w.el.querySelectorAll('.cv-selected').forEach((el) => el.classList.remove('cv-selected'));
        shutFlyout(w, item);
    }
    row.classList.add('cv-selected');
    w.emit('click', {args: [event], data: {id: w.nodeIds.get(row)}});
}

// A folded tree shows a group's options while the pointer is over the group. Once an option is picked the
// group stays shut until the pointer leaves the place where group and options were, or comes back onto the
// group: otherwise the pointer, resting on the picked option or on its way from there to the screen, would
// hold the options open over the screen's first controls.
function shutFlyout(w, item) {
    if (!w.el.classList.contains('cv-micro')) return;
    const groups = w.el.querySelectorAll(':scope > .cv-tree-list > .cv-tree-parent');
    const group = [...groups].find((top) => top.contains(item));
    if (!group) return;
    const area = [...group.children].map((el) => el.getBoundingClientRect());
    const inside = (event) => area.some(
        (box) => event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top &&
            event.clientY <= box.bottom);
    const row = group.querySelector(':scope > .cv-tree-row');
    const reopen = (event) => {
        if (inside(event) && event.type !== 'pointerenter') return;
        group.classList.remove('cv-flyout-shut');
        document.removeEventListener('pointermove', reopen);
        row.removeEventListener('pointerenter', reopen);
    };
    group.classList.add('cv-flyout-shut');
    document.addEventListener('pointermove', reopen);
    row.addEventListener('pointerenter', reopen);
}

function drawTreeWidth(w) {
    const p = w.props;
    w.el.classList.toggle('cv-micro', Boolean(p.micro));
    if (p.width === undefined || p.width === null) {
        w.el.style.width = cssLength(p.micro ? p.microWidth ?? 48 : p.expandedWidth ?? 280);
    }
}

function drawTreeNodes(w) {
    w.nodeIds = new WeakMap();
    w.el.replaceChildren(treeList(w, w.props.nodes || [], 0));
}

defineKind('treemenu', {
    emits: ['click'],
    render(w) {
        w.el.addEventListener('click', (event) => treeClick(w, event));
        drawTreeNodes(w);
        drawTreeWidth(w);
    },
    update(w, changed) {
        if ('nodes' in changed) drawTreeNodes(w);
        drawTreeWidth(w);
    },
});

// ---------------------------------------------------------------- page control

function sheetsOf(control) { return control.children.filter((child) => child.kind === 'tabsheet'); }

// The active sheet, or the first visible one when the server named none.
function showActiveSheet(control) {
    const sheets = sheetsOf(control);
    const visible = sheets.filter((sheet) => sheet.props.visible !== false);
    const active = visible.find((sheet) => sheet.handle === control.props.active) || visible[0];
    for (const sheet of sheets) {
        sheet.el.classList.toggle('cv-active', sheet === active);
        sheet.tab.classList.toggle('cv-active', sheet === active);
        sheet.tab.hidden = sheet.props.visible === false;
    }
    active?.tab.scrollIntoView({block: 'nearest', inline: 'nearest'});
}

function activateSheet(control, sheet) {
    if (control.props.active === sheet.handle) return;
    control.setState('active', sheet.handle);
    showActiveSheet(control);
    control.emit('change', {data: {w: sheet.handle}});
}

defineKind('pagecontrol', {
    emits: ['change', 'close'],
    render(w) {
        w.strip = h('div', 'cv-tabstrip');
        w.strip.setAttribute('role', 'tablist');
        w.container = h('div', 'cv-tabbody cv-container');
        w.el.append(w.strip, w.container);
    },
    update(w, changed) {
        if ('active' in changed) showActiveSheet(w);
    },
});

function sheetTab(sheet) {
    const tab = h('div', 'cv-tab');
    tab.setAttribute('role', 'tab');
    // A disabled sheet keeps its tab, greyed, and cannot be chosen.
    tab.addEventListener('click', () => sheet.props.enabled !== false && activateSheet(sheet.parent, sheet));
    return tab;
}

function drawSheetTab(sheet) {
    const p = sheet.props;
    sheet.tab.replaceChildren();
    sheet.tab.classList.toggle('cv-disabled', p.enabled === false);
    if (p.icon) sheet.tab.append(iconElement(p.icon));
    sheet.tab.append(h('span', 'cv-tab-caption', p.caption ?? ''));
    if (p.closable) {
        const closer = button('cv-tab-close', '', 'times');
        closer.title = 'Fechar';
        closer.addEventListener('click', (event) => {
            event.stopPropagation();
            sheet.parent.emit('close', {data: {w: sheet.handle}});
        });
        sheet.tab.append(closer);
    }
}

function insertTab(sheet) {
    const siblings = sheetsOf(sheet.parent);
    const next = siblings.slice(siblings.indexOf(sheet) + 1).find((s) => s.tab);
    sheet.parent.strip.insertBefore(sheet.tab, next ? next.tab : null);
}

defineKind('tabsheet', {
    render(w) {
        applyLayout(w);
        if (w.parent?.kind !== 'pagecontrol') return;
        w.tab = sheetTab(w);
        drawSheetTab(w);
        insertTab(w);
        showActiveSheet(w.parent);
    },
    update(w) {
        applyLayout(w);
        if (!w.tab) return;
        drawSheetTab(w);
        showActiveSheet(w.parent);
    },
    destroy(w) {
        if (!w.tab) return;
        w.tab.remove();
        w.props.visible = false;  // it goes away: let a sibling take its place
        showActiveSheet(w.parent);
    },
});

// ---------------------------------------------------------------- popup menu

function drawMenu(w) {
    w.ids = new WeakMap();
    const items = (w.props.items || []).map((item) => {
        const entry = h('li', 'cv-menu-item');
        entry.setAttribute('role', 'menuitem');
        entry.append(iconElement(item.icon || 'fw'), h('span', '', item.text ?? ''));
        w.ids.set(entry, item.id);
        return entry;
    });
    w.list.replaceChildren(...items);
}

function closeMenu(w) {
    w.el.classList.remove('cv-open');
    document.removeEventListener('mousedown', w.outside, true);
    document.removeEventListener('keydown', w.escape, true);
}

function openMenu(w, x, y) {
    const el = w.el;
    el.style.zIndex = nextLayer();
    el.classList.add('cv-open');
    const maxX = window.scrollX + document.documentElement.clientWidth - el.offsetWidth - 4;
    const maxY = window.scrollY + document.documentElement.clientHeight - el.offsetHeight - 4;
    el.style.left = `${Math.max(0, Math.min(x, maxX))}px`;
    el.style.top = `${Math.max(0, Math.min(y, maxY))}px`;
    document.addEventListener('mousedown', w.outside, true);
    document.addEventListener('keydown', w.escape, true);
}

defineKind('popupmenu', {
    emits: ['click'],
    render(w) {
        // Menus float over everything, so they live at the top of the document.
        document.body.append(w.el);
        w.list = h('ul', 'cv-menu-list');
        w.list.setAttribute('role', 'menu');
        w.el.append(w.list);
        w.outside = (event) => {
            if (!w.el.contains(event.target)) closeMenu(w);
        };
        w.escape = (event) => {
            if (event.key === 'Escape') closeMenu(w);
        };
        w.list.addEventListener('click', (event) => {
            const entry = event.target.closest('.cv-menu-item');
            if (!entry) return;
            closeMenu(w);
            w.emit('click', {args: [event], data: {id: w.ids.get(entry)}});
        });
        drawMenu(w);
    },
    update: drawMenu,
    methods: {popup: openMenu},
    destroy: closeMenu,
});

// ---------------------------------------------------------------- colour palette

const DEFAULT_COLOURS = [
    '000000', '993300', '333300', '003300', '003366', '000080', '333399', '333333', '800000', 'FF6600',
    '808000', '008000', '008080', '0000FF', '666699', '808080', 'FF0000', 'FF9900', '99CC00', '339966',
    '33CCCC', '3366FF', '800080', '969696', 'FF00FF', 'FFCC00', 'FFFF00', '00FF00', '00FFFF', '00CCFF',
    '993366', 'C0C0C0', 'FF99CC', 'FFCC99', 'FFFF99', 'CCFFCC', 'CCFFFF', '99CCFF', 'CC99FF', 'FFFFFF',
];

// "#ea4335", "EA4335" and "ea4335 " all name the colour "#EA4335".
function hashColour(text) {
    const hex = String(text ?? '').trim().replace(/^#/, '').toUpperCase();
    return hex ? `#${hex}` : '';
}

function markColour(w, colour) {
    const wanted = hashColour(colour);
    for (const swatch of w.el.children) {
        swatch.classList.toggle('cv-selected', swatch.dataset.colour === wanted);
    }
}

function drawPalette(w) {
    const swatches = (w.props.colors || DEFAULT_COLOURS).map((text) => {
        const swatch = h('button', 'cv-swatch');
        swatch.type = 'button';
        swatch.dataset.colour = hashColour(text);
        swatch.style.backgroundColor = swatch.dataset.colour;
        swatch.title = swatch.dataset.colour;
        return swatch;
    });
    w.el.replaceChildren(...swatches);
    markColour(w, w.props.value);
}

defineKind('colorpalette', {
    emits: ['select'],
    render(w) {
        w.el.addEventListener('click', (event) => {
            const swatch = event.target.closest('.cv-swatch');
            if (!swatch) return;
            w.setState('value', swatch.dataset.colour);
            markColour(w, swatch.dataset.colour);
            w.emit('select', {args: [swatch.dataset.colour], data: {color: swatch.dataset.colour}});
        });
        drawPalette(w);
    },
    update(w, changed) {
        if ('colors' in changed)
            drawPalette(w);
        else
            markColour(w, w.props.value);
    },
    methods: {
        select(w, colour) {
            w.setState('value', hashColour(colour));
            markColour(w, colour);
        },
    },
});

// ---------------------------------------------------------------- code editors, HTML frame

function drawCodeEditor(w) {
    const editor = w.editor;
    editor.setOption('readOnly', Boolean(w.props.readOnly));
    const text = w.props.text ?? '';
    if (editor.getValue() === text) return;
    w.drawing = true;
    editor.setValue(text);
    w.drawing = false;
}

// A CodeMirror editor whose text is the state `text`; options() gives the language's own settings once the
// libraries are there.
function defineCodeEditor(kind, libraries, options) {
    defineKind(kind, {
        libraries,
        render(w) {
            w.editor = CodeMirror(fieldBody(w), {
                lineNumbers: true,
                matchBrackets: true,
                indentUnit: 2,
                lineWrapping: false,
                ...options(),
            });
            w.editor.on('change', () => {
                if (!w.drawing) w.setState('text', w.editor.getValue());
            });
            w.refresher = new ResizeObserver(() => w.editor.refresh());
            w.refresher.observe(w.el);
            drawCodeEditor(w);
        },
        update: drawCodeEditor,
        destroy: (w) => w.refresher.disconnect(),
    });
}

defineCodeEditor('sqleditor', ['codemirror'], () => ({
    mode: 'text/x-plsql',
    extraKeys: CodeMirror.showHint ? {'Ctrl-Space': 'autocomplete'} : {},
}));
defineCodeEditor('htmlsource', ['codemirror', 'codemirror-html'], () => ({mode: 'htmlmixed', lineWrapping: true}));

// jQuery's html() also runs the scripts of the fragment (the progress ring is drawn that way).
function drawHtmlFrame(w) { $(w.el).html(w.props.html ?? ''); }

defineKind('htmlframe', {render: drawHtmlFrame, update: drawHtmlFrame});

// ---------------------------------------------------------------- upload

const HTTP_TOO_LARGE = 413;

function tooLargeText(limit) { return `O arquivo excede o tamanho máximo de ${formatBytes(limit)}.`; }

// The upload route stores the file and raises "completed" on the server; the page only sends it.
function uploadFile(w, file, dialog) {
    const limit = w.props.maxBytes;
    if (limit > 0 && file.size > limit) {
        showToast({kind: 'error', text: tooLargeText(limit)});
        return;
    }
    const form = new FormData();
    form.append('file', file, file.name);
    // XMLHttpRequest, not fetch: only it reports the upload's progress.
    const request = new XMLHttpRequest();
    request.open('POST', w.props.url);
    request.upload.addEventListener('progress', (event) => {
        if (event.lengthComputable) dialog.progress(event.loaded / event.total);
    });
    request.addEventListener('load', () => {
        if (request.status >= 200 && request.status < 300)
            dialog.close();
        else
            uploadFailed(dialog, request.status === HTTP_TOO_LARGE ? tooLargeText(limit) : null);
    });
    request.addEventListener('error', () => uploadFailed(dialog));
    dialog.start(file.name);
    request.send(form);
}

function uploadFailed(dialog, message) {
    dialog.fail();
    showToast({kind: 'error', text: message || 'Falha ao enviar o arquivo.'});
}

function fileInput(w) {
    const input = h('input');
    input.type = 'file';
    input.hidden = true;
    if (w.props.accept) input.accept = w.props.accept;
    return input;
}

// The upload dialog the server opens with the method execute(); its title is the widget's caption.
function openUploadDialog(w) {
    const shade = overlay('cv-shade');
    const box = h('div', 'cv-dialog cv-upload-dialog');
    const input = fileInput(w);
    const choose = button('cv-btn cv-btn-primary', 'Escolher arquivo', 'upload');
    const status = h('div', 'cv-upload-status');
    const name = h('span', 'cv-upload-name');
    const fill = h('div', 'cv-progress-fill');
    status.append(name, h('div', 'cv-progress'));
    status.lastChild.append(fill);
    status.hidden = true;
    const control = h('div', 'cv-upload-control');
    control.append(input, choose, status);
    const dialog = {
        start(fileName) {
            status.hidden = false;
            name.textContent = fileName;
            control.classList.remove('cv-failed');
            choose.disabled = true;
            dialog.progress(0);
        },
        progress: (share) => (fill.style.width = `${Math.round(share * 100)}%`),
        fail() {
            control.classList.add('cv-failed');
            choose.disabled = false;
        },
        close: () => shade.remove(),
    };
    choose.addEventListener('click', () => input.click());
    input.addEventListener('change', () => {
        if (input.files.length) uploadFile(w, input.files[0], dialog);
        input.value = '';
    });
    box.append(
        h('div', 'cv-dialog-title', w.props.caption || 'Upload'), control,
        dialogButtons(['Cancelar'], dialog.close, -1));
    shade.append(box);
    choose.focus();
}

defineKind('upload', {
    render() {},
    methods: {execute: openUploadDialog},
});

// ---------------------------------------------------------------- timer

// Ticks every interval while enabled; a run-once timer stops after one tick until restarted.
function scheduleTimer(w) {
    clearInterval(w.interval);
    w.interval = 0;
    const {enabled, interval, runOnce} = w.props;
    if (enabled === false || !(interval > 0)) return;
    w.interval = setInterval(() => {
        if (runOnce) clearInterval(w.interval);
        w.emit('timer');
    }, interval);
}

defineKind('timer', {
    emits: ['timer'],
    render: scheduleTimer,
    update: scheduleTimer,
    methods: {restart: scheduleTimer},
    destroy: (w) => clearInterval(w.interval),
});

// ---------------------------------------------------------------- the early screen

// The page may carry the session's first screen already drawn ([data-cv-early], see PageShell), so the user
// types before this runtime and the session are there. Once the session's own screen is drawn, the copy goes:
// what was typed, the focus and a pressed button pass to the elements at the same place in the widgets of
// the same ids.
let earlyScreen = document.querySelector('[data-cv-early]');

function adoptEarlyScreen() {
    if (!earlyScreen || rootWidgets().length === 0) return;
    const early = earlyScreen;
    earlyScreen = null;
    const focused = early.contains(document.activeElement) ? document.activeElement : null;
    const selection = focused?.tagName === 'INPUT' ? [focused.selectionStart, focused.selectionEnd] : null;
    early.remove();
    for (const input of early.querySelectorAll('input')) {
        const twin = earlyTwin(input);
        if (!twin || input.value === '' || twin.value !== '') continue;
        twin.value = input.value;
        twin.dispatchEvent(new Event('input'));  // the widget takes it as typed
    }
    const focusTwin = focused && earlyTwin(focused);
    focusTwin?.focus();
    if (selection && focusTwin?.setSelectionRange) focusTwin.setSelectionRange(...selection);
    if (early.dataset.pressed) document.getElementById(early.dataset.pressed)?.querySelector('.cv-btn')?.click();
}

function earlyTwin(el) {
    const owner = el.closest('.cv-widget');
    const twinOwner = owner && document.getElementById(owner.id);
    if (!twinOwner) return null;
    const at = [...owner.querySelectorAll(el.tagName)].indexOf(el);
    return twinOwner.querySelectorAll(el.tagName)[at] ?? null;
}

// ---------------------------------------------------------------- public API and start

window.ajaxRequest = ajaxRequest;

window.Corvane = Object.freeze({
    defineKind,
    applyBatch,
    ajaxRequest,
    layout: applyLayout,
    byId: (id) => findWidget((w) => w.id === id)?.sender ?? null,
    byName: (name) => findWidget((w) => w.name === name)?.sender ?? null,
    Sender,
    iconClass,
    cssLength,
    toast: (kind, text, ms) => showToast({kind, text, ms}),
    widgets,  // handle -> widget, for tests and debugging
});

let started = false;

function start() {
    if (started) return;
    started = true;
    rootLayer();
    addEventListener('pagehide', onPageHide);
    addEventListener('pageshow', onPageShow);
    connect();
}

// Start after every script of the page ran, so every kind is defined: the page shell runs them after its
// first paint and says when the last one ran; scripts the parser loads (deferred) have all run at
// DOMContentLoaded.
if (document.readyState === 'loading')
    document.addEventListener('DOMContentLoaded', start, {once: true});
else
    addEventListener('corvane-scripts', start, {once: true});
})();
