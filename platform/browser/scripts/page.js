// Injected into every frame in the page's own script world: announces each window.open and each
// form.submit() to the browser's script world (through DOM events both worlds see) before the
// window is asked for or the form is sent.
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
    const submit = HTMLFormElement.prototype.submit;
    if (typeof submit === 'function' && !submit.__kavo) {
        const wrappedSubmit = function () {
            try {
                this.dispatchEvent(new CustomEvent('__kavo_submit'));
            } catch (e) {
            }
            return submit.apply(this, arguments);
        };
        wrappedSubmit.__kavo = true;
        HTMLFormElement.prototype.submit = wrappedSubmit;
    }
})();
