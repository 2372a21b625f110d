// Injected into every frame in the page's own script world: announces each window.open to the
// browser's script world (through a DOM event both worlds see) before the window is asked for.
(function () {
    'use strict';
    const open = window.open;
    if (typeof open !== 'function' || open.__kavo) {
        return;
    }
    const wrapped = function () {
        try {
            document.dispatchEvent(new CustomEvent('__kavo_open'));
        } catch (e) {
        }
        return open.apply(this, arguments);
    };
    wrapped.__kavo = true;
    window.open = wrapped;
})();
