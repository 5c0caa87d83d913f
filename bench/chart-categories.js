#!/usr/bin/env node
'use strict';
// A chart indicator with many categories in Debian's chromium: the browser's "chart" kind
// (files/js/corvane-chart.js) draws a column + line chart on two value axes, as the server describes it, with
// ECharts from the build's files. For each size: the time until its first frame and until ECharts reports it
// finished (drawing and animation; small charts animate for about a second, large ones do not), the time the
// drawing call itself held the page, and the longest main-thread task seen meanwhile (PerformanceObserver
// "longtask"; 50 ms and more counts as one). The baseline, measured in the same run and in the same way, is a
// 50-category chart. Medians of --runs samples, each in a fresh page.
//
// Usage: node bench/chart-categories.js [--runs 5]      (after a build: it reads build/files)
//        CORVANE_BUILD_DIR=/other/build ... measures another build's files the same way.
const path = require('node:path');
const {chromium} = require('playwright-core');
const {median, runsArgument} = require('./support/measure');

const BUILD = process.env.CORVANE_BUILD_DIR || path.join(__dirname, '..', 'build');
const SCRIPTS = ['files/vendor/echarts/echarts.min.js', 'files/vendor/echarts/i18n/langPT-br.js'];
const KIND = 'files/js/corvane-chart.js';
// 50 000 is the most rows a chart carries (components/TpanelBI.cpp).
const SIZES = [50, 500, 5000, 50000];
// The largest chart may hold the page at most this many times as long as the baseline's first draw does.
const TARGET_RATIO = 2;

// The description the server writes for a chart of VENDAS (columns) and QUANTIDADE (line, opposite axis).
function description(categories) {
    const values = (scale) => Array.from({length: categories}, (_, i) => ((i * 7919) % 1000) * scale + scale);
    return {
        type: 'line',
        legend: true,
        labels: {value: 'y', decimals: 2, name: false},
        categoryField: 'CATEGORIA',
        categories: Array.from({length: categories}, (_, i) => `Categoria ${i + 1}`),
        valueAxes: [{opposite: false}, {opposite: true}],
        series: [
            {type: 'column', field: 'VENDAS', name: 'Vendas', axis: 0, color: '#4682B4', data: values(12.5)},
            {type: 'line', field: 'QUANTIDADE', name: 'Quantidade', axis: 1, color: '#FF7F00', data: values(1)},
        ],
    };
}

// Runs in the page, in a task before the drawing: Chromium reports only the long tasks that start after this.
function watchLongTasks() {
    window.benchTasks = [];
    window.benchWatch = new PerformanceObserver((list) => list.getEntries().forEach((e) => benchTasks.push(e.duration)));
    window.benchWatch.observe({type: 'longtask'});
}

// Runs in the page: draws the chart through the kind's renderer, as the runtime would.
async function drawInPage(chart) {
    const el = document.createElement('div');
    el.className = 'cv-widget cv-chart';
    el.style.cssText = 'width: 600px; height: 400px';
    document.body.append(el);
    let painted;
    let finished;
    const firstFrame = new Promise((resolve) => (painted = resolve));
    const done = new Promise((resolve) => (finished = resolve));
    const init = echarts.init;
    echarts.init = (...args) => {
        const instance = init(...args);
        instance.on('rendered', () => painted(performance.now()));
        instance.on('finished', () => finished(performance.now()));
        return instance;
    };
    // From a timer, as a message from the server would: a task of the page's own, which the long-task
    // watch sees (the bench's own evaluation is not one).
    const start = await new Promise((resolve) => setTimeout(() => {
        const begun = performance.now();
        window.benchKinds.chart.render({el, props: {chart}, send() {}});
        resolve(begun);
    }));
    const call = performance.now() - start;
    const shown = (await firstFrame) - start;
    const drawn = (await done) - start;
    await new Promise((resolve) => setTimeout(resolve, 200));  // long-task entries arrive late
    benchWatch.disconnect();
    return {shown, drawn, call, longest: Math.max(0, ...benchTasks)};
}

async function sample(browser, categories) {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('console', (message) => message.type() === 'error' && errors.push(message.text()));
    try {
        await page.setContent('<!doctype html><html><head><meta charset="utf-8"></head><body></body></html>');
        await page.evaluate(() => {
            window.benchKinds = {};
            window.Corvane = {defineKind: (kind, renderer) => (window.benchKinds[kind] = renderer)};
        });
        for (const file of [...SCRIPTS, KIND]) await page.addScriptTag({path: path.join(BUILD, file)});
        await page.evaluate(watchLongTasks);
        const figures = await page.evaluate(drawInPage, description(categories));
        if (errors.length) throw new Error(`the page failed drawing ${categories} categories: ${errors.join('; ')}`);
        return figures;
    } finally {
        await page.close();
    }
}

async function main() {
    const runs = runsArgument(5);
    const browser = await chromium.launch(
        {executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu']});
    try {
        await sample(browser, SIZES[0]);  // the browser's first start is nobody's cost
        const results = new Map(SIZES.map((size) => [size, []]));
        for (let run = 0; run < runs; ++run)
            for (const size of SIZES) results.get(size).push(await sample(browser, size));
        const pick = (size, key) => median(results.get(size).map((r) => r[key]));
        console.log(`column + line chart, 600 x 400, median of ${runs} runs; ratios against ${SIZES[0]} categories`);
        const base = SIZES[0];
        for (const size of SIZES) {
            const ms = (key) => `${pick(size, key).toFixed(0)} ms (${(pick(size, key) / pick(base, key)).toFixed(1)}x)`;
            console.log(`${String(size).padStart(5)} categories: first frame ${ms('shown')}, finished ${ms('drawn')}, ` +
                        `drawing call ${ms('call')}, longest task ${ms('longest')}`);
        }
        const verdicts = SIZES.slice(1).map((size) => {
            const met = pick(size, 'longest') <= TARGET_RATIO * pick(base, 'longest');
            return `${size} ${met ? 'met' : 'missed'}`;
        });
        console.log(`  target: the longest task <= ${TARGET_RATIO}x the ${base}'s (${verdicts.join(', ')})`);
    } finally {
        await browser.close();
    }
}

main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
});
