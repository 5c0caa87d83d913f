/*
 * The "chart" kind of the CorvaneBI runtime: the chart of a chart indicator, drawn with ECharts from the plain
 * description the server writes (components/TpanelBI.hpp): categories, value axes and typed series.
 *
 * The indicator formats read as the Highcharts-style formats of the item lists mean: values with pt-BR
 * thousands dots and two decimals ("1.234,50"), percentages of the series' total ("12,3 %"), axis values
 * whole ("1.235"). A click on a point tells the server the series and point index; the server reads the
 * point back from what it drew. The chart follows its element's size.
 */
(function() {
'use strict';

const SERIES_TYPES = {area: 'line', bar: 'bar', column: 'bar', line: 'line', pie: 'pie'};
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

// "{point.y:,.2f}" and its pie form "{point.name}: {point.y:,.2f}"; "{point.percentage:.1f} %" and the like.
function labelFormatter(labels, data) {
    const total = data.reduce((sum, value) => sum + (isNumber(value) ? value : 0), 0);
    return (params) => {
        const y = data[params.dataIndex];
        if (!isNumber(y)) return '';
        const figure = labels.value === 'percentage'
            ? `${formatNumber(total ? (y / total) * 100 : 0, labels.decimals, false)} %`
            : formatNumber(y, labels.decimals, true);
        return labels.name ? `${params.name}:\n${figure}` : figure;
    };
}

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

function categoryAxis(chart, inverted) {
    return {
        type: 'category',
        data: chart.categories,
        inverse: inverted,  // the first category on top, as it reads
        // Every category that has room keeps its label; ECharts' own pick skips some that would fit.
        axisLabel: {interval: chart.categories.length > ZOOM_WINDOW ? 'auto' : 0, hideOverlap: true,
                    lineHeight: LINE_HEIGHT},
    };
}

function pieSeries(chart, series, common) {
    return {
        ...common,
        radius: '62%',
        center: ['50%', '55%'],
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

function seriesOption(chart, series, inverted) {
    const many = series.data.length > LABELED_POINTS;
    const common = {
        type: SERIES_TYPES[series.type] || 'line',
        name: series.name,
        cursor: 'pointer',
        // An outline keeps a label readable where it crosses a line or another series.
        label: {show: !many, formatter: labelFormatter(chart.labels, series.data), lineHeight: LINE_HEIGHT,
                textBorderColor: '#fff', textBorderWidth: 2},
        labelLayout: {hideOverlap: true},
    };
    if (series.color) common.itemStyle = {color: series.color};
    return series.type === 'pie' ? pieSeries(chart, series, common)
                                 : cartesianSeries(series, common, inverted, series.data.length > LARGE_ABOVE);
}

function zoom(inverted) {
    const window = {startValue: 0, endValue: ZOOM_WINDOW - 1};
    const axis = inverted ? {yAxisIndex: 0} : {xAxisIndex: 0};
    const place = inverted ? {width: 16, right: 4} : {height: 16, bottom: 4};
    return [{type: 'inside', ...axis, ...window}, {type: 'slider', ...axis, ...window, ...place}];
}

// The ECharts option of a chart description.
function chartOption(chart) {
    const inverted = chart.type === 'bar';
    const series = chart.series.map((one) => seriesOption(chart, one, inverted));
    const cartesian = chart.series.filter((one) => one.type !== 'pie');
    const option = {
        animationDuration: 400,
        legend: {show: Boolean(chart.legend), type: 'scroll', top: 0},
        tooltip: {trigger: 'item', valueFormatter: (value) => (isNumber(value) ? formatNumber(value, 2, true) : '')},
        series,
    };
    if (cartesian.length || !chart.series.length) {
        const used = new Set(cartesian.map((one) => one.axis));
        // Without series the category axis stands alone over a hidden value axis.
        const values = chart.valueAxes.length ? valueAxes(chart, used, inverted) : [{type: 'value', show: false}];
        const categories = categoryAxis(chart, inverted);
        option.xAxis = inverted ? values : categories;
        option.yAxis = inverted ? categories : values;
        // Room for the label past the longest bar, which the grid does not count.
        const right = inverted ? 96 : 8;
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
    const value = option.tooltip.valueFormatter;
    option.tooltip.formatter = (params) => {
        const text = (t) => echarts.format.encodeHTML(String(t ?? ''));
        return `${params.marker}${text(params.seriesName)}<br/>${text(params.name)}: <b>${text(value(params.value))}</b>` +
            `<br/><i>${text(hint)}</i>`;
    };
    return option;
}

function draw(w) {
    const chart = w.props.chart;
    if (!w.instance || !chart) return;
    w.instance.setOption(markDrill(chartOption(chart), w.props.drill), {notMerge: true});
}

// ECharts needs a size: the chart is made once its element has one, then follows it.
function follow(w) {
    const {clientWidth, clientHeight} = w.canvas;
    if (!clientWidth || !clientHeight) return;
    if (w.instance) {
        w.instance.resize();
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
        w.el.append(w.canvas);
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
`;
document.head.append(style);
})();
