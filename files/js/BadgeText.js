/*
 * Badges: a small counter bubble in the top right corner of a widget (the notification bell).
 * The server's scripts reach a widget's sender through Corvane.byName / Corvane.byId and call
 *
 *   sender.badgeEl.setStyle({'background-color' : 'red'});
 *   sender.setBadgeText('3');        // "" or "0" hides the badge
 *
 * Loaded before or after corvane.js: it extends the runtime's senders once both are present.
 */
(function() {
'use strict';

function kebabCase(name) { return String(name).replace(/[A-Z]/g, (letter) => `-${letter.toLowerCase()}`); }

function badgeOf(el) {
    let badge = el.querySelector(':scope > .badgetext');
    if (!badge) {
        badge = document.createElement('span');
        badge.className = 'badgetext';
        badge.hidden = true;
        el.append(badge);
    }
    return badge;
}

// The badge element with the one ExtJS element method the scripts use.
function badgeElement(badge) {
    return {
        dom: badge,
        setStyle(styles) {
            for (const [name, value] of Object.entries(styles || {}))
                badge.style.setProperty(kebabCase(name), value);
            return this;
        },
    };
}

function install(Sender) {
    Object.defineProperty(Sender.prototype, 'badgeEl', {
        configurable: true,
        get() { return badgeElement(badgeOf(this.el)); },
    });
    Sender.prototype.setBadgeText = function setBadgeText(text) {
        const badge = badgeOf(this.el);
        const shown = text === undefined || text === null ? '' : String(text);
        badge.textContent = shown;
        badge.hidden = shown === '' || shown === '0';
    };
}

function installWhenReady() {
    if (window.Corvane)
        install(window.Corvane.Sender);
    else
        console.warn('BadgeText: the Corvane runtime is not loaded');
}

// The page shell runs its scripts after the first paint, DOMContentLoaded long gone, and says when the last
// one ran ("corvane-scripts"); a page whose parser loads them has them all at DOMContentLoaded.
if (window.Corvane)
    install(window.Corvane.Sender);
else if (document.readyState === 'loading')
    document.addEventListener('DOMContentLoaded', installWhenReady, {once: true});
else
    addEventListener('corvane-scripts', installWhenReady, {once: true});
})();
