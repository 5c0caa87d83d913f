'use strict';
// node:test's test and hooks for the browser tests, each bounded on its own. node's --test-timeout would bound
// a whole file (the runner runs each file as one test of its own), cutting short a file that grows with every
// test added; scripts/test keeps one guard over the whole run instead.
const nodeTest = require('node:test');

// A browser test logs in, opens screens and waits for the server on a shared, loaded machine.
const TEST_TIMEOUT_MS = 120000;
// Starting a server (and loading the demo dashboards) or a browser, and stopping them.
const HOOK_TIMEOUT_MS = 120000;

// test(name, fn) or test(name, options, fn); options may set a timeout of their own.
function test(name, options, fn) {
    if (typeof options === 'function') return nodeTest.test(name, {timeout: TEST_TIMEOUT_MS}, options);
    return nodeTest.test(name, {timeout: TEST_TIMEOUT_MS, ...options}, fn);
}

const before = (fn, options) => nodeTest.before(fn, {timeout: HOOK_TIMEOUT_MS, ...options});
const after = (fn, options) => nodeTest.after(fn, {timeout: HOOK_TIMEOUT_MS, ...options});

module.exports = {TEST_TIMEOUT_MS, test, before, after};
