/*
 * The "debouncedresize" jQuery event: a "resize" that fires once the size has stopped changing for
 * `threshold` ms, so handlers that lay out charts or grids do not run on every frame of a drag.
 *
 *   $(window).on("debouncedresize", handler);
 *   $.event.special.debouncedresize.threshold = 250;   // default 150
 */
(function($) {
'use strict';

const timers = new WeakMap();  // element -> pending timer

function handler(event) {
    const target = this;
    const args = arguments;
    clearTimeout(timers.get(target));
    timers.set(target, setTimeout(() => {
                   timers.delete(target);
                   event.type = 'debouncedresize';
                   $.event.dispatch.apply(target, args);
               }, special.threshold));
}

const special = {
    threshold: 150,
    setup() { $(this).on('resize', handler); },
    teardown() {
        $(this).off('resize', handler);
        clearTimeout(timers.get(this));
        timers.delete(this);
    },
};

$.event.special.debouncedresize = special;
})(jQuery);
