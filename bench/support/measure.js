'use strict';
// What the browser benchmarks share: the --runs argument and the median of their samples.

// The number after --runs, or `fallback` without one.
function runsArgument(fallback) {
    const at = process.argv.indexOf('--runs');
    const runs = at > 0 ? Number(process.argv[at + 1]) : fallback;
    if (!Number.isInteger(runs) || runs < 1) throw new Error('--runs needs a positive whole number');
    return runs;
}

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = Math.floor(sorted.length / 2);
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

module.exports = {median, runsArgument};
