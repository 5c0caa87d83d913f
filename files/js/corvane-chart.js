/*
 * The "chart" kind of the CorvaneBI runtime: the chart of a chart indicator, drawn with ECharts from the
 * plain description the server writes (components/TpanelBI.hpp): categories, value axes and typed series.
 *
 * The indicator formats read as the Highcharts-style formats of the item lists mean: values with pt-BR
 * thousands dots and two decimals ("1.234,50"), percentages of the series' total ("12,3 %"), axis values
 * whole ("1.235"). A click on a point tells the server the series and point index; the server reads the
 * point back from what it drew. The chart follows its element's size.
 */
(function() {
'use strict';

const SERIES_TYPES = {
    area: 'line',
    bar: 'bar',
    column: 'bar',
    line: 'line',
    pie: 'pie'
};
// Past this many categories the chart opens on the first of them with a zoom bar over all: a tile cannot
// show thousands of columns, and drawing them all would hold the page. Past LABELED_POINTS per series the
// labels would only cover each other and are left off; long bar series use ECharts' large mode and long
// lines are sampled, for when the user zooms out.
const ZOOM_WINDOW = 100;
const LABELED_POINTS = 100;
const LARGE_ABOVE = 400;
// Room between value axes that share a side.
const AXIS_GAP = 56;
// ECharts takes a line's height from the width of a CJK character, which is next to nothing where no CJK
// font is installed: multi-line labels then overprint and overlapping labels are not seen. Set it.
const LINE_HEIGHT = 15;

const formats = new Map();

function formatNumber(value, decimals, grouping) {
    const key = `${decimals}/${grouping}`;
    if (!formats.has(key)) {
        formats.set(key, new Intl.NumberFormat('pt-BR', {
            minimumFractionDigits: decimals,
            maximumFractionDigits: decimals,
            useGrouping: grouping,
        }));
    }
    return formats.get(key).format(value);
}

const isNumber = (value) => typeof value === 'number' && Number.isFinite(value);

// A value as its field shows it: the series' decimals (0 for counts) when the server knows them.
function valueText(series, value, fallbackDecimals) {
    return formatNumber(value, series.decimals ?? fallbackDecimals, true);
}

// A category cut to `chars` characters with an ellipsis: the tooltip carries the whole text.
function shortened(text, chars) {
    const all = Array.from(String(text ?? ''));
    return all.length > chars ? `${all.slice(0, Math.max(1, chars - 1)).join('')}…` : all.join('');
}

// "{point.y:,.2f}" and its pie form "{point.name}: {point.y:,.2f}"; "{point.percentage:.1f} %" and the like.
// The figure is never cut; a pie's slice name is shortened to what the tile has room for.
function labelFormatter(labels, series, nameChars) {
    const data = series.data;
    const total = data.reduce((sum, value) => sum + (isNumber(value) ? value : 0), 0);
    return (params) => {
        const y = data[params.dataIndex];
        if (!isNumber(y)) return '';
        const figure = labels.value === 'percentage' ?
            `${formatNumber(total ? (y / total) * 100 : 0, labels.decimals, false)} %` :
            valueText(series, y, labels.decimals);
        return labels.name ? `${shortened(params.name, nameChars)}:\n${figure}` : figure;
    };
}

// How many characters of a category fit: a share of the chart's width, at ~7 px a character.
function categoryChars(width, share, count) {
    return Math.max(4, Math.min(40, Math.floor((width * share) / Math.max(1, count) / 7)));
}

const hasData = (chart) =>
    chart.categories.length > 0 && chart.series.some((one) => one.data.some((value) => isNumber(value)));

const axisValue = (value) => formatNumber(value, 0, true);

// Bar charts lie on their side: categories down the left, values along the bottom (opposite: the top).
function valueAxes(chart, used, inverted) {
    const onSide = {left: 0, right: 0};
    let first = true;
    return chart.valueAxes.map((axis, index) => {
        const side = axis.opposite ? 'right' : 'left';
        const shown = used.has(index);
        // The first axis drawn sets the grid lines; the others put their ticks on them.
        const base = shown && first;
        if (shown) first = false;
        return {
            type: 'value',
            show: shown,
            position: inverted ? (axis.opposite ? 'top' : 'bottom') : side,
            offset: shown ? onSide[side]++ * AXIS_GAP : 0,
            alignTicks: !base,
            splitLine: {show: base},
            axisLabel: {formatter: axisValue, hideOverlap: true},
        };
    });
}

// The width the shown value axes' labels take beside the plot: their widest figure (~6 px a digit), a gap.
function valueAxesRoom(chart) {
    const digits = new Map();
    for (const series of chart.series) {
        if (series.type === 'pie') continue;
        const largest = Math.max(0, ...series.data.filter(isNumber).map(Math.abs));
        digits.set(series.axis, Math.max(digits.get(series.axis) ?? 0, axisValue(largest * 1.2).length));
    }
    return [...digits.values()].reduce((room, count) => room + count * 6 + 8, 16);
}

// Category labels are shortened to their room (a bar chart's names take at most a third of the width; a
// column's name its slot of the plot, less a gap to the next) instead of being dropped for overlapping.
function categoryAxis(chart, inverted, width) {
    const shown = Math.min(chart.categories.length, ZOOM_WINDOW);
    const slot = Math.max(0, width - valueAxesRoom(chart)) / Math.max(1, shown);
    const chars =
        inverted ? categoryChars(width, 0.3, 1) : Math.max(4, Math.min(40, Math.floor((slot - 6) / 6.5)));
    return {
        type: 'category',
        data: chart.categories,
        inverse: inverted,  // the first category on top, as it reads
        // Every category that has room keeps its label; ECharts' own pick skips some that would fit.
        axisLabel: {
            interval: chart.categories.length > ZOOM_WINDOW ? 'auto' : 0,
            hideOverlap: !inverted && shown > 12,
            lineHeight: LINE_HEIGHT,
            formatter: (value) => shortened(value, chars)
        },
    };
}

// A smaller pie leaves room beside it for whole labels, set against the tile's edges so they stay inside it;
// ECharts does not cut them with "...".
function pieSeries(chart, series, common) {
    return {
        ...common,
        radius: '52%',
        center: ['50%', '55%'],
        label: {...common.label, overflow: 'none', alignTo: 'edge', edgeDistance: 4},
        data: chart.categories.map((name, index) => ({name, value: series.data[index] ?? null})),
    };
}

function cartesianSeries(series, common, inverted, many) {
    const option = {...common, data: series.data};
    option[inverted ? 'xAxisIndex' : 'yAxisIndex'] = series.axis;
    if (series.type === 'area') option.areaStyle = {opacity: 0.35};
    if (option.type === 'bar') {
        option.large = many;
        option.largeThreshold = LARGE_ABOVE;
        option.label.position = inverted ? 'right' : 'top';
    } else {
        option.sampling = 'lttb';
        option.showSymbol = !many;
        option.label.position = 'top';
    }
    return option;
}

function seriesOption(chart, series, inverted, width) {
    const many = series.data.length > LABELED_POINTS;
    const common = {
        type: SERIES_TYPES[series.type] || 'line',
        name: series.name,
        cursor: 'pointer',
        // An outline keeps a label readable where it crosses a line or another series.
        label: {
            show: !many,
            formatter: labelFormatter(chart.labels, series, categoryChars(width, 0.22, 1)),
            lineHeight: LINE_HEIGHT,
            textBorderColor: '#fff',
            textBorderWidth: 2
        },
        labelLayout: {hideOverlap: true},
    };
    if (series.color) common.itemStyle = {color: series.color};
    return series.type === 'pie' ?
        pieSeries(chart, series, common) :
        cartesianSeries(series, common, inverted, series.data.length > LARGE_ABOVE);
}

function zoom(inverted) {
    const window = {startValue: 0, endValue: ZOOM_WINDOW - 1};
    const axis = inverted ? {yAxisIndex: 0} : {xAxisIndex: 0};
    const place = inverted ? {width: 16, right: 4} : {height: 16, bottom: 4};
    return [{type: 'inside', ...axis, ...window}, {type: 'slider', ...axis, ...window, ...place}];
}

const HTML_ESCAPES = {
    '&': '&amp;',
    '<': '&lt;',
    '>': '&gt;',
    '"': '&quot;',
    '\'': '&#39;'
};
const escapeHtml = (value) => String(value ?? '').replace(/[&<>"']/g, (c) => HTML_ESCAPES[c]);

// The whole category and the figure as its field shows it.
function tooltipText(chart, params) {
    const series = chart.series[params.seriesIndex];
    const y = series?.data[params.dataIndex];
    const figure = isNumber(y) ? valueText(series, y, 2) : '';
    return `${escapeHtml(params.name)}<br>${params.marker}${escapeHtml(series?.name ?? '')}: <b>${
        figure}</b>`;
}

// The ECharts option of a chart description, for a chart `width` pixels wide.
function chartOption(chart, width) {
    const inverted = chart.type === 'bar';
    const series = chart.series.map((one) => seriesOption(chart, one, inverted, width));
    const cartesian = chart.series.filter((one) => one.type !== 'pie');
    const option = {
        animationDuration: 400,
        legend: {show: Boolean(chart.legend), type: 'scroll', top: 0},
        tooltip: {trigger: 'item', confine: true, formatter: (params) => tooltipText(chart, params)},
        series,
    };
    if (cartesian.length || !chart.series.length) {
        const used = new Set(cartesian.map((one) => one.axis));
        // Without series the category axis stands alone over a hidden value axis.
        const values =
            chart.valueAxes.length ? valueAxes(chart, used, inverted) : [{type: 'value', show: false}];
        const categories = categoryAxis(chart, inverted, width);
        option.xAxis = inverted ? values : categories;
        option.yAxis = inverted ? categories : values;
        // Room for the label past the longest bar, which the grid does not count.
        const right = inverted ? Math.min(96, Math.max(56, width * 0.18)) : 8;
        option.grid = {containLabel: true, left: 8, right, top: chart.legend ? 32 : 16, bottom: 8};
        if (chart.categories.length > ZOOM_WINDOW) {
            option.dataZoom = zoom(inverted);
            option.grid[inverted ? 'right' : 'bottom'] = 28;
        }
    }
    return option;
}

// A chart whose points open the drill-down (props.drill holds the hint) says so: the pointer over its
// points and the hint under each point's tooltip; other charts keep the plain arrow.
function markDrill(option, hint) {
    option.series.forEach((series) => (series.cursor = hint ? 'pointer' : 'default'));
    if (!hint) return option;
    const figure = option.tooltip.formatter;
    option.tooltip.formatter = (params) => `${figure(params)}<br><i>${escapeHtml(hint)}</i>`;
    return option;
}

// No rows: a sentence in the middle instead of empty axes.
function draw(w) {
    const chart = w.props.chart;
    if (!w.instance || !chart) return;
    const empty = !hasData(chart);
    w.emptyNote.textContent = empty ? chart.emptyText ?? '' : '';
    w.emptyNote.hidden = !empty;
    w.drawnWidth = w.canvas.clientWidth;
    if (empty)
        w.instance.clear();
    else
        w.instance.setOption(markDrill(chartOption(chart, w.drawnWidth), w.props.drill), {notMerge: true});
}

// ECharts needs a size: the chart is made once its element has one, then follows it (labels are shortened
// for the width, so a new width draws them again).
function follow(w) {
    const {clientWidth, clientHeight} = w.canvas;
    if (!clientWidth || !clientHeight) return;
    if (w.instance) {
        w.instance.resize();
        if (Math.abs(clientWidth - (w.drawnWidth ?? 0)) > 24) draw(w);
        return;
    }
    w.instance = echarts.init(w.canvas, null, {locale: 'PT-br'});
    w.instance.on('click', (params) => {
        if (params.componentType === 'series')
            w.send('seriesclick', undefined, {series: params.seriesIndex, point: params.dataIndex});
    });
    draw(w);
}

Corvane.defineKind('chart', {
    libraries: ['echarts'],
    emits: ['seriesclick'],
    render(w) {
        w.canvas = document.createElement('div');
        w.canvas.className = 'cv-chart-canvas';
        w.emptyNote = document.createElement('div');
        w.emptyNote.className = 'cv-chart-empty';
        w.emptyNote.hidden = true;
        w.el.append(w.canvas, w.emptyNote);
        let pending = 0;
        w.sizeWatch = new ResizeObserver(() => {
            cancelAnimationFrame(pending);
            pending = requestAnimationFrame(() => follow(w));
        });
        w.sizeWatch.observe(w.canvas);
        follow(w);
    },
    update(w, changed) {
        if ('chart' in changed || 'drill' in changed) draw(w);
    },
    destroy(w) {
        w.sizeWatch?.disconnect();
        w.instance?.dispose();
        w.instance = null;
    },
});

const style = document.createElement('style');
style.textContent = `
.cv-chart { position: relative; min-height: 0; min-width: 0; }
.cv-chart-canvas { position: absolute; inset: 0; }
.cv-chart-empty { position: absolute; inset: 0; display: flex; align-items: center; justify-content: center;
  padding: 12px; text-align: center; color: #73879C; font-size: 13px; pointer-events: none; }
.cv-chart-empty[hidden] { display: none; }
`;
document.head.append(style);
})();
