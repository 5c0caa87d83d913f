'use strict';
const {test} = require('./support/timeouts');
const assert = require('node:assert/strict');
const {useComponentLab} = require('./support/components');

const lab = useComponentLab();

test('the component lab draws every kind without a console error', async () => {
    const {page, errors} = await lab.open();
    await page.waitForLoadState('networkidle');
    assert.deepEqual(errors, []);
    await page.close();
});
