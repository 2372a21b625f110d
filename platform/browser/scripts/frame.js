// Injected into every frame of every page, in the browser's own script world (page scripts cannot
// see it). It reports the frame's document events to the browser, through the top frame, in the
// frame's own order, and keeps the handle table the browser's document objects refer to.
(function () {
    'use strict';
    if (window.__kavo) {
        return;
    }
    const K = {};
    window.__kavo = K;
    const isTop = window === window.top;
    const MARK = '__kavoRelay';

    // ---- relay: every message ends up on the web channel of the top frame ----
    let channel = null;
    const early = [];
    function sendTop(msg) {
        if (channel) {
            channel.post(JSON.stringify(msg));
        } else {
            early.push(msg);
        }
    }
    function send(msg) {
        if (isTop) {
            sendTop(msg);
        } else {
            try {
                window.parent.postMessage({[MARK]: msg}, '*');
            } catch (e) {
            }
        }
    }
    // Goes through this frame's own message queue, behind what its sub-frames already relayed.
    function sendQueued(msg) {
        window.postMessage({[MARK]: msg, own: true}, '*');
    }
    K.frameKey = function (el) {
        if (!el.__kavoKey) {
            K.keys = (K.keys || 0) + 1;
            el.__kavoKey = String(K.keys);
        }
        return el.__kavoKey;
    };
    window.addEventListener('message', function (e) {
        const d = e.data;
        if (!d || typeof d !== 'object' || !(MARK in d)) {
            return;
        }
        e.stopImmediatePropagation();
        const msg = d[MARK];
        if (e.source === window && d.own) {
            send(msg);
            return;
        }
        for (const f of document.querySelectorAll('iframe,frame')) {
            if (f.contentWindow === e.source) {
                msg.path = [K.frameKey(f)].concat(msg.path || []);
                if (msg.path.length === 1) {
                    msg.name = f.name || '';
                }
                send(msg);
                return;
            }
        }
    }, true);
    if (isTop && typeof qt !== 'undefined' && qt.webChannelTransport) {
        new QWebChannel(qt.webChannelTransport, function (ch) {
            channel = ch.objects.kavoBridge;
            for (const m of early.splice(0)) {
                channel.post(JSON.stringify(m));
            }
        });
    }

    // ---- the handle table (in the top frame; same-origin frames share it) ----
    function table() {
        if (isTop) {
            return K;
        }
        try {
            const t = window.top.__kavo;
            return t && t.put ? t : null;
        } catch (e) {
            return null;
        }
    }
    if (isTop) {
        K.token = Math.random().toString(36).slice(2) + Date.now().toString(36);
        K.objs = new Map();
        K.ids = new WeakMap();
        K.next = 1;
        K.put = function (o) {
            if (o === null || o === undefined) {
                return 0;
            }
            let id = K.ids.get(o);
            if (!id) {
                id = K.next++;
                K.ids.set(o, id);
                K.objs.set(id, o);
            }
            return id;
        };
    }
    function handleOf(o) {
        const t = table();
        return t ? t.put(o) : 0;
    }

    // ---- document lifetime ----
    send({t: 'doc', url: location.href, name: window.name});
    document.addEventListener('DOMContentLoaded', function () {
        sendQueued({t: 'ready', url: location.href});
    });
    window.addEventListener('load', function () {
        sendQueued({t: 'complete', url: location.href, title: document.title});
    });

    // ---- input acknowledgements: what the browser holds the content window's reports for ----
    let current = null;
    function opensWindow(click) {
        if (click.defaultPrevented) {
            return false;
        }
        const path = click.composedPath ? click.composedPath() : [click.target];
        const link = path.find((n) => n && n.nodeType === 1 && (n.tagName === 'A' || n.tagName === 'AREA') && n.hasAttribute('href'));
        if (!link) {
            return false;
        }
        if (click.button === 1 || click.ctrlKey || click.shiftKey) {
            return true;
        }
        const base = document.querySelector('base[target]');
        const target = (link.getAttribute('target') || (base ? base.getAttribute('target') : '') || '').toLowerCase();
        if (target === '' || target === '_self' || target === '_top' || target === '_parent') {
            return false;
        }
        if (target === '_blank') {
            return true;
        }
        try {
            return !window.top.frames[target] && !window.frames[target];
        } catch (e) {
            return true;
        }
    }
    function finish(rec) {
        if (rec.sent) {
            return;
        }
        rec.sent = true;
        if (rec.click && opensWindow(rec.click)) {
            rec.opens++;
        }
        send({t: 'input', kind: rec.kind, opens: rec.opens});
    }
    function begin(kind, e) {
        if (!e.isTrusted) {
            return;
        }
        if (current) {
            finish(current);
        }
        const rec = {kind: kind, opens: 0, sent: false, click: null};
        current = rec;
        setTimeout(function () {
            finish(rec);
        }, 0);
    }
    window.addEventListener('mousedown', (e) => begin('down', e), true);
    window.addEventListener('mouseup', (e) => begin('up', e), true);
    window.addEventListener('click', function (e) {
        if (e.isTrusted && current && !current.sent) {
            current.click = e;
        }
    }, true);
    // Announced by the page world's window.open just before it opens a window.
    document.addEventListener('__kavo_open', function () {
        if (current && !current.sent) {
            current.opens++;
        }
        send({t: 'open'});
    });

    // ---- "javascript:" links: BeforeNavigate2 hears of them before they run ----
    // The engine runs such an address without a navigation the browser could see. The click's
    // default is taken over here, after the page's own handlers, and the browser has this frame
    // run the address (runScriptAddress) unless BeforeNavigate2 was cancelled. Only this frame's
    // script knows its secret, so no page can make a frame run an address through this path.
    const secret = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(36)).join('');
    window.addEventListener('click', function (e) {
        if (e.defaultPrevented) {
            return;
        }
        const path = e.composedPath ? e.composedPath() : [e.target];
        const link = path.find((n) => n && n.nodeType === 1 && (n.tagName === 'A' || n.tagName === 'AREA') && n.hasAttribute('href'));
        const href = link ? link.getAttribute('href').trim() : '';
        if (!/^javascript:/i.test(href)) {
            return;
        }
        e.preventDefault();
        send({t: 'scriptnav', url: href, secret: secret});
    });
    function runDown(keys, url, key) {
        if (!keys.length) {
            if (key === secret && /^javascript:/i.test(url)) {
                location.href = url;
            }
            return;
        }
        for (const f of document.querySelectorAll('iframe,frame')) {
            if (f.__kavoKey === keys[0]) {
                try {
                    f.contentWindow.postMessage({__kavoDown: {keys: keys.slice(1), url: url, secret: key}}, '*');
                } catch (err) {
                }
                return;
            }
        }
    }
    if (isTop) {
        K.runScriptAddress = runDown;
    } else {
        window.addEventListener('message', function (e) {
            const d = e.data;
            if (!d || typeof d !== 'object' || !('__kavoDown' in d)) {
                return;
            }
            e.stopImmediatePropagation();
            if (e.source !== window.parent) {
                return;
            }
            const down = d.__kavoDown || {};
            runDown(Array.isArray(down.keys) ? down.keys.map(String) : [], String(down.url || ''),
                    String(down.secret || ''));
        }, true);
    }

    // ---- form posts of the top page: what BeforeNavigate2 reports as post data ----
    // The engine tells the browser only the address of a navigation; the fields are read here,
    // after the page's own submit handlers (which may cancel), and sent ahead of the navigation.
    function reportPost(form, submitter) {
        const method = ((submitter && submitter.getAttribute('formmethod')) ||
                        form.getAttribute('method') || 'get').toLowerCase();
        if (method !== 'post') {
            return;
        }
        const fields = [];
        try {
            for (const [name, value] of new FormData(form)) {
                fields.push([name, typeof value === 'string' ? value : (value.name || '')]);
            }
            if (submitter && submitter.name) {
                fields.push([submitter.name, submitter.value || '']);
            }
        } catch (err) {
            return;
        }
        const charsets = (form.acceptCharset || '').trim().split(/[\s,]+/).filter((c) => c);
        // A button's formAction is the document's address when it has no formaction.
        const own = submitter && submitter.hasAttribute('formaction');
        sendTop({t: 'post', url: own ? submitter.formAction : form.action,
                 enctype: (submitter && submitter.getAttribute('formenctype')) || form.enctype,
                 charset: charsets[0] || document.characterSet, fields: fields});
    }
    if (isTop) {
        window.addEventListener('submit', function (e) {
            const form = e.target;
            if (e.defaultPrevented || !form || form.tagName !== 'FORM') {
                return;
            }
            reportPost(form, e.submitter);
        });
        // A page's form.submit() fires no submit event; the page world's wrapper announces it.
        document.addEventListener('__kavo_submit', function (e) {
            const form = e.target;
            if (form && form.tagName === 'FORM') {
                reportPost(form, null);
            }
        }, true);
    }

    // ---- document events for the browser's event sinks ----
    document.addEventListener('mousedown', function (e) {
        // The old model numbers buttons 1 left, 2 right, 4 middle, and 0 for presses a page makes.
        const button = !e.isTrusted ? 0 : e.button === 0 ? 1 : e.button === 2 ? 2 : e.button === 1 ? 4 : 0;
        send({t: 'mousedown', button: button, src: handleOf(e.target), doc: handleOf(document),
              token: table() ? table().token : ''});
    });
})();
