/*
 * The "grid" kind of the CorvaneBI runtime: a Tabulator table over rows that stay on the server.
 *
 * The table never holds more than the page (or, without paging, the chunks scrolled to so far) it asked the
 * server for: Tabulator's remote paging / progressive loading call requestRows, which sends a "rows" event
 * and waits for the server's "rows" call. Sorting, filtering, grouping order and summaries are the
 * server's; the browser only draws them. The protocol is described in docs/grid.md.
 */
(function() {
'use strict';

const EVENTS = ['rows', 'cellclick', 'action', 'edit', 'colfilter', 'clearfilters', 'drop'];
// Properties that change how Tabulator is built: the table is made again.
const STRUCTURE = [
    'paging',
    'pageSize',
    'chunkSize',
    'groupField',
    'groupCollapsible',
    'groupStartOpen',
    'checkboxSelect',
    'multiSelect',
    'rowDragDrop',
    'dragGroup',
    'loadMask',
    'groupSummaries',
    'grandTotal',
    'emptyText',
];
const LANGUAGE = {
    pagination: {
        first: '«',
        first_title: 'Primeira página',
        last: '»',
        last_title: 'Última página',
        prev: '‹',
        prev_title: 'Página anterior',
        next: '›',
        next_title: 'Próxima página',
        all: 'Todos',
        page_size: 'Registros por página',
        counter: {showing: 'Mostrando', of: 'de', rows: 'registros', pages: 'páginas'},
    },
    data: {loading: 'Carregando...', error: 'Erro ao carregar os registros'},
    headerFilters: {default: 'filtrar coluna...'},
    groups: {item: 'registro', items: 'registros'},
};

function h(tag, className, text) {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined && text !== null) el.textContent = String(text);
    return el;
}

function applyStyle(el, style) {
    el.style.fontWeight = style?.bold ? 'bold' : '';
    el.style.fontStyle = style?.italic ? 'italic' : '';
    el.style.color = style?.color || '';
}

// Tabulator fields are the column's place in the server's list: two columns may show one field.
const fieldOf = (index) => `c${index}`;
const indexOf = (field) => Number(String(field).slice(1));

// ---------------------------------------------------------------- rows from the server

// Hidden or disabled (the grid or a container): the server would ignore the request.
function blocked(w) { return Boolean(w.el.closest('[inert], .cv-hidden')); }

function requestRows(w, params) {
    if (blocked(w)) {
        reloadWhenFree(w);
        return Promise.resolve({last_page: 1, last_row: 0, data: []});
    }
    const sorter = Array.isArray(params.sort) ? params.sort[0] : null;
    const sort = sorter ? {col: indexOf(sorter.field), dir: sorter.dir} : null;
    const pushed = takePushed(w, params, sort);
    if (pushed) return Promise.resolve(decodeRows(w, pushed));
    const req = ++w.lastRequest;
    return new Promise((resolve, reject) => {
        w.requests.set(req, {resolve, reject});
        const sent = w.send('rows', undefined, {req, page: params.page ?? 1, size: params.size, sort});
        if (!sent) {
            w.requests.delete(req);
            reject(new Error('sem conexão'));
        }
    });
}

function reloadWhenFree(w) {
    if (w.freeWatch) return;
    w.freeWatch = new MutationObserver(() => {
        if (blocked(w)) return;
        w.freeWatch.disconnect();
        w.freeWatch = null;
        w.table?.setData();
    });
    w.freeWatch.observe(
        document.body, {attributes: true, attributeFilter: ['inert', 'class'], subtree: true});
}

// A reload may carry the page it leads to, read with the rows: the one request for that page, of that size
// and in the order the server holds, takes it instead of asking.
function keepPushed(w, reloadInfo) {
    w.pushed = reloadInfo?.first ? {n: reloadInfo.n, page: reloadInfo.page, answer: reloadInfo.first} : null;
}

function takePushed(w, params, sort) {
    const pushed = w.pushed;
    const answer = pushed?.answer;
    const sameOrder = !sort || (answer?.sort && answer.sort.col === sort.col && answer.sort.dir === sort.dir);
    if (!answer || pushed.page !== (params.page ?? 1) || answer.size !== params.size || !sameOrder)
        return null;
    w.pushed = null;
    w.servedReload = pushed.n;
    return answer;
}

// The server's answer to a request.
function receiveRows(w, answer) {
    const pending = w.requests.get(answer.req);
    if (!pending) return;
    w.requests.delete(answer.req);
    if (answer.error)
        pending.reject(new Error('erro no servidor'));
    else
        pending.resolve(decodeRows(w, answer));
}

// Rows come as arrays [key, group (when grouped), value...] in the order of answer.cols.
function decodeRows(w, answer) {
    const grouped = Boolean(answer.grouped);
    const cols = answer.cols || [];
    const data = (answer.rows || []).map((row, position) => {
        const record = {_k: row[0], _st: answer.styles?.[position] || {}};
        if (grouped) record._g = row[1];
        cols.forEach((col, i) => (record[fieldOf(col)] = row[i + (grouped ? 2 : 1)]));
        return record;
    });
    // Chunks after the first add to what the table holds already.
    w.groups = answer.page > 1 && !w.props.paging ? {...w.groups, ...answer.groups} : answer.groups || {};
    w.totals = answer.totals || {};
    return {last_page: answer.last_page, last_row: answer.last_row, data};
}

function reload(w, reloadInfo) {
    // The table's first load already showed what this reload brought.
    if (!w.table || (reloadInfo?.n !== undefined && reloadInfo.n === w.servedReload)) return;
    if (!w.built) {
        // The first page is still on its way: the reload (its true row count, say) follows once it is in.
        w.pendingReload = reloadInfo ?? {};
        return;
    }
    if (w.props.paging)
        w.table.setPage(reloadInfo?.page > 0 ? reloadInfo.page : w.table.getPage() || 1);
    else
        w.table.setData();
}

// ---------------------------------------------------------------- cells

function cellFormatter(index, column) {
    return (cell) => {
        const el = cell.getElement();
        applyStyle(el, cell.getRow().getData()._st?.[index]);
        if (column.memo) el.style.whiteSpace = 'pre-wrap';
        return document.createTextNode(cell.getValue() ?? '');
    };
}

function actionFormatter(w, index, actions) {
    return (cell) => {
        const bar = h('span', 'cv-grid-actions');
        actions.forEach((action, btn) => {
            const el = h('button', `cv-grid-action ${Corvane.iconClass(action.icon)}`);
            el.type = 'button';
            el.title = action.hint ?? '';
            el.addEventListener('click', (event) => {
                event.stopPropagation();
                w.send('action', undefined, {key: cell.getRow().getData()._k, col: index, btn});
            });
            bar.append(el);
        });
        return bar;
    };
}

// The summary texts come with the rows; a calc only tells which group its row belongs to.
function summaryCalc(values, data) { return {group: data.length ? data[0]._g : null}; }

function summaryFormatter(w, index) {
    return (cell, params, onRendered) => {
        const el = cell.getElement();
        const group = cell.getValue()?.group;
        onRendered(() => {
            // The grand total row lives in the footer, group summary rows among the rows.
            const inFooter = Boolean(el.closest('.tabulator-footer'));
            const summary = inFooter ? w.totals?.[index] : w.groups?.[group]?.summary?.[index];
            el.textContent = summary?.text ?? '';
            applyStyle(el, summary?.style);
        });
        return '';
    };
}

// A filter box in the column header; the server hears of its text once typing stopped for the delay.
function filterEditor(w, index, filter) {
    return () => {
        const box = h('div', 'cv-grid-filter');
        const input = h('input', 'cv-grid-filter-input');
        input.type = 'text';
        input.placeholder = filter.placeholder ?? '';
        input.value = filter.text ?? '';
        if (filter.upperCase) input.classList.add('cv-upper');
        let timer = 0;
        const report = () => {
            clearTimeout(timer);
            const value = filter.upperCase ? input.value.toUpperCase() : input.value;
            w.send('colfilter', undefined, {col: index, value});
        };
        input.addEventListener('input', () => {
            clearTimeout(timer);
            timer = setTimeout(report, filter.delay ?? 250);
        });
        input.addEventListener('keydown', (event) => {
            event.stopPropagation();
            if (event.key === 'Enter') report();
        });
        box.addEventListener('mousedown', (event) => event.stopPropagation());
        box.append(input);
        if (filter.clearButton !== false) {
            const clear = h('span', 'cv-grid-filter-clear fa fa-times');
            clear.title = 'Limpar';
            clear.addEventListener('click', () => {
                if (input.value === '') return;
                input.value = '';
                report();
            });
            box.append(clear);
        }
        w.filterInputs.set(index, input);
        return box;
    };
}

// Room for the buttons and the caption ("Ações"), not a share of the free width.
const ACTION_BUTTON_PX = 28;
const ACTION_COLUMN_MIN_PX = 72;
function actionColumnWidth(buttons) {
    return Math.max(ACTION_COLUMN_MIN_PX, 16 + ACTION_BUTTON_PX * buttons);
}

// Below its title's width (or the width its figures need, when the server says) a column is not squeezed: the
// table scrolls sideways inside its panel instead of cutting "1.054.460,55" to "1.054.46…".
const MIN_COLUMN_PX = 64;
const TITLE_CHAR_PX = 8;
function minimumWidth(column) {
    const title = MIN_COLUMN_PX + TITLE_CHAR_PX * Math.min(20, String(column.title ?? '').length) / 2;
    return Math.max(title, column.minWidth ?? 0);
}

function columnDefinition(w, column, index) {
    const p = w.props;
    const def = {title: column.title ?? '', field: fieldOf(index), visible: column.visible !== false};
    if (!column.actions) def.minWidth = minimumWidth(column);
    if (column.width > 0) def.width = column.width;
    if (column.flex > 0) def.widthGrow = column.flex;
    if (column.actions) {
        return {
            ...def,
            width: column.width > 0 ? column.width : actionColumnWidth(column.actions.length),
            widthGrow: undefined,
            resizable: false,
            headerSort: false,
            hozAlign: 'center',
            headerHozAlign: 'center',
            formatter: actionFormatter(w, index, column.actions)
        };
    }
    def.headerSort = Boolean(column.sortable);
    def.formatter = cellFormatter(index, column);
    if (p.drill && column.field === p.drill.field) drillable(def, p.drill.hint);
    if (column.editor) {
        def.editor = column.editor;
        if (column.editor === 'list') def.editorParams = {values: column.items || []};
        def.editable = () => p.enabled !== false;
    }
    if (column.filter) {
        def.headerFilter = filterEditor(w, index, column.filter);
        def.headerFilterLiveFilter = false;
    }
    if (column.summary && (p.grandTotal !== false || (p.groupField && p.groupSummaries !== false))) {
        def.bottomCalc = summaryCalc;
        def.bottomCalcFormatter = summaryFormatter(w, index);
    }
    return def;
}

// The cells of the column a table drills down by show the pointer and the hint.
function drillable(def, hint) {
    const format = def.formatter;
    def.cssClass = 'cv-drillable';
    def.formatter = (cell, params, onRendered) => {
        cell.getElement().title = hint;
        return format(cell, params, onRendered);
    };
}

function selectionColumn(w) {
    return {
        formatter: 'rowSelection',
        titleFormatter: w.props.multiSelect ? 'rowSelection' : undefined,
        headerSort: false,
        hozAlign: 'center',
        headerHozAlign: 'center',
        width: 40,
        frozen: true,
    };
}

function columnDefinitions(w) {
    const defs = (w.props.columns || []).map((column, index) => columnDefinition(w, column, index));
    return w.props.checkboxSelect ? [selectionColumn(w), ...defs] : defs;
}

// The columns without their filter texts: a change of these alone does not rebuild the table.
function columnsShape(columns) {
    return JSON.stringify(
        (columns || []).map((c) => (c.filter ? {...c, filter: {...c.filter, text: undefined}} : c)));
}

function showFilterTexts(w) {
    (w.props.columns || []).forEach((column, index) => {
        const input = w.filterInputs.get(index);
        // The box the user is typing into stays as it is.
        if (input && column.filter && input !== document.activeElement)
            input.value = column.filter.text ?? '';
    });
}

function clearFilters(w) {
    w.filterInputs.forEach((input) => (input.value = ''));
    w.send('clearfilters');
}

// ---------------------------------------------------------------- rows, selection, drag and drop

function markRow(w, row) {
    const el = row.getElement();
    const key = row.getData()._k;
    if (key === undefined) return;  // a summary row
    el.dataset.cvKey = key;
    el.classList.toggle('cv-grid-current', key === w.props.current);
    el.draggable = canDrag(w);
}

function markCurrent(w) {
    w.table?.getRows().forEach((row) => {
        row.getElement().classList.toggle('cv-grid-current', row.getData()._k === w.props.current);
    });
}

function selectedKeys(w) { return w.table.getSelectedData().map((data) => data._k); }

function canDrag(w) { return Boolean(w.props.rowDragDrop || w.props.dragGroup); }

// One drag at a time in the page: what is being dragged, from which grid; `refusal` is the reason of the
// refusing grid the pointer is over, if any.
let dragging = null;
// The grids of the page, to show every target of a drag and the reasons of those that refuse it.
const grids = new Set();

function inDragGroup(w) {
    return dragging.source === w.handle || (Boolean(w.props.dragGroup) && dragging.group === w.props.dragGroup);
}

function accepts(w) {
    if (!dragging || w.props.dropRefusal || w.props.enabled === false) return false;
    if (dragging.source === w.handle) return Boolean(w.props.rowDragDrop);
    return Boolean(w.props.dragGroup) && dragging.group === w.props.dragGroup;
}

// A grid of the drag's group that says why it takes no rows (a disabled grid is inert: found by its box).
function refusingGridAt(x, y) {
    for (const w of grids) {
        if (!w.props.dropRefusal || !inDragGroup(w) || w.el.classList.contains('cv-hidden')) continue;
        const box = w.el.getBoundingClientRect();
        if (x >= box.left && x <= box.right && y >= box.top && y <= box.bottom) return w;
    }
    return null;
}

function rowAt(event) { return event.target.closest?.('.tabulator-row[data-cv-key]') || null; }

function dropPlace(event, rowEl) {
    if (!rowEl) return {to: null, pos: 'after'};
    const box = rowEl.getBoundingClientRect();
    return {
        to: Number(rowEl.dataset.cvKey),
        pos: event.clientY - box.top > box.height / 2 ? 'after' : 'before'
    };
}

function clearDropMarks(w) {
    w.el.querySelectorAll('.cv-drop-before, .cv-drop-after')
        .forEach((el) => el.classList.remove('cv-drop-before', 'cv-drop-after'));
}

const DRAG_MARKS = ['cv-drop-ready', 'cv-drop-over', 'cv-drop-refused'];

// The reason a refused drop gives, shown over the grid while rows are dragged over it.
function showRefusal(w) { w.el.dataset.cvRefusal = w.props.dropRefusal || ''; }

function endDrag() {
    grids.forEach((g) => {
        g.el.classList.remove(...DRAG_MARKS);
        clearDropMarks(g);
    });
    dragging = null;
}

// What follows the pointer: the first cell's text of the dragged row, and how many more rows go along.
function dragImage(rowEl, count) {
    const cell = [...rowEl.querySelectorAll('.tabulator-cell')].find((c) => c.textContent.trim());
    const image = h('div', 'cv-drag-image', cell ? cell.textContent.trim() : '');
    if (count > 1) image.append(h('span', 'cv-drag-count', `+${count - 1}`));
    document.body.append(image);
    setTimeout(() => image.remove());
    return image;
}

document.addEventListener('dragover', (event) => {
    if (!dragging) return;
    const refusing = refusingGridAt(event.clientX, event.clientY);
    grids.forEach((g) => g.el.classList.toggle('cv-drop-refused', g === refusing));
    dragging.refusal = refusing ? refusing.props.dropRefusal : '';
});

function bindDragAndDrop(w) {
    const target = w.tableEl;
    target.addEventListener('dragstart', (event) => {
        const rowEl = rowAt(event);
        if (!rowEl || !canDrag(w)) return;
        const key = Number(rowEl.dataset.cvKey);
        const selected = selectedKeys(w);
        // Dragging a selected row takes the whole selection along, the dragged row first.
        const keys = selected.includes(key) ? [key, ...selected.filter((k) => k !== key)] : [key];
        dragging = {source: w.handle, name: w.name, group: w.props.dragGroup || '', keys, refusal: ''};
        event.dataTransfer.effectAllowed = 'copyMove';
        event.dataTransfer.setData('text/plain', String(key));
        event.dataTransfer.setDragImage(dragImage(rowEl, keys.length), 12, 12);
        grids.forEach((g) => g.el.classList.toggle('cv-drop-ready', accepts(g)));
    });
    target.addEventListener('dragend', () => {
        // A drop the pointer let go of over a refusing grid says why nothing happened.
        if (dragging?.refusal) Corvane.toast('info', dragging.refusal, 4000);
        endDrag();
    });
    target.addEventListener('dragover', (event) => {
        if (!accepts(w)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = dragging.source === w.handle ? 'move' : 'copy';
        grids.forEach((g) => g.el.classList.toggle('cv-drop-over', g === w));
        clearDropMarks(w);
        const rowEl = rowAt(event);
        if (rowEl)
            rowEl.classList.add(dropPlace(event, rowEl).pos === 'after' ? 'cv-drop-after' : 'cv-drop-before');
    });
    target.addEventListener('dragleave', (event) => {
        if (target.contains(event.relatedTarget)) return;
        clearDropMarks(w);
        w.el.classList.remove('cv-drop-over');
    });
    target.addEventListener('drop', (event) => {
        if (!accepts(w)) return;
        event.preventDefault();
        const {to, pos} = dropPlace(event, rowAt(event));
        w.send('drop', undefined, {src: dragging.source, keys: dragging.keys, to, pos});
        endDrag();
    });
}

// Makes a widget a drop target for the rows of a drag group: while such rows are over it, it is outlined
// and tinted; a drop sends the ajax event `eventName` with the source grid's name, the dragged row's key and
// the drop point in the widget's own coordinates (its content's, scrolled), so whatever lands there is
// placed under the pointer. Rows of another group are refused with the no-drop cursor.
function dropTarget(sender, group, eventName) {
    const el = sender.el;
    const accepted = () => dragging && dragging.group === group;
    el.addEventListener('dragover', (event) => {
        if (!accepted()) {
            event.dataTransfer.dropEffect = 'none';
            return;
        }
        event.preventDefault();
        event.dataTransfer.dropEffect = 'copy';
        el.classList.add('cv-drop-target');
    });
    el.addEventListener('dragleave', (event) => {
        if (!el.contains(event.relatedTarget)) el.classList.remove('cv-drop-target');
    });
    el.addEventListener('drop', (event) => {
        el.classList.remove('cv-drop-target');
        if (!accepted()) return;
        event.preventDefault();
        event.stopPropagation();
        const box = el.getBoundingClientRect();
        const x = event.clientX - box.left + el.scrollLeft;
        const y = event.clientY - box.top + el.scrollTop;
        Corvane.ajaxRequest(sender, eventName,
                            ['name=' + dragging.name, 'key=' + dragging.keys[0], 'w=' + x, 'y=' + y]);
        endDrag();
    });
}

window.CorvaneGrid = Object.freeze({dropTarget});

// ---------------------------------------------------------------- the table

function groupHeader(w) {
    const column = (w.props.columns || []).find((c) => c.field === w.props.groupField);
    const title = column?.title ?? w.props.groupField;
    return (value, count) => {
        const el = h('span', 'cv-grid-group');
        el.textContent = `${title}: ${value ?? ''} (${w.groups?.[value]?.count ?? count})`;
        return el;
    };
}

function loadMask(text) {
    const el = h('div', 'cv-grid-mask');
    el.append(h('i', 'fa fa-spinner fa-spin'), h('span', '', text));
    return el;
}

function tableOptions(w) {
    const p = w.props;
    const paging = Boolean(p.paging);
    const hasSummaries = (p.columns || []).some((c) => c.summary);
    const options = {
        height: '100%',
        layout: 'fitColumns',
        index: '_k',
        columns: columnDefinitions(w),
        placeholder: p.emptyText ? h('div', 'cv-grid-empty', p.emptyText) : '',
        locale: 'pt-br',
        langs: {'pt-br': LANGUAGE},
        ajaxURL: 'corvane:rows',  // never fetched: every request goes through requestRows
        ajaxRequestFunc: (url, config, params) => requestRows(w, params),
        sortMode: 'remote',
        filterMode: 'remote',
        paginationSize: paging ? p.pageSize : p.chunkSize,
        dataLoader: Boolean(p.loadMask),
        dataLoaderLoading: p.loadMask ? loadMask(p.loadMask) : undefined,
        selectableRows: p.checkboxSelect || p.multiSelect ? (p.multiSelect ? true : 1) : false,
        rowFormatter: (row) => markRow(w, row),
        columnCalcs: !hasSummaries     ? false :
            p.grandTotal === false     ? 'group' :
            p.groupSummaries === false ? 'table' :
                                         'both',
    };
    if (paging) {
        Object.assign(options, {
            pagination: true,
            paginationMode: 'remote',
            paginationCounter: 'rows',
            paginationOutOfRange: 'last'
        });
    } else {
        options.progressiveLoad = 'scroll';
    }
    if (p.groupField) {
        Object.assign(options, {
            groupBy: '_g',
            groupStartOpen: p.groupStartOpen !== false,
            groupToggleElement: p.groupCollapsible === false ? false : 'header',
            groupHeader: groupHeader(w),
        });
    }
    if (p.sort) options.initialSort = [{column: fieldOf(p.sort.col), dir: p.sort.dir}];
    return options;
}

function buildTable(w) {
    destroyTable(w);
    w.filterInputs = new Map();
    w.groups = {};
    w.totals = {};
    w.built = false;
    w.pendingReload = null;
    w.columnsShape = columnsShape(w.props.columns);
    const table = new Tabulator(w.tableEl, tableOptions(w));
    w.table = table;
    table.on('tableBuilt', () => {
        w.built = true;
        const pending = w.pendingReload;
        w.pendingReload = null;
        if (pending) reload(w, pending);
    });
    table.on('cellClick', (event, cell) => {
        const field = cell.getField();
        const index = indexOf(field);
        if (!field || w.props.columns?.[index]?.actions) return;
        w.send('cellclick', undefined, {key: cell.getRow().getData()._k, col: index});
    });
    table.on('cellEdited', (cell) => {
        w.send(
            'edit', undefined,
            {key: cell.getRow().getData()._k, col: indexOf(cell.getField()), value: cell.getValue()});
    });
    table.on('rowSelectionChanged', () => w.setState('selected', selectedKeys(w)));
}

// Tabulator's key bindings read a typed character as the key code of its upper case, so "(" (40) moved
// down a row, "%" left, "&" up, "'" right, "$" "#" "!" '"' scrolled. Only named keys and shortcuts may
// navigate: a plain character stops here, ahead of the table's own listener on the same element, and goes
// on into the cell being edited.
function keepTypedCharacters(tableEl) {
    tableEl.addEventListener('keydown', (event) => {
        if (event.key?.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey)
            event.stopImmediatePropagation();
    });
}

function destroyTable(w) {
    w.requests?.forEach((pending) => pending.reject(new Error('grade recriada')));
    w.requests = new Map();
    w.lastRequest ??= 0;
    w.table?.destroy();
    w.table = null;
}

function drawHeader(w) {
    const p = w.props;
    w.title.textContent = p.title ?? '';
    w.clearButton.hidden = !p.filterClearButton;
    w.header.hidden = !p.title && !p.filterClearButton;
}

Corvane.defineKind('grid', {
    libraries: ['tabulator'],
    emits: EVENTS,
    render(w) {
        w.header = h('div', 'cv-grid-header');
        w.title = h('span', 'cv-grid-title');
        w.clearButton = h('button', 'cv-grid-clear-filters fa fa-filter');
        w.clearButton.type = 'button';
        w.clearButton.title = 'Limpar filtros';
        w.clearButton.addEventListener('click', () => clearFilters(w));
        w.header.append(w.title, w.clearButton);
        w.tableEl = h('div', 'cv-grid-table');
        keepTypedCharacters(w.tableEl);
        w.el.append(w.header, w.tableEl);
        drawHeader(w);
        showRefusal(w);
        grids.add(w);
        bindDragAndDrop(w);
        keepPushed(w, w.props.reload);
        buildTable(w);
    },
    update(w, changed) {
        if ('title' in changed || 'filterClearButton' in changed) drawHeader(w);
        if ('dropRefusal' in changed) showRefusal(w);
        const reshaped = 'columns' in changed && columnsShape(w.props.columns) !== w.columnsShape;
        const rebuilt = reshaped || STRUCTURE.some((key) => key in changed);
        if ('reload' in changed)
            keepPushed(w, changed.reload);
        else if (rebuilt)
            w.pushed = null;  // read for other columns
        if (rebuilt) {
            buildTable(w);
            return;
        }
        if ('columns' in changed) showFilterTexts(w);
        if ('reload' in changed) reload(w, changed.reload);
        if ('current' in changed) markCurrent(w);
        if ('visible' in changed || 'enabled' in changed) w.table?.redraw(true);
    },
    methods: {rows: receiveRows},
    destroy(w) {
        grids.delete(w);
        w.freeWatch?.disconnect();
        destroyTable(w);
    },
});

// The grid's own looks; the application's style sheet may override them.
const style = document.createElement('style');
style.textContent = `
.cv-grid { display: flex; flex-direction: column; min-height: 120px; }
.cv-grid-header { display: flex; align-items: center; gap: 6px; padding: 4px 6px; }
.cv-grid-title { flex: 1 1 auto; }
.cv-grid-clear-filters { border: 0; background: none; cursor: pointer; color: #5a6b7d; }
.cv-grid-table { flex: 1 1 auto; min-height: 0; }
.cv-grid-filter { display: flex; align-items: center; gap: 2px; }
.cv-grid-filter-input { flex: 1 1 auto; min-width: 0; box-sizing: border-box; }
.cv-grid-filter-input.cv-upper { text-transform: uppercase; }
.cv-grid-filter-clear { cursor: pointer; color: #8a97a5; }
.cv-grid-actions { display: inline-flex; gap: 4px; }
.cv-grid-action { border: 0; background: none; cursor: pointer; min-width: 16px; min-height: 16px; }
.cv-drillable { cursor: pointer; }
.cv-drillable:hover { text-decoration: underline; }
.cv-grid .tabulator-row.cv-grid-current { background-color: #dbe9f8; }
.cv-grid .tabulator-row.cv-drop-before { box-shadow: inset 0 2px 0 #1f5f9e; }
.cv-grid .tabulator-row.cv-drop-after { box-shadow: inset 0 -2px 0 #1f5f9e; }
.cv-grid:not(.cv-absolute) { position: relative; }
.cv-grid.cv-drop-ready { outline: 2px dashed #7aa7d6; outline-offset: -2px; }
.cv-grid.cv-drop-over { outline: 2px solid #1f5f9e; outline-offset: -2px; background: #eef5fc; }
.cv-grid.cv-drop-refused { outline: 2px solid #c0392b; outline-offset: -2px; opacity: 1; filter: none; }
.cv-grid.cv-drop-refused::after {
  content: attr(data-cv-refusal); position: absolute; left: 8px; right: 8px; top: 40%; z-index: 5;
  padding: 8px 10px; border-radius: 4px; background: #fdecea; color: #8e2a1f; font-size: 12px;
  text-align: center; box-shadow: 0 1px 4px rgba(0, 0, 0, 0.2);
}
.cv-drag-image {
  position: fixed; top: -100px; left: -100px; display: inline-flex; align-items: center; gap: 6px;
  padding: 4px 10px; border-radius: 4px; background: #1f5f9e; color: #fff; font-size: 12px;
}
.cv-drag-count { padding: 0 6px; border-radius: 8px; background: rgba(255, 255, 255, 0.3); }
.cv-drop-target { outline: 2px dashed #1f5f9e; outline-offset: -4px; background-color: rgba(31, 95, 158, .06); }
.cv-grid .tabulator-alert { background: rgba(0, 0, 0, 0.4); }
.cv-grid-mask { display: flex; align-items: center; gap: 8px; padding: 8px 14px; }
.cv-grid-empty { padding: 16px; color: #73879C; font-size: 13px; white-space: normal; }
`;
document.head.append(style);
})();
