// The document model as the browser's document objects see it: one call per round trip,
// window.__kavo.rpc(request) -> reply. Objects cross as handles into the top frame's table.
// Requests: {op: 'get'|'set'|'call'|'root', token, h, name, args}. Replies: {v} for a plain value,
// {h, k, tag} for an object, {n: 1} for null, {e: text} for an error.
(function () {
    'use strict';
    const K = window.__kavo;
    if (!K || window !== window.top || K.rpc) {
        return;
    }

    // By shape, not by constructor: objects of other frames come from other realms.
    function kind(o) {
        try {
            if (o && o.window === o) return 'window';
        } catch (e) {
        }
        try {
            if (o.nodeType === 9) return 'document';
            if (o.nodeType === 1) return 'element';
            if (o.nodeType) return 'node';
            if (o.__kavoSelection) return 'selection';
            if (typeof o.startContainer === 'object' && typeof o.collapse === 'function') return 'range';
            if (typeof o.stopPropagation === 'function') return 'event';
        } catch (e) {
            return 'window';  // a window of another origin
        }
        if (Array.isArray(o)) return 'collection';
        return 'object';
    }
    function enc(v) {
        if (v === null || v === undefined) return {n: 1};
        const t = typeof v;
        if (t === 'string' || t === 'number' || t === 'boolean') return {v: v};
        if (t === 'function') return {n: 1};
        const k = kind(v);
        const r = {h: K.put(v), k: k};
        if (k === 'element') r.tag = v.tagName;
        return r;
    }
    function dec(a) {
        if (a && typeof a === 'object' && 'h' in a) return K.objs.get(a.h) || null;
        return a;
    }
    function docOf(o) {
        return o.nodeType === 9 ? o : o.ownerDocument;
    }
    function bodyOf(doc) {
        return doc.body || doc.documentElement;
    }

    // ---- IE-style collections ----
    function frameWindows(win) {
        const out = [];
        for (let i = 0; i < win.frames.length; i++) out.push(win.frames[i]);
        return out;
    }
    function sameOriginDoc(win) {
        try {
            return win.document || null;
        } catch (e) {
            return null;  // another origin: cannot be reached
        }
    }
    function tags(coll, name) {
        const n = String(name).toUpperCase();
        return coll.filter((e) => e.tagName === n);
    }
    function item(coll, i) {
        if (typeof i === 'number') return coll[i] === undefined ? null : coll[i];
        return coll.find((e) => e && (e.id === i || e.name === i)) || null;
    }

    // ---- text ranges over the body's text ----
    // The text of scripts and style sheets is no text of the page: a range never covers it, so
    // that pasting over a found word cannot rewrite a style sheet.
    const hiddenText = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE', 'script', 'style', 'noscript', 'template']);
    function textNodes(doc) {
        const w = doc.createTreeWalker(bodyOf(doc), NodeFilter.SHOW_TEXT);
        const out = [];
        for (let n = w.nextNode(); n; n = w.nextNode()) {
            const p = n.parentNode;
            if (!p || !hiddenText.has(p.nodeName)) out.push(n);
        }
        return out;
    }
    function indexOf(doc, node, offset) {
        const r = doc.createRange();
        r.setStart(bodyOf(doc), 0);
        try {
            r.setEnd(node, offset);
        } catch (e) {
            return 0;
        }
        return r.toString().length;
    }
    function pointAt(doc, index, atEnd) {
        let left = index;
        const nodes = textNodes(doc);
        for (let i = 0; i < nodes.length; i++) {
            const len = nodes[i].data.length;
            if (left < len || (left === len && (atEnd || i === nodes.length - 1))) {
                return [nodes[i], left];
            }
            left -= len;
        }
        const body = bodyOf(doc);
        return [body, body.childNodes.length];
    }
    function fullText(doc) {
        return textNodes(doc).map((n) => n.data).join('');
    }
    function span(r) {
        const doc = docOf(r.startContainer);
        return [indexOf(doc, r.startContainer, r.startOffset), indexOf(doc, r.endContainer, r.endOffset), doc];
    }
    function setSpan(r, doc, s, e) {
        const total = fullText(doc).length;
        s = Math.max(0, Math.min(total, s));
        e = Math.max(s, Math.min(total, e));
        const a = pointAt(doc, s, false);
        const b = pointAt(doc, e, true);
        r.setStart(a[0], a[1]);
        r.setEnd(b[0], b[1]);
    }
    function isWordChar(c) {
        return /[\p{L}\p{N}_]/u.test(c);
    }
    function findText(r, text, count, flags) {
        text = String(text);
        if (text === '') return false;
        const [s, e, doc] = span(r);
        const all = fullText(doc);
        const matchCase = (flags & 4) !== 0;
        const hay = matchCase ? all : all.toLowerCase();
        const needle = matchCase ? text : text.toLowerCase();
        const whole = (flags & 2) !== 0;
        const ok = (i) => !whole || ((i === 0 || !isWordChar(all[i - 1])) &&
            (i + needle.length >= all.length || !isWordChar(all[i + needle.length])));
        count = Number(count) || 0;
        let at = -1;
        if (count >= 0) {
            const limit = count === 0 ? all.length : Math.min(all.length, s + count);
            for (let i = hay.indexOf(needle, s); i >= 0 && i + needle.length <= limit; i = hay.indexOf(needle, i + 1)) {
                if (ok(i)) {
                    at = i;
                    break;
                }
            }
        } else {
            const limit = Math.max(0, e + count);
            // lastIndexOf takes a negative start as 0: a text longer than what lies before the
            // range's end is not there.
            const from = e - needle.length;
            for (let i = from < 0 ? -1 : hay.lastIndexOf(needle, from); i >= limit; i = i === 0 ? -1 : hay.lastIndexOf(needle, i - 1)) {
                if (ok(i)) {
                    at = i;
                    break;
                }
                if (i === 0) break;
            }
        }
        if (at < 0) return false;
        setSpan(r, doc, at, at + needle.length);
        return true;
    }
    function unitStep(doc, index, unit, count) {
        const all = fullText(doc);
        unit = String(unit).toLowerCase();
        if (unit === 'textedit') return count < 0 ? 0 : all.length;
        if (unit === 'word') {
            let i = index;
            for (let n = 0; n < Math.abs(count); n++) {
                if (count > 0) {
                    while (i < all.length && isWordChar(all[i])) i++;
                    while (i < all.length && !isWordChar(all[i])) i++;
                } else {
                    while (i > 0 && !isWordChar(all[i - 1])) i--;
                    while (i > 0 && isWordChar(all[i - 1])) i--;
                }
            }
            return i;
        }
        return Math.max(0, Math.min(all.length, index + count));
    }
    function moveEdge(r, which, unit, count) {
        const [s, e, doc] = span(r);
        const from = which === 'end' ? e : s;
        const to = unitStep(doc, from, unit, Number(count) || 0);
        let ns = s, ne = e;
        if (which === 'start') {
            ns = to;
            if (ne < ns) ne = ns;
        } else if (which === 'end') {
            ne = to;
            if (ns > ne) ns = ne;
        } else {
            ns = ne = to;
        }
        setSpan(r, doc, ns, ne);
        return String(unit).toLowerCase() === 'character' ? to - from : (to === from ? 0 : Math.sign(count));
    }
    function htmlText(r) {
        const d = docOf(r.startContainer).createElement('div');
        d.appendChild(r.cloneContents());
        return d.innerHTML;
    }
    function pasteHTML(r, html) {
        const frag = r.createContextualFragment(String(html));
        const last = frag.lastChild;
        r.deleteContents();
        r.insertNode(frag);
        if (last) {
            r.setStartAfter(last);
        }
        r.collapse(true);
        return null;
    }
    // ---- batch forms of the loops findText + pasteHTML and "replace each element by its
    // content": the same page changes in one call ----
    // Where a findText loop from the range's start would stop: each occurrence, the search going
    // on behind it. `known`: the text nodes and text of the range's document, when still right.
    function occurrences(r, text, known) {
        text = String(text);
        const doc = docOf(r.startContainer);
        // Only the start: the end's index would serialise the whole text once more.
        const s = indexOf(doc, r.startContainer, r.startOffset);
        let nodes, all, hay;
        if (known && known.doc === doc) {
            ({nodes, all, hay} = known);
        } else {
            nodes = textNodes(doc);
            all = nodes.map((n) => n.data).join('');
            hay = all.toLowerCase();
        }
        const needle = text.toLowerCase();
        const hits = [];
        if (needle !== '') {
            for (let i = hay.indexOf(needle, s); i >= 0; i = hay.indexOf(needle, i + needle.length)) {
                hits.push(i);
            }
        }
        return {doc: doc, nodes: nodes, all: all, hay: hay, hits: hits, length: needle.length};
    }
    // pointAt for ascending indexes, in one walk over the text nodes: [node, offset, node index].
    function pointWalker(doc, nodes) {
        let i = 0;
        let before = 0;  // text in nodes[0..i)
        return function (index, atEnd) {
            for (; i < nodes.length; i++) {
                const left = index - before;
                const len = nodes[i].data.length;
                if (left < len || (left === len && (atEnd || i === nodes.length - 1))) {
                    return [nodes[i], left, i];
                }
                before += len;
            }
            const body = bodyOf(doc);
            return [body, body.childNodes.length, -1];
        };
    }
    // Whether prefix + text + suffix parses, where `parent` holds text, into one element that
    // holds just that text: then wrapping the text node in a copy of that element is the same
    // change as pasting the markup.
    function wrapperFor(doc, parent, prefix, suffix, cache) {
        const key = parent.nodeName;
        if (cache.has(key)) return cache.get(key);
        let wrapper = null;
        try {
            const r = doc.createRange();
            r.selectNodeContents(parent);
            const frag = r.createContextualFragment(prefix + 'x' + suffix);
            const el = frag.firstChild;
            if (frag.childNodes.length === 1 && el.nodeType === 1 && el.childNodes.length === 1 &&
                el.firstChild.nodeType === 3 && el.firstChild.data === 'x') {
                el.removeChild(el.firstChild);
                wrapper = el;
            }
        } catch (e) {
        }
        cache.set(key, wrapper);
        return wrapper;
    }
    // Answers how many were replaced, and the text nodes and text as they are afterwards when
    // every change was a plain wrap (the text stays the same; each wrapped node became three).
    function pasteHTMLAroundEach(r, text, prefix, inner, suffix, known) {
        prefix = String(prefix);
        suffix = String(suffix);
        inner = inner === null || inner === undefined ? '' : String(inner);
        const found = occurrences(r, text, known);
        const at = pointWalker(found.doc, found.nodes);
        const points = found.hits.map((i) => [at(i, false), at(i + found.length, true)]);
        const cache = new Map();
        const splits = new Map();  // node index -> [hit, after] pairs, the last occurrence first
        let plain = true;
        // From the last to the first: a change never moves the text before it.
        for (let k = points.length - 1; k >= 0; k--) {
            const [a, b] = points[k];
            const node = a[0];
            if (inner === '' && node === b[0] && node.nodeType === 3 && node.parentNode) {
                const wrapper = wrapperFor(found.doc, node.parentNode, prefix, suffix, cache);
                if (wrapper) {
                    const hit = node.splitText(a[1]);
                    const after = hit.splitText(b[1] - a[1]);
                    const el = wrapper.cloneNode(true);
                    node.parentNode.insertBefore(el, hit);
                    el.appendChild(hit);
                    if (!splits.has(a[2])) splits.set(a[2], []);
                    splits.get(a[2]).push(hit, after);
                    continue;
                }
            }
            plain = false;
            const one = found.doc.createRange();
            one.setStart(a[0], a[1]);
            one.setEnd(b[0], b[1]);
            pasteHTML(one, prefix + (inner !== '' ? inner : htmlText(one)) + suffix);
        }
        let after = null;
        if (plain) {
            const nodes = [];
            found.nodes.forEach((n, i) => {
                nodes.push(n);
                const added = splits.get(i);
                if (added) {
                    for (let j = added.length - 2; j >= 0; j -= 2) nodes.push(added[j], added[j + 1]);
                }
            });
            after = {doc: found.doc, nodes: nodes, all: found.all, hay: found.hay};
        }
        return [points.length, after];
    }
    function pasteHTMLAroundAll(r, list) {
        let known = null;
        return Array.from(list).map((x) => {
            const [count, after] = pasteHTMLAroundEach(r, x[0], x[1], x[2], x[3], known);
            known = after;
            return count;
        }).join(',');
    }
    function unwrapElements(doc, tag, id) {
        const name = String(tag).toUpperCase();
        const hits = Array.from(doc.getElementsByTagName(name)).filter((e) => e.id === String(id));
        for (const e of hits) {
            if (e.parentNode) e.replaceWith(...Array.from(e.childNodes));
        }
        return hits.length;
    }

    function selectionOf(doc) {
        if (!doc.__kavoSel) {
            doc.__kavoSel = {__kavoSelection: true, doc: doc};
        }
        return doc.__kavoSel;
    }
    function selectionRange(sel) {
        const s = sel.doc.getSelection();
        if (s && s.rangeCount > 0) return s.getRangeAt(0).cloneRange();
        const r = sel.doc.createRange();
        r.setStart(bodyOf(sel.doc), 0);
        r.collapse(true);
        return r;
    }

    // ---- properties ----
    const getters = {
        document: {
            all: (d) => Array.from(d.getElementsByTagName('*')),
            links: (d) => Array.from(d.links),
            frames: (d) => frameWindows(d.defaultView),
            parentWindow: (d) => d.defaultView,
            selection: (d) => selectionOf(d),
            body: (d) => d.body,
            URL: (d) => d.URL,
            url: (d) => d.URL,
            title: (d) => d.title,
            readyState: (d) => d.readyState,
            location: (d) => d.location.href,
        },
        window: {
            document: (w) => sameOriginDoc(w),
            frames: (w) => frameWindows(w),
            name: (w) => { try { return w.name; } catch (e) { return null; } },
            length: (w) => w.frames.length,
            location: (w) => { try { return w.location.href; } catch (e) { return null; } },
            parent: (w) => w.parent,
            top: (w) => w.top,
        },
        element: {
            tagName: (e) => e.tagName,
            parentElement: (e) => e.parentElement,
            document: (e) => (e.contentWindow ? sameOriginDoc(e.contentWindow) : e.ownerDocument),
            all: (e) => Array.from(e.getElementsByTagName('*')),
            href: (e) => (typeof e.href === 'string' ? e.href : e.getAttribute('href')),
            src: (e) => (typeof e.src === 'string' ? e.src : e.getAttribute('src')),
            innerText: (e) => e.innerText,
            className: (e) => e.className,
        },
        collection: {
            length: (c) => c.length,
        },
        range: {
            text: (r) => r.toString(),
            htmlText: (r) => htmlText(r),
        },
        selection: {
            type: (s) => (selectionRange(s).collapsed ? 'None' : 'Text'),
        },
    };
    const setters = {
        range: {
            text: (r, v) => {
                r.deleteContents();
                const t = docOf(r.startContainer).createTextNode(String(v));
                r.insertNode(t);
                r.setStartAfter(t);
                r.collapse(true);
            },
        },
    };
    const calls = {
        collection: {
            item: (c, i) => item(c, i),
            tags: (c, n) => tags(c, n),
        },
        element: {
            createTextRange: (e) => {
                const r = e.ownerDocument.createRange();
                r.selectNodeContents(e);
                return r;
            },
            getAttribute: (e, n) => e.getAttribute(n),
            setAttribute: (e, n, v) => e.setAttribute(n, v),
            scrollIntoView: (e, top) => e.scrollIntoView(top !== false),
            click: (e) => e.click(),
            focus: (e) => e.focus(),
            contains: (e, o) => e.contains(o),
        },
        document: {
            createTextRange: (d) => calls.element.createTextRange(bodyOf(d)),
            getElementById: (d, id) => d.getElementById(id),
            unwrapElements: (d, tag, id) => unwrapElements(d, tag, id),
            getElementsByTagName: (d, n) => Array.from(d.getElementsByTagName(n)),
            elementFromPoint: (d, x, y) => d.elementFromPoint(x, y),
        },
        selection: {
            createRange: (s) => selectionRange(s),
            empty: (s) => { s.doc.getSelection().removeAllRanges(); return null; },
        },
        range: {
            findText: (r, t, c, f) => findText(r, t, c, f),
            pasteHTMLAroundEach: (r, list) => pasteHTMLAroundAll(r, list),
            countText: (r, t) => occurrences(r, t).hits.length,
            move: (r, u, c) => moveEdge(r, 'both', u, c === undefined ? 1 : c),
            moveStart: (r, u, c) => moveEdge(r, 'start', u, c === undefined ? 1 : c),
            moveEnd: (r, u, c) => moveEdge(r, 'end', u, c === undefined ? 1 : c),
            collapse: (r, start) => { r.collapse(start !== false); return null; },
            duplicate: (r) => r.cloneRange(),
            select: (r) => {
                const s = docOf(r.startContainer).getSelection();
                s.removeAllRanges();
                s.addRange(r.cloneRange());
                return null;
            },
            scrollIntoView: (r, top) => {
                let n = r.startContainer;
                if (n.nodeType !== 1) n = n.parentElement;
                if (n) n.scrollIntoView(top !== false);
                return null;
            },
            pasteHTML: (r, html) => pasteHTML(r, html),
            getBookmark: (r) => {
                const [s, e] = span(r);
                return 'KAVO:' + s + ':' + e;
            },
            moveToBookmark: (r, b) => {
                const m = /^KAVO:(\d+):(\d+)$/.exec(String(b));
                if (!m) return false;
                setSpan(r, docOf(r.startContainer), Number(m[1]), Number(m[2]));
                return true;
            },
            moveToElementText: (r, el) => { r.selectNodeContents(el); return null; },
            parentElement: (r) => {
                const n = r.commonAncestorContainer;
                return n.nodeType === 1 ? n : n.parentElement;
            },
            isEqual: (r, o) => r.compareBoundaryPoints(Range.START_TO_START, o) === 0 &&
                r.compareBoundaryPoints(Range.END_TO_END, o) === 0,
            inRange: (r, o) => r.compareBoundaryPoints(Range.START_TO_START, o) <= 0 &&
                r.compareBoundaryPoints(Range.END_TO_END, o) >= 0,
            compareEndPoints: (r, how, o) => {
                const map = {StartToStart: Range.START_TO_START, StartToEnd: Range.END_TO_START,
                    EndToStart: Range.START_TO_END, EndToEnd: Range.END_TO_END};
                return r.compareBoundaryPoints(map[how], o);
            },
            setEndPoint: (r, how, o) => {
                const [os, oe] = span(o);
                const [s, e, doc] = span(r);
                const src = /^(Start|End)To(Start|End)$/.exec(String(how));
                if (!src) return null;
                const p = src[2] === 'Start' ? os : oe;
                if (src[1] === 'Start') setSpan(r, doc, p, Math.max(p, e));
                else setSpan(r, doc, Math.min(s, p), p);
                return null;
            },
        },
    };

    function lookup(table, k, name) {
        const t = table[k];
        return t && Object.prototype.hasOwnProperty.call(t, name) ? t[name] : null;
    }
    function root(req) {
        // The document of the frame reached by following frame keys from the top.
        let doc = document;
        for (const key of req.path || []) {
            const f = Array.from(doc.querySelectorAll('iframe,frame')).find((x) => x.__kavoKey === key);
            if (!f) return null;
            doc = sameOriginDoc(f.contentWindow);
            if (!doc) return null;
        }
        return doc;
    }
    function run(req) {
        if (req.op === 'root') return root(req);
        if (req.token !== K.token) throw new Error('gone');
        const o = K.objs.get(req.h);
        if (o === undefined) throw new Error('gone');
        const k = kind(o);
        const name = String(req.name);
        const args = (req.args || []).map(dec);
        if (req.op === 'kind') {
            // Whether a name is a method of the object ('call') or anything else ('get').
            if (lookup(calls, k, name)) return 'call';
            if (lookup(getters, k, name)) return 'get';
            try {
                return typeof o[name] === 'function' ? 'call' : 'get';
            } catch (e) {
                return 'get';
            }
        }
        if (req.op === 'get') {
            const g = lookup(getters, k, name);
            if (g) return g(o);
            if (k === 'window') {
                try {
                    return o[name];
                } catch (e) {
                    return null;
                }
            }
            return o[name];
        }
        if (req.op === 'set') {
            const s = lookup(setters, k, name);
            if (s) return s(o, args[0]), null;
            if (/^on/i.test(name)) {
                // Handlers belong to the page's world; the browser clears them there.
                return new MarkReply(markHandler(o, name));
            }
            o[name] = args[0];
            return null;
        }
        if (req.op === 'call') {
            const c = lookup(calls, k, name);
            if (c) return c(o, ...args);
            if (typeof o[name] === 'function') return o[name](...args);
            throw new Error('no method ' + name);
        }
        throw new Error('bad op');
    }
    function MarkReply(mark) {
        this.mark = mark;
    }
    // Marks the target so that a script of the page's world can find it and clear its handler.
    function markHandler(o, name) {
        const k = kind(o);
        const el = k === 'window' ? o.document.documentElement : k === 'document' ? o.documentElement : o;
        const mark = 'm' + K.put(o);
        el.setAttribute('data-kavo-mark', mark);
        return {mark: mark, target: k, name: name.toLowerCase()};
    }
    K.rpc = function (req) {
        try {
            const r = run(req);
            if (r instanceof MarkReply) return {mark: r.mark, token: K.token};
            const out = enc(r);
            out.token = K.token;
            return out;
        } catch (e) {
            return {e: String(e && e.message ? e.message : e)};
        }
    };
})();
