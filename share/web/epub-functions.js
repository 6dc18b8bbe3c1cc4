// Page scripts of the EPUB chapter view. They run in an isolated world of their own (the
// chapter's markup can neither see nor call them) and talk to the program over the web
// channel object "epub": epub.state(object) pushes the page's state (the first one also says
// the page is ready), epub.event(path) sends an event "/events/<name>/<parameters>".
//
// Text-node identifiers: "t" followed by the ordinal (from 0) of the text node, in document
// order, among all text nodes inside #quills-bookinner, counted once when the page is ready,
// over the chapter exactly as served. Highlights, search marks and comments are drawn as boxes
// in a layer of their own outside the chapter's markup, so the text nodes are never split and
// an identifier and an offset keep naming the same character across reloads, font sizes and
// layouts. Positions written by other programs that do not fit this scheme are kept in the
// highlight list with "_unplaced": true.
(function () {
'use strict';

var W = window;
W.allReadOnly = false;
W.defaultCss = 'quills-annotation0';
W.dragHighlightEnable = true;
W.panHighlight = false;
W.lockHighlightChangedEvent = false;
W.highlightList = [];
W.focusItem = null;
W.highlightingRects = [];
W.curr_playinfo = null;
W.verticalMargin = 55;

// The chapter is laid out once it has loaded: while its markup streams in, the engine would
// lay out and paint what has come so far at every pause of the parser, each time the whole of
// its columns again, and between the markup's end and the load (its pictures and style sheets
// coming in) lay it out and paint it once more before the load lays it out for its first state.
// The template's page starts with the chapter's box kept unlaid (its class quills-loading),
// which goes at the load, as the first state's reading begins, and by a listener of its own
// made before anything of ours that could fail (the fonts the chapter's layout asks for are
// still waited for by the first state); the program takes it away after the load too.
function reveal() { if (document.documentElement) document.documentElement.classList.remove('quills-loading'); }
W.addEventListener('load', reveal);

var textNodes = [];
var nodeIds = new Map();
var channel = null;
var listSeq = 0;       // the sequence of the last list the program sent
var changeSeq = 0;     // raised by every change the page makes itself
var searchText = '';
var searchRanges = [];
var searchHeld = false; // a book search's hits, marked at its page's start, wait for its first picture
var anchors = {};
var rectCache = new WeakMap(); // record -> its rectangles, from the last drawing
// record -> its range, from the last drawing: positions of a record never change, and text
// nodes are never split, so the range stays the record's while the record is listed.
var rangeCache = new WeakMap();
var pushTimer = 0;
var dragging = false;

// --- small helpers the program's snippets use ---------------------------------------------
W.Base64 = {
    decode: function (text) {
        var bin = atob(text);
        var bytes = new Uint8Array(bin.length);
        for (var i = 0; i < bin.length; ++i) bytes[i] = bin.charCodeAt(i);
        return new TextDecoder('utf-8').decode(bytes);
    }
};
String.prototype.parseJSONX = function () { return JSON.parse(String(this)); };
Object.defineProperty(Object.prototype, 'toJSONString', {
    value: function () { return JSON.stringify(this); }, enumerable: false, configurable: true
});

function inner() { return document.getElementById('quills-bookinner') || document.body; }
function book() { return document.getElementById('quills-book') || document.body; }
// The layout is the template's, fixed for the page's life: read once its head is there (a
// reading per position measured cost a query of the document each).
var pagedLayout = null;
function paged() {
    if (pagedLayout !== null) return pagedLayout;
    var m = document.querySelector('meta[name="quills-layout"]');
    var p = !m || m.content.indexOf('layout=0;') !== 0;
    if (document.readyState !== 'loading') pagedLayout = p;
    return p;
}

function layerById(id) {
    var l = document.getElementById(id);
    if (!l) {
        l = document.createElement('div');
        l.id = id;
        document.body.appendChild(l);
    }
    return l;
}
// Fills and search marks lie under the text, lines and comments over it.
function layer() { return layerById('quills-layer'); }
function underLayer() { return layerById('quills-under'); }

function indexTextNodes() {
    textNodes = [];
    nodeIds = new Map();
    var walker = document.createTreeWalker(inner(), NodeFilter.SHOW_TEXT, null);
    var n;
    while ((n = walker.nextNode())) {
        nodeIds.set(n, 't' + textNodes.length);
        textNodes.push(n);
    }
}

function nodeById(id) {
    var m = /^t(\d+)$/.exec(String(id));
    return m ? (textNodes[+m[1]] || null) : null;
}

// The text node and offset a range boundary points at (an element boundary is moved to the
// nearest text node after it, or the end of the one before).
function textPoint(container, offset, atEnd) {
    if (container.nodeType === Node.TEXT_NODE && nodeIds.has(container))
        return { id: nodeIds.get(container), offset: offset };
    var probe = document.createRange();
    probe.setStart(container, Math.min(offset, container.childNodes ? container.childNodes.length : 0));
    var best = null;
    for (var i = 0; i < textNodes.length; ++i) {
        var t = textNodes[i];
        var cmp = probe.comparePoint(t, 0);
        if (cmp >= 0) {
            if (atEnd && best) return { id: nodeIds.get(best), offset: best.length };
            return { id: nodeIds.get(t), offset: 0 };
        }
        best = t;
    }
    return best ? { id: nodeIds.get(best), offset: best.length } : null;
}

function rangeOfRecord(h) {
    var s = nodeById(h._startNode), e = nodeById(h._endNode);
    if (!s || !e) return null;
    var so = parseInt(h._startOffset, 10), eo = parseInt(h._endOffset, 10);
    if (!(so >= 0 && so <= s.length && eo >= 0 && eo <= e.length)) return null;
    var r = document.createRange();
    try { r.setStart(s, so); r.setEnd(e, eo); } catch (err) { return null; }
    if (r.collapsed && (s !== e || so !== eo)) return null;
    return r;
}

function docRects(range) {
    var out = [];
    var list = range.getClientRects(), sx = W.scrollX, sy = W.scrollY;
    for (var i = 0; i < list.length; ++i) {
        var r = list[i];
        if (r.width < 0.5 || r.height < 0.5) continue;
        out.push({ left: r.left + sx, top: r.top + sy, width: r.width, height: r.height });
    }
    return out;
}

function contentLength() {
    var d = document.documentElement;
    return paged() ? Math.max(1, d.scrollWidth) : Math.max(1, d.scrollHeight);
}

function percentOfRect(r) {
    if (!r) return -1;
    return Math.max(0, Math.min(1, (paged() ? r.left : r.top) / contentLength()));
}

function fillOf(css) {
    var m = /^quills-annotation(\d)?([0-9a-f])$/.exec(css || '');
    return m ? (m[1] === undefined ? -1 : +m[1]) : -1;
}
function colourOf(css) {
    var m = /^quills-annotation\d?([0-9a-f])$/.exec(css || '');
    return m ? parseInt(m[1], 16) : -1;
}

// --- state pushed to the program ----------------------------------------------------------
function selectionState() {
    var sel = W.getSelection();
    var s = { collapsed: true, text: '', record: null, percent: -1, rects: [] };
    if (!sel || sel.rangeCount === 0) return s;
    var r = sel.getRangeAt(0);
    s.collapsed = r.collapsed;
    if (r.collapsed || !inner().contains(r.commonAncestorContainer)) return s;
    s.text = r.toString();
    var a = textPoint(r.startContainer, r.startOffset, false);
    var b = textPoint(r.endContainer, r.endOffset, true);
    if (a && b)
        s.record = { _startNode: a.id, _startOffset: a.offset, _endNode: b.id, _endOffset: b.offset, _text: s.text };
    s.rects = docRects(r);
    s.percent = percentOfRect(s.rects[0]);
    return s;
}

function listState() {
    return W.highlightList.map(function (h) {
        var r = rangeCache.get(h) || rangeOfRecord(h);
        var rec = { _id: h._id, _cssName: h._cssName, _startNode: h._startNode,
            _startOffset: parseInt(h._startOffset, 10) || 0, _endNode: h._endNode,
            _endOffset: parseInt(h._endOffset, 10) || 0,
            _text: r ? r.toString() : (h._text || '') };
        if (!r) rec._unplaced = true;
        else rec._percent = percentOfRect((rectCache.get(h) || docRects(r))[0]);
        return rec;
    });
}

function focusPoints() {
    if (!W.focusItem) return null;
    var r = rangeOfRecord(W.focusItem);
    if (!r) return null;
    var rects = docRects(r);
    if (!rects.length) return null;
    var a = rects[0], b = rects[rects.length - 1];
    return [a.left, a.top, b.left + b.width, b.top + b.height];
}

// The page's own file name, new at every load: the program drops states of a page it has
// since left, such as a late first state of the page before.
var pageName = location.pathname.split('/').pop();
// The state goes as an object, not as text: the channel's message carries it as it is, read
// once by the program. The first one also says the page is ready (one message, not two).
function pushState(ready) {
    pushTimer = 0;
    if (channel) channel.state(pageState(ready));
}
function pageState(ready) {
    var d = document.documentElement;
    var s = {
        selection: selectionState(),
        currRangeId: W.currRangeId(),
        focus: W.focusItem ? W.focusItem._id : null,
        focusPoints: focusPoints(),
        list: listState(),
        listSeq: listSeq,
        changeSeq: changeSeq,
        complete: true,
        pageCount: W.pageCount(),
        inner: [W.innerWidth, W.innerHeight],
        scroll: [W.scrollX, W.scrollY, d.scrollWidth, d.scrollHeight],
        anchors: anchors,
        highlightingRects: W.highlightingRects,
        search: searchText,
        bookmark: safeBookmark(false),
        bookmarkEnd: safeBookmark(true),
        columnMark: safeColumnMark(),
        ready: ready === true,
        page: pageName
    };
    // The book search's reading of the page, laid out as it first shows. The layout only
    // matters where there is something to picture: hits, or every page in a skim.
    if (ready === true && reportSearch) {
        s.hits = W.highlightSearchResultList();
        s.layout = searchRanges.length || !searchText ? W.layoutSignature() : '';
    }
    return s;
}
function safeBookmark(end) {
    try { return end ? W.getScreenEndMark() : W.getCurrentBookMark(); } catch (e) { return ''; }
}
// Paged, the character at the middle of the first column of the screen shown ("node|offset"),
// the text read first: a change of size brings back the screen that holds it. The screen's
// first character can end a screen of another width, and its middle start the next one.
function safeColumnMark() {
    try {
        if (!paged()) return '';
        var book = document.getElementById('quills-book');
        var width = book ? parseFloat(getComputedStyle(book).columnWidth) : NaN;
        var columns = width > 0 ? Math.max(1, Math.round(W.innerWidth / width)) : 1;
        var c = document.caretRangeFromPoint(W.innerWidth / columns / 2, W.innerHeight / 2);
        if (!c || c.startContainer.nodeType !== Node.TEXT_NODE || !nodeIds.has(c.startContainer))
            return '';
        return nodeIds.get(c.startContainer) + '|' + c.startOffset;
    } catch (e) { return ''; }
}
function schedulePush() { if (!pushTimer) pushTimer = setTimeout(function () { pushState(); }, 30); }

function sendEvent(path) {
    if (W.lockHighlightChangedEvent && /^\/events\/highlight/.test(path)) return;
    pushState();                 // the state first: the event is acted on with it
    if (channel) channel.event(path);
}
W.changeLocation = function (path) { sendEvent(path); };

// --- drawing ------------------------------------------------------------------------------
// Boxes are written as markup, one piece of text a layer: hundreds of elements made one call
// at a time, each with four style properties set one by one, cost the page's start several
// milliseconds a chapter.
function attr(text) {
    return String(text).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/'/g, '&#39;')
        .replace(/</g, '&lt;').replace(/>/g, '&gt;');
}
function boxMarkup(tag, cls, r) {
    return '<' + tag + ' class="' + cls + '" style="left:' + (+r.left) + 'px;top:' + (+r.top) + 'px;width:' +
        (+r.width) + 'px;height:' + (+r.height) + 'px"></' + tag + '>';
}
// A drawing's class texts are few (a style and a kind each), its boxes hundreds.
var classText = new Map();
function drawBoxes(out, rects, cls, css) {
    // The note style sheets colour span classes.
    var name = 'quills-box ' + cls + (css ? ' ' + css : '');
    var c = classText.get(name);
    if (c === undefined) {
        if (classText.size > 256) classText.clear();
        c = attr(name);
        classText.set(name, c);
    }
    rects.forEach(function (r) { out.push(boxMarkup('span', c, r)); });
}

// Comments shown with their highlights take room in the chapter's flow: an empty block of
// ours (no text, no id, a tag of its own) closes the block that holds the highlight's end and
// is as tall as the comment, which is drawn over it in the layer. The chapter's text then runs
// around the comment instead of under it, while its text nodes stay whole and uncounted, the
// comment stays out of search and of a selection's text, and pages, anchors and percents
// follow the room it takes.
var rooms = new Map(); // highlight id -> its room in the flow
function roomHost(node) {
    var root = inner();
    for (var el = node.parentElement; el && el !== root; el = el.parentElement) {
        if (el.localName === 'quills-room') return null;
        var d = getComputedStyle(el).display;
        if (d === 'block' || d === 'list-item' || d === 'flow-root' || d === 'table-cell' || d === 'table-caption')
            return el;
    }
    return root;
}
// Rooms for the comments of this drawing, in list order (several in one block follow each
// other); answers whether the flow changed. The comments are in the layer, not yet placed.
function makeRoom(wanted) {
    var changed = false;
    var keep = new Set(wanted.map(function (w) { return w.id; }));
    rooms.forEach(function (room, id) {
        if (!keep.has(id)) { room.remove(); rooms.delete(id); changed = true; }
    });
    var byHost = new Map();
    wanted.forEach(function (w) {
        var room = rooms.get(w.id);
        if (!room) {
            room = document.createElement('quills-room');
            room.setAttribute('aria-hidden', 'true');
            rooms.set(w.id, room);
        }
        w.room = room;
        if (!byHost.has(w.host)) byHost.set(w.host, []);
        byHost.get(w.host).push(room);
    });
    // A room moves only when it is not already where it belongs: each move lays the page out.
    byHost.forEach(function (list, host) {
        var at = host.lastChild;
        for (var i = list.length - 1; i >= 0 && at === list[i]; --i) at = at.previousSibling;
        if (i < 0) return;
        list.forEach(function (room) { host.appendChild(room); });
        changed = true;
    });
    // Each comment as wide as its room, then each room as tall as its comment (a comment
    // longer than a column scrolls within one).
    var widths = wanted.map(function (w) { return w.room.getBoundingClientRect().width; });
    var most = paged() ? Math.max(40, book().clientHeight - 8) : 0;
    wanted.forEach(function (w, i) {
        w.comment.style.width = Math.max(40, widths[i]) + 'px';
        w.comment.style.maxHeight = most ? most + 'px' : '';
    });
    var heights = wanted.map(function (w) { return w.comment.getBoundingClientRect().height; });
    wanted.forEach(function (w, i) {
        var h = Math.ceil(heights[i]) + 6 + 'px';
        if (w.room.style.height !== h) { w.room.style.setProperty('height', h, 'important'); changed = true; }
    });
    return changed;
}

// `beforeWrite`, when given, is called once every position has been read and before the boxes
// are written, while the layout is still clean, unless comments take room (their rooms move
// the text, which is read again after the writes).
W.reloadAllHighlights = function (beforeWrite) {
    startDrawing = false; // whatever list is drawn now replaces the start list's drawing
    roomTries = 0;
    var l = layer(), u = underLayer();
    // The comments first: the room they take moves the text the boxes are drawn over.
    var wanted = [];
    W.highlightList.forEach(function (h) {
        if (!(h._onoff && h._noteLinks && h._noteLinks.length)) return;
        var r = rangeOfRecord(h);
        var host = r && roomHost(r.endContainer);
        if (!host) return;
        var c = document.createElement('div');
        c.className = 'quills-comment';
        c.setAttribute('data-id', h._id);
        h._noteLinks.forEach(function (link, i) { c.appendChild(commentElement(h, link, i)); });
        wanted.push({ id: h._id, host: host, comment: c });
    });
    var comments = [], moved = false;
    if (wanted.length || rooms.size) {
        l.replaceChildren.apply(l, wanted.map(function (w) { return w.comment; }));
        moved = makeRoom(wanted);
    }
    // Read every position first, then build the boxes: reading after each insertion would
    // lay the page out once per highlight.
    var searchRects = searchHeld ? [] : searchRanges.map(docRects);
    rectCache = new WeakMap();
    rangeCache = new WeakMap();
    var drawn = [];
    W.highlightList.forEach(function (h) {
        var r = rangeOfRecord(h);
        if (!r) return;
        var rects = docRects(r);
        rectCache.set(h, rects);
        rangeCache.set(h, r);
        drawn.push([h, rects]);
    });
    var places = wanted.map(function (w) {
        var b = w.room.getClientRects()[0];
        return b ? { left: b.left + W.scrollX, top: b.top + W.scrollY + 3 } : null;
    });
    var under = [], over = [];
    searchRects.forEach(function (rects) {
        rects.forEach(function (b) { under.push(boxMarkup('div', 'quills-search', b)); });
    });
    drawn.forEach(function (pair) {
        var h = pair[0], rects = pair[1];
        var fill = fillOf(h._cssName);
        var focused = W.focusItem && W.focusItem._id === h._id ? ' quills-focused' : '';
        if (fill <= 1) drawBoxes(under, rects, 'quills-fill' + focused, h._cssName);
        if (fill <= 0 || fill === 2) drawBoxes(over, rects, 'quills-line' + focused, h._cssName);
    });
    wanted.forEach(function (w, i) {
        if (!places[i]) return;
        w.comment.style.left = places[i].left + 'px';
        w.comment.style.top = places[i].top + 'px';
        comments.push(w.comment);
    });
    if (beforeWrite && !wanted.length && !rooms.size) beforeWrite();
    l.innerHTML = over.join('');
    u.innerHTML = under.join('');
    comments.forEach(function (c) { l.appendChild(c); });
    if (moved) { padPages(); measureAnchors(); }
    if (!W.lockHighlightChangedEvent) changeSeq++;
    schedulePush();
};

var roomTimer = 0, roomTries = 0;
function roomsLater() {
    if (roomTimer) return;
    roomTimer = setTimeout(function () {
        roomTimer = 0;
        // Pictures that never settle (each drawing makes them anew) are not chased forever.
        if (++roomTries > 3) return;
        var short = false;
        rooms.forEach(function (room, id) {
            var c = document.querySelector('#quills-layer .quills-comment[data-id="' + CSS.escape(id) + '"]');
            if (c && Math.ceil(c.getBoundingClientRect().height) + 6 + 'px' !== room.style.height) short = true;
        });
        if (!short) return;
        var lock = W.lockHighlightChangedEvent, tries = roomTries;
        W.lockHighlightChangedEvent = true;
        W.reloadAllHighlights();
        W.lockHighlightChangedEvent = lock;
        roomTries = tries;
    }, 0);
}

// One comment beside a highlight. Text and rich text come from the program already escaped or
// cleaned; pictures and audio are files and hashes of the page's own folder.
function commentElement(h, link, index) {
    var p = document.createElement('div');
    p.className = 'quills-comment-item';
    if (link._type === 'paint' || link._image) {
        var im = document.createElement('img');
        im.src = link._href || link._image;
        im.alt = '';
        if (link._size) { im.style.maxWidth = 'min(100%, ' + (+link._size._width) + 'px)'; }
        // A picture of a known size takes its room before it has come in; one of no known size
        // makes its comment taller than its room when it comes, and the rooms are measured again.
        if (link._size && link._size._width > 0 && link._size._height > 0) {
            im.width = link._size._width;
            im.height = link._size._height;
        }
        im.addEventListener('load', roomsLater);
        p.appendChild(im);
    } else if (link._type === 'audio' || link._audio) {
        var hash = link._href || link._audio;
        var playing = W.curr_playinfo && W.curr_playinfo._currentPlay === hash;
        var a = document.createElement('img');
        a.style.cursor = 'pointer';
        a.setAttribute('role', 'button');
        a.addEventListener('click', function (e) {
            e.stopPropagation();
            sendEvent('/events/playStopAudio/' + encodeURIComponent(h._id) + '/' + encodeURIComponent(hash));
        });
        var time = document.createElement('span');
        p.cvAudio = { hash: hash, duration: link._duration || '00:00', icon: a, time: time };
        p.className += ' cv-audio';
        showPlayInfo(p);
        p.appendChild(a);
        p.appendChild(time);
    } else {
        var t = document.createElement('template');
        t.innerHTML = link._type === 'html' && link._html ? link._html : (link._text || '');
        p.appendChild(t.content);
    }
    // A press on the comment opens its note.
    p.setAttribute('role', 'button');
    p.addEventListener('click', function (e) {
        if (e.target.closest && e.target.closest('a')) return;
        e.stopPropagation();
        sendEvent('/events/tapNote/' + encodeURIComponent(h._id));
    });
    return p;
}

W.setFocusCss = function (css, border, background) {
    if (!W.focusItem) return;
    W.focusItem._cssName = css;
    W.focusItem._borderstyle = border;
    W.focusItem._backgroundstyle = background;
    W.reloadAllHighlights();
    sendEvent('/events/highlightChangedNoMenu');
};

// --- highlights made and changed in the page ----------------------------------------------
function newId() {
    if (W.crypto && crypto.randomUUID) return crypto.randomUUID().toUpperCase();
    return 'H' + Date.now() + Math.floor(Math.random() * 1e9);
}

W.highlightSelection = function (css, id) {
    var s = selectionState();
    if (!s.record) return null;
    var h = { _id: id || newId(), _cssName: css || W.defaultCss, _onoff: false,
        _startNode: s.record._startNode, _startOffset: s.record._startOffset,
        _endNode: s.record._endNode, _endOffset: s.record._endOffset, _title: '',
        _borderstyle: '', _backgroundstyle: '', _noteLinks: [], _islink: false };
    var order = rangeOfRecord(h);
    var at = W.highlightList.length;
    for (var i = 0; i < W.highlightList.length; ++i) {
        var other = rangeOfRecord(W.highlightList[i]);
        if (other && order && order.compareBoundaryPoints(Range.START_TO_START, other) < 0) { at = i; break; }
    }
    W.highlightList.splice(at, 0, h);
    W.focusItem = h;
    W.getSelection().removeAllRanges();
    W.reloadAllHighlights();
    sendEvent('/events/highlightAdded/' + h._id);
    return h._id;
};

W.focusId = function (id) {
    W.focusItem = null;
    for (var i = 0; i < W.highlightList.length; ++i)
        if (W.highlightList[i]._id === id) W.focusItem = W.highlightList[i];
    return W.focusItem ? W.focusItem._id : null;
};
W.setFocus = function (id) {
    W.focusId(id);
    var lock = W.lockHighlightChangedEvent;
    W.lockHighlightChangedEvent = true;
    W.reloadAllHighlights();
    W.lockHighlightChangedEvent = lock;
    sendEvent('/events/highlightFocusChanged');
};
W.clearFocus = function () {
    W.focusItem = null;
    W.reloadAllHighlights();
};
W.deleteFocus = function () {
    if (!W.focusItem) return;
    var id = W.focusItem._id;
    W.highlightList = W.highlightList.filter(function (h) { return h._id !== id; });
    W.focusItem = null;
    W.reloadAllHighlights();
    sendEvent('/events/highlightDeleted/' + id);
};

W.currRangeId = function () {
    var sel = W.getSelection();
    if (!sel || sel.rangeCount === 0) return W.focusItem ? W.focusItem._id : null;
    var r = sel.getRangeAt(0);
    for (var i = 0; i < W.highlightList.length; ++i) {
        var h = rangeOfRecord(W.highlightList[i]);
        if (h && h.compareBoundaryPoints(Range.START_TO_START, r) <= 0 &&
            h.compareBoundaryPoints(Range.END_TO_START, r) > 0)
            return W.highlightList[i]._id;
    }
    return null;
};

function linkAt(index) {
    if (!W.focusItem) return null;
    var links = W.focusItem._noteLinks || (W.focusItem._noteLinks = []);
    if (index < 0 || index >= links.length) { links.push({}); return links[links.length - 1]; }
    return links[index];
}
W.setHighlightNote = function (text, index) { var l = linkAt(index); if (l) { l._text = text; delete l._plain; } W.reloadAllHighlights(); };
// A picture or audio set on a comment replaces whatever the comment showed before.
function resetLink(l, type) {
    Object.keys(l).forEach(function (k) { if (k !== '_author') delete l[k]; });
    l._type = type;
}
W.setHighlightImage = function (name, index) { var l = linkAt(index); if (l) { resetLink(l, 'paint'); l._href = name; } W.reloadAllHighlights(); };
// An audio comment as the player now stands: its loudspeaker, and where it has got to while
// it plays.
function showPlayInfo(p) {
    var audio = p.cvAudio, info = W.curr_playinfo;
    var playing = !!(info && info._currentPlay === audio.hash);
    var src = playing ? 'loudspeaker-symbol-active.gif' : 'loudspeaker-symbol.png';
    if (audio.icon.getAttribute('src') !== src) audio.icon.setAttribute('src', src);
    audio.icon.setAttribute('aria-label', playing ? 'Stop the audio comment' : 'Play the audio comment');
    audio.time.textContent = ' ' + (playing && info._progress ? info._progress + ' / ' : '') + audio.duration;
}
// The player's state changed (curr_playinfo): the audio comments shown follow it in place.
W.refreshPlayInfo = function () {
    var shown = document.getElementsByClassName('cv-audio');
    for (var i = 0; i < shown.length; i++) if (shown[i].cvAudio) showPlayInfo(shown[i]);
};
W.setHighlightAudio = function (hash, index, duration) { var l = linkAt(index); if (l) { resetLink(l, 'audio'); l._href = hash; l._duration = duration; } W.reloadAllHighlights(); };
W.refreshAllToggle = function (on) { W.highlightList.forEach(function (h) { h._onoff = !!on; }); W.reloadAllHighlights(); };

W.getFocusPoints = function () { var p = focusPoints(); return p ? p.join(',') : ''; };
W.getNoteOffset = function (id, index) {
    var c = document.querySelector('#quills-layer .quills-comment[data-id="' + CSS.escape(String(id)) + '"]');
    var el = c && index >= 0 && c.children[index] ? c.children[index] : c;
    if (!el) return '';
    var b = el.getBoundingClientRect();
    return JSON.stringify({ left: b.left + W.scrollX, top: b.top + W.scrollY, width: b.width, height: b.height });
};
// The places of the notes for the margin column, in page pixels "x1,y1,x2,y2": every
// highlight, and the point notes the program lists (JSON text of {_id, _startNode,
// _startOffset, _endNode, _endOffset}), which have no highlight of their own.
function rectText(rects) {
    if (!rects.length) return null;
    var a = rects[0], b = rects[rects.length - 1];
    return [a.left, a.top, b.left + b.width, b.top + b.height].join(',');
}
W.getHighlightsPoints = function (points) {
    var out = [];
    W.highlightList.forEach(function (h) {
        var r = rangeOfRecord(h);
        var pts = r ? rectText(docRects(r)) : null;
        if (pts) out.push({ _id: h._id, _pts: pts });
    });
    var list = [];
    try { list = points ? JSON.parse(points) : []; } catch (e) { list = []; }
    (Array.isArray(list) ? list : []).forEach(function (p) {
        var t = nodeById(p._startNode);
        if (!t || typeof p._id !== 'string') return;
        var r = document.createRange();
        r.setStart(t, Math.max(0, Math.min(+p._startOffset || 0, t.length)));
        r.setEnd(t, Math.max(0, Math.min(+p._endOffset || 0, t.length)));
        var pts = rectText(docRects(r));
        if (pts) out.push({ _id: p._id, _pts: pts });
    });
    return JSON.stringify(out);
};
function elementPath(el) {
    var parts = [];
    for (; el && el.nodeType === 1 && el !== document.documentElement; el = el.parentNode) {
        var i = 1;
        for (var s = el.previousElementSibling; s; s = s.previousElementSibling)
            if (s.localName === el.localName) ++i;
        parts.unshift(el.localName + '[' + i + ']');
    }
    return '/' + parts.join('/');
}
// The chapter's links that carry a fragment or lead to the web, with their boxes in page pixels.
W.getFootnotes = function () {
    var out = [];
    inner().querySelectorAll('a[href]').forEach(function (a) {
        var href = a.getAttribute('href') || '';
        if (href.indexOf('#') < 0 && !/^https?:/i.test(href)) return;
        var r = a.getBoundingClientRect();
        out.push({ _href: href, _xpath: elementPath(a), _text: (a.textContent || '').trim(),
            _offset: { left: r.left + W.scrollX, top: r.top + W.scrollY, width: r.width, height: r.height } });
    });
    return JSON.stringify(out);
};

// --- search marks -------------------------------------------------------------------------
// The hits of a text, found in the text nodes (case ignored); drawn by the next drawing.
function markSearch(text) {
    searchText = text ? String(text) : '';
    searchRanges = [];
    if (searchText) {
        var needle = searchText.toLowerCase();
        textNodes.forEach(function (t) {
            var hay = t.data.toLowerCase();
            var at = hay.indexOf(needle);
            while (at >= 0) {
                var r = document.createRange();
                r.setStart(t, at); r.setEnd(t, at + needle.length);
                searchRanges.push(r);
                at = hay.indexOf(needle, at + needle.length);
            }
        });
    }
}
// A book search's page marks its hits at the start without drawing them, nor draws them with
// the program's list after the load: most of its loads are never pictured (a chapter without
// hits, one whose file was pictured just before), and the boxes cost every load their drawing
// and a layout. The first picture's script draws them, in the task that scrolls and marks.
W.drawSearchOnce = function () {
    if (!searchHeld) return;
    searchHeld = false;
    var lock = W.lockHighlightChangedEvent;
    W.lockHighlightChangedEvent = true;
    W.reloadAllHighlights();
    W.lockHighlightChangedEvent = lock;
};
W.highlightSearchResults = function (text) {
    markSearch(text);
    searchHeld = false;
    var lock = W.lockHighlightChangedEvent;
    W.lockHighlightChangedEvent = true;
    W.reloadAllHighlights();
    W.lockHighlightChangedEvent = lock;
    return searchRanges.length;
};

// The marked hits as the book search reads them: each hit's first box in the content (screen
// pages side by side), its place in the chapter and a little text around it, as JSON text.
// A hit also carries its text and its rank among the chapter's hits of that text: the rank
// does not depend on the page size or font, so the reader finds the same word in its own layout.
W.highlightSearchResultList = function () {
    var out = [];
    searchRanges.forEach(function (r, i) {
        var rects = docRects(r);
        if (!rects.length) return;
        var t = r.startContainer.data || '', a = r.startOffset, b = r.endOffset;
        out.push({ _offset: rects[0], _percent: percentOfRect(rects[0]), _hit: i, _hitText: searchText,
            text: t.slice(Math.max(0, a - 40), a), match: t.slice(a, b), after: t.slice(b, b + 60) });
    });
    return JSON.stringify(out);
};

// Marks the hit of that rank among the chapter's hits of the text, alone, and answers the
// scroll that shows it ([x, y]: the start of its screen page, paged; a third of a screen above
// it, scrolled), or null when the chapter has no such hit.
W.showSearchHit = function (text, rank) {
    markSearch(text);
    var r = searchRanges[rank];
    searchRanges = r ? [r] : [];
    searchHeld = false;
    var lock = W.lockHighlightChangedEvent;
    W.lockHighlightChangedEvent = true;
    W.reloadAllHighlights();
    W.lockHighlightChangedEvent = lock;
    var b = r ? docRects(r)[0] : null;
    if (!b) return null;
    if (paged()) return [Math.floor((b.left + b.width / 2) / W.innerWidth) * W.innerWidth, 0];
    return [0, Math.max(0, b.top - W.innerHeight / 3)];
};

// A short account of where the chapter's text lies (the content's size and the first box of
// every few text nodes): two pages of the same chapter that give the same account were laid out
// alike.
W.layoutSignature = function () {
    var d = document.documentElement, out = [d.scrollWidth, d.scrollHeight];
    var r = document.createRange();
    for (var i = 0; i < textNodes.length; i += 7) {
        r.selectNodeContents(textNodes[i]);
        var b = r.getClientRects()[0];
        out.push(b ? Math.round((b.left + W.scrollX) * 4) + ',' + Math.round((b.top + W.scrollY) * 4) : '-');
    }
    return JSON.stringify(out);
};

// The book search tells which scroll a frame shows by a small mark of a colour of its own for
// every scroll, drawn over the page's bottom margin. With `then` ([r, g, b]) the mark takes that
// colour two frames later by itself, so a frame that follows the marked one is known without a
// script call; a newer mark drops a change still to come.
var frameMarkTurn = 0;
W.searchFrameMark = function (top, width, r, g, b, then) {
    var m = document.getElementById('quills-frame-mark');
    if (!m) {
        m = document.createElement('div');
        m.id = 'quills-frame-mark';
        m.style.cssText = 'position:fixed;left:0;height:1px;margin:0;padding:0;border:0;' +
            'z-index:2147483647;pointer-events:none';
        document.documentElement.appendChild(m);
    }
    m.style.top = top + 'px';
    m.style.width = width + 'px';
    m.style.background = 'rgb(' + r + ',' + g + ',' + b + ')';
    var turn = ++frameMarkTurn;
    if (!then)
        return;
    var frames = 3; // the first runs before the marked frame is drawn
    var next = function () {
        if (turn !== frameMarkTurn)
            return;
        if (--frames > 0)
            return requestAnimationFrame(next);
        m.style.background = 'rgb(' + then[0] + ',' + then[1] + ',' + then[2] + ')';
    };
    requestAnimationFrame(next);
};

// --- pagination and anchors ---------------------------------------------------------------
var laidOut = '';
var MIN_COLUMN_TEXT = 300; // the narrowest text of a column, as the template's

W.paginate = function () {
    var b = book();
    document.documentElement.classList.toggle('quills-paged', paged());
    if (paged()) {
        var m = Math.max(55, W.verticalMargin);
        // The template lays the page out for the size it was made for: styles are set only
        // when the size or margin changed since, as each change costs a whole layout.
        var key = W.innerWidth + 'x' + W.innerHeight + 'm' + m;
        if (key !== laidOut && laidOut !== '') {
            b.style.setProperty('height', Math.max(50, W.innerHeight - 2 * m) + 'px', 'important');
            b.style.setProperty('margin-top', m + 'px', 'important');
            b.style.setProperty('width', W.innerWidth + 'px', 'important');
            // Two columns only where each keeps a readable line (as the program's template
            // decides): a short, wide page would set its text in strips of a few words.
            var side = parseFloat(getComputedStyle(inner()).marginLeft) || 0;
            var col = W.innerWidth < 1.33 * W.innerHeight || W.innerWidth / 2 - 2 * side < MIN_COLUMN_TEXT
                ? W.innerWidth : W.innerWidth / 2;
            b.style.setProperty('-webkit-column-width', col + 'px', 'important');
            b.style.setProperty('-webkit-column-gap', '0px', 'important');
        }
        laidOut = key;
    }
    padPages();
    measureAnchors();
    if (W.highlightList.length || searchRanges.length) {
        var lock = W.lockHighlightChangedEvent;
        W.lockHighlightChangedEvent = true;
        W.reloadAllHighlights();
        W.lockHighlightChangedEvent = lock;
    }
    return W.pageCount();
};
// Paged, a chapter can end on half a page (two columns a page, an odd number of them), and the
// page cannot scroll to the start of that last page: scrolling stops at the content's end, half
// a page before. The last page then showed half of the one before, and a re-layout from it,
// which goes to the page of the place read at the view's middle, landed a page back. A mark of
// ours at the end of the last page makes the content whole pages wide; it lies outside the
// chapter's flow (placed by the columns' own width), so placing it lays out nothing of the
// chapter.
var pageEnd = null;
function padPages() {
    var end = 0;
    if (paged()) {
        var w = Math.max(1, W.innerWidth), b = book();
        var width = b.offsetLeft + b.scrollWidth;
        var whole = Math.max(1, Math.ceil(width / w - 0.01)) * w;
        if (whole - width > 0.5) end = whole;
    }
    if (!end) {
        if (pageEnd) { pageEnd.remove(); pageEnd = null; }
        return;
    }
    if (!pageEnd) {
        pageEnd = document.createElement('quills-page-end');
        pageEnd.setAttribute('aria-hidden', 'true');
    }
    pageEnd.style.cssText = 'position:absolute !important;display:block !important;top:0 !important;width:1px !important;' +
        'height:1px !important;margin:0 !important;padding:0 !important;border:0 !important;visibility:hidden !important;' +
        'left:' + (end - 1) + 'px !important';
    if (pageEnd.parentNode !== document.body) document.body.appendChild(pageEnd);
}
W.pageCount = function () {
    var d = document.documentElement;
    if (paged()) return Math.max(1, Math.round(d.scrollWidth / Math.max(1, W.innerWidth)));
    return Math.max(1, Math.ceil(d.scrollHeight / Math.max(1, W.innerHeight)));
};
function elementPercent(el) {
    if (!el) return -1;
    var r = el.getClientRects()[0] || el.getBoundingClientRect();
    return percentOfRect({ left: r.left + W.scrollX, top: r.top + W.scrollY });
}
function measureAnchors() {
    anchors = {};
    inner().querySelectorAll('[id]').forEach(function (el) { anchors[el.id] = elementPercent(el); });
    inner().querySelectorAll('a[name]').forEach(function (el) {
        if (!(el.name in anchors)) anchors[el.name] = elementPercent(el);
    });
}
W.anchorPercent = function (id) {
    var el = document.getElementById(id) || document.getElementsByName(id)[0];
    return el && inner().contains(el) ? elementPercent(el) : -1;
};
W.anchorNotePercent = function (id) {
    for (var i = 0; i < W.highlightList.length; ++i) {
        if (W.highlightList[i]._id !== id) continue;
        var r = rangeOfRecord(W.highlightList[i]);
        return r ? percentOfRect(docRects(r)[0]) : -1;
    }
    return -1;
};
W.notePosPercent = function (node, offset) {
    var t = nodeById(node);
    if (!t) return -1;
    var r = document.createRange();
    r.setStart(t, Math.min(offset, t.length)); r.setEnd(t, Math.min(offset + 1, t.length));
    return percentOfRect(docRects(r)[0] || null);
};
W.textAtPoint = function (x, y) {
    var p = document.caretRangeFromPoint ? document.caretRangeFromPoint(x, y) : null;
    if (!p || p.startContainer.nodeType !== Node.TEXT_NODE) return '';
    var t = p.startContainer.data, i = p.startOffset, a = i, b = i;
    while (a > 0 && /\S/.test(t[a - 1])) --a;
    while (b < t.length && /\S/.test(t[b])) ++b;
    return t.substring(a, b);
};
W.noteAtPos = function (x, y) {
    var px = x + W.scrollX, py = y + W.scrollY;
    for (var i = W.highlightList.length - 1; i >= 0; --i) {
        var r = rangeOfRecord(W.highlightList[i]);
        if (!r) continue;
        var rects = docRects(r);
        for (var k = 0; k < rects.length; ++k) {
            var b = rects[k];
            if (px >= b.left && px <= b.left + b.width && py >= b.top && py <= b.top + b.height)
                return W.highlightList[i]._id;
        }
    }
    return null;
};
// A tap focuses the note under it or clears the focus; the program decides whether it was a
// tap on the page body.
W.tapXY = function (x, y) {
    var id = W.noteAtPos(x, y);
    if (id) { W.setFocus(id); return id; }
    if (W.focusItem) { W.focusItem = null; W.reloadAllHighlights(); sendEvent('/events/highlightFocusChanged'); }
    return null;
};
W.MyAppGetHTMLElementsAtPoint_IMG = function (x, y) {
    var el = document.elementFromPoint(x, y);
    return el && el.tagName === 'IMG' ? el.getAttribute('src') : '';
};
// --- bookmarks ----------------------------------------------------------------------------
// A place as a bookmark keeps it: "<text node>|<offset>|<percent>", the first character of the
// chapter at or after a position along the layout's axis (document pixels), and the position's
// percent of the chapter. The node and offset name the same character in every size and layout
// (a note's point position); the percent is where the screen read was when marked, as the
// reader's label tells it. The character's own place can lie well past it: the first text of a
// screen in document order may be a number set in the margin beside a paragraph.
function textEnd(t) {
    if (!/\S/.test(t.data)) return null;
    var r = document.createRange(); r.selectNodeContents(t);
    var rects = docRects(r);
    if (!rects.length) return null;
    var b = rects[rects.length - 1];
    return paged() ? b.left + b.width : b.top + b.height;
}
function charStart(t, i) {
    var r = document.createRange();
    r.setStart(t, i); r.setEnd(t, Math.min(i + 1, t.length));
    var b = docRects(r)[0];
    return b ? (paged() ? b.left : b.top) : null;
}
function placeAt(pos) {
    var n = textNodes.length;
    if (!n) return '';
    // Text lies in document order along the axis (screens side by side, or top to bottom): the
    // first node ending past the position, then its first character starting there.
    var lo = 0, hi = n;
    while (lo < hi) {
        var mid = (lo + hi) >> 1, k = mid, e = null;
        while (k < hi && (e = textEnd(textNodes[k])) === null) ++k;
        if (k === hi) { hi = mid; continue; }
        if (e <= pos + 0.5) lo = k + 1; else hi = mid;
    }
    while (lo < n && textEnd(textNodes[lo]) === null) ++lo;
    if (lo >= n) return '';
    var t = textNodes[lo], a = 0, b = t.length - 1;
    while (a < b) {
        var m = (a + b) >> 1, at = charStart(t, m);
        if (at !== null && at >= pos - 0.5) b = m; else a = m + 1;
    }
    while (a < t.length - 1 && /\s/.test(t.data[a])) ++a;
    var p = Math.max(0, Math.min(1, pos / contentLength()));
    return nodeIds.get(t) + '|' + a + '|' + p.toFixed(6);
}
W.getCurrentBookMark = function () { return placeAt(paged() ? W.scrollX : W.scrollY); };
// Where the next screen starts (empty on the chapter's last): a place lies on the screen shown
// when it is at or after the screen's start and before this one.
W.getScreenEndMark = function () {
    return placeAt(paged() ? W.scrollX + W.innerWidth : W.scrollY + W.innerHeight);
};
W.getCurrentBookMarkFromPos = function (y) {
    return paged() ? W.getCurrentBookMark() : placeAt(W.scrollY + (+y || 0));
};

// Rectangle selection: the text between two points is selected, and answered as the state
// reports a selection (JSON text); the program makes the highlight of it as of any selection.
W.multiSelect = function (x1, y1, x2, y2) {
    var a = document.caretRangeFromPoint(x1, y1), b = document.caretRangeFromPoint(x2, y2);
    if (!a || !b) return null;
    var sel = W.getSelection();
    sel.removeAllRanges();
    var r = document.createRange();
    r.setStart(a.startContainer, a.startOffset);
    r.setEnd(b.startContainer, b.startOffset);
    if (r.collapsed) { r.setStart(b.startContainer, b.startOffset); r.setEnd(a.startContainer, a.startOffset); }
    sel.addRange(r);
    return JSON.stringify(selectionState());
};
W.closeMultiSelect = function () { endRectDrag(); W.getSelection().removeAllRanges(); schedulePush(); };

// Drawing the rectangle: with the reader's rectangle tool (rectSelect 2) a drag draws it, else
// (rectSelect 1, the page may be highlighted) a drag with Alt held. Its corners go to the
// program, which selects the text between them and makes the highlight of it; Escape or a
// drag too small to mean a rectangle leaves it.
W.rectSelect = 0;
var rectDrag = null;
function endRectDrag() {
    if (!rectDrag) return;
    if (rectDrag.band.parentNode) rectDrag.band.parentNode.removeChild(rectDrag.band);
    rectDrag = null;
}
function placeBand(x, y) {
    var d = rectDrag, b = d.band.style;
    d.x2 = x; d.y2 = y;
    b.left = Math.min(d.x1, x) + 'px'; b.top = Math.min(d.y1, y) + 'px';
    b.width = Math.abs(x - d.x1) + 'px'; b.height = Math.abs(y - d.y1) + 'px';
}
W.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || W.allReadOnly || !(W.rectSelect === 2 || (W.rectSelect === 1 && e.altKey))) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    endRectDrag();
    var band = document.createElement('div');
    band.setAttribute('data-quills-rect-select', '');
    band.style.cssText = 'position:fixed;z-index:2147483647;pointer-events:none;box-sizing:border-box;' +
        'border:1px dashed #2a6fdb;background:rgba(42,111,219,0.12);left:0;top:0;width:0;height:0';
    document.documentElement.appendChild(band);
    rectDrag = { band: band, x1: Math.round(e.clientX), y1: Math.round(e.clientY), x2: 0, y2: 0 };
    placeBand(rectDrag.x1, rectDrag.y1);
    W.getSelection().removeAllRanges();
}, true);
W.addEventListener('mousemove', function (e) {
    if (!rectDrag) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    placeBand(Math.round(e.clientX), Math.round(e.clientY));
}, true);
W.addEventListener('mouseup', function (e) {
    if (!rectDrag || e.button !== 0) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    placeBand(Math.round(e.clientX), Math.round(e.clientY));
    var d = rectDrag;
    endRectDrag();
    if (Math.abs(d.x2 - d.x1) + Math.abs(d.y2 - d.y1) < 6) return;
    sendEvent('/events/rectSelect/' + d.x1 + '/' + d.y1 + '/' + d.x2 + '/' + d.y2);
}, true);
W.addEventListener('keydown', function (e) {
    if (rectDrag && e.key === 'Escape') { e.preventDefault(); endRectDrag(); }
}, true);

// --- input --------------------------------------------------------------------------------
function rectsOfSelection() {
    var s = W.getSelection();
    if (!s || !s.rangeCount) return [];
    return docRects(s.getRangeAt(0));
}
document.addEventListener('selectionchange', function () {
    if (dragging && W.panHighlight && W.dragHighlightEnable && !W.allReadOnly) {
        W.highlightingRects = rectsOfSelection();
        sendEvent('/events/onHighlighting');
    } else {
        schedulePush();
    }
});
document.addEventListener('mousedown', function (e) {
    if (e.button !== 0) return;
    dragging = true;
    if (W.panHighlight && W.dragHighlightEnable && !W.allReadOnly) {
        // The program's overlay shows the words in the highlight's colour as they are passed
        // over; the selection's own colour under it would blend with it.
        document.documentElement.classList.add('quills-panning');
        W.highlightingRects = [];
        sendEvent('/events/startHighlighting');
    }
}, true);
document.addEventListener('mouseup', function (e) {
    if (e.button !== 0) return;
    var was = dragging;
    dragging = false;
    document.documentElement.classList.remove('quills-panning');
    var s = selectionState();
    if (was && W.panHighlight && W.dragHighlightEnable && !W.allReadOnly) {
        W.highlightingRects = [];
        sendEvent('/events/endHighlighting');
        if (!s.collapsed && s.record) { W.highlightSelection(W.defaultCss, newId()); return; }
    }
    if (!s.collapsed) { sendEvent('/events/endSelection'); return; }
    var link = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (link || e.detail > 1) return;
    var x = Math.round(e.clientX), y = Math.round(e.clientY);
    sendEvent('/events/tap/' + x + '/' + y + '/' + encodeURIComponent(W.noteAtPos(x, y) || '') + '/' +
              encodeURIComponent(W.MyAppGetHTMLElementsAtPoint_IMG(x, y) || ''));
}, true);
// A link to a file of this computer (in a book made from a page kept there) goes to the
// program, which shows that page in the browser: the book's page may not open one itself.
document.addEventListener('click', function (e) {
    var link = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (!link || e.button !== 0 || e.detail > 1 || !/^file:/i.test(link.href)) return;
    e.preventDefault();
    sendEvent('/events/localLink/' + encodeURIComponent(link.href));
}, true);
// Taps and double taps carry the page point, the note and the picture under it.
document.addEventListener('dblclick', function (e) {
    var x = Math.round(e.clientX), y = Math.round(e.clientY);
    sendEvent('/events/doubleTap/' + x + '/' + y + '/' + encodeURIComponent(W.noteAtPos(x, y) || '') + '/' +
              encodeURIComponent(W.MyAppGetHTMLElementsAtPoint_IMG(x, y) || ''));
}, true);
document.addEventListener('keydown', function (e) {
    if ((e.key === 'Delete' || e.key === 'Backspace') && W.focusItem && !W.allReadOnly) {
        e.preventDefault();
        W.deleteFocus();
        return;
    }
    // Paged, the keys that scroll a document turn whole pages instead: scrolled by the
    // engine they would leave the page between two screens. The program turns them, as it
    // knows the chapters before and after this one.
    var t = e.target;
    if (!paged() || e.ctrlKey || e.altKey || e.metaKey || e.defaultPrevented ||
        (t && (t.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(t.tagName)))) return;
    var turn = 0;
    if (e.key === ' ') turn = e.shiftKey ? -1 : 1;
    else if (e.shiftKey) return; // Shift with the arrows extends the selection
    else if (e.key === 'ArrowRight' || e.key === 'ArrowDown' || e.key === 'PageDown') turn = 1;
    else if (e.key === 'ArrowLeft' || e.key === 'ArrowUp' || e.key === 'PageUp') turn = -1;
    if (!turn) return;
    e.preventDefault();
    if (!heldAt) sendEvent('/events/pageTurn/' + turn);
}, true);
// While a pen stroke lasts the page holds the place it had when the stroke began: the wheel
// moves nothing, and whatever else scrolls it (the keys, a drag reaching an edge) is put back.
var heldAt = null;
W.holdScroll = function (hold) {
    heldAt = hold ? { x: W.scrollX, y: W.scrollY } : null;
};
W.addEventListener('scroll', function () {
    if (heldAt && (W.scrollX !== heldAt.x || W.scrollY !== heldAt.y)) W.scrollTo(heldAt.x, heldAt.y);
}, true);
// The wheel turns pages too, paged: a page for each notch (or its worth of a touchpad's
// small steps), at most one every 150 ms so that one swipe turns a page, not a chapter.
var wheelSum = 0, wheelLast = 0;
W.addEventListener('wheel', function (e) {
    if (heldAt) { e.preventDefault(); return; }
    if (!paged() || e.ctrlKey) return;
    e.preventDefault();
    var unit = e.deltaMode === 1 ? 33 : e.deltaMode === 2 ? W.innerHeight : 1;
    var d = (Math.abs(e.deltaY) >= Math.abs(e.deltaX) ? e.deltaY : e.deltaX) * unit;
    if (wheelSum && (d > 0) !== (wheelSum > 0)) wheelSum = 0;
    wheelSum += d;
    var now = Date.now();
    if (Math.abs(wheelSum) < 50 || now - wheelLast < 150) return;
    var turn = wheelSum > 0 ? 1 : -1;
    wheelSum = 0;
    wheelLast = now;
    sendEvent('/events/pageTurn/' + turn);
}, { passive: false, capture: true });

// The program sends lists through highlightList and reloadAllHighlights; the sequence tells
// the program which of its lists a pushed answer reflects.
W.setListSequence = function (seq) {
    listSeq = seq;
    if (pushTimer) { clearTimeout(pushTimer); pushTimer = 0; }
    pushState(); // at once: the program waits for the list it sent
};

// The page's first state goes to the program once the chapter has loaded (its pictures in
// place, so sizes, page count and anchors are final).
var bridge = null, loaded = false, announced = false;
// The program's start list waits for the load to be drawn: its boxes need the page laid out,
// which before the load would be a layout of its own, made again once the pictures are in.
var startDrawing = false;
// Whether the first state carries the search hits and layout (the book search asks so).
var reportSearch = false;
// The first state is read before the start list's boxes are written where it can be: the boxes
// lie outside the chapter's flow and change none of its readings, and read after them the
// state would lay the page out again for hundreds of new boxes before the program hears of the
// page, instead of at its next frame.
function drawStartList() {
    if (!startDrawing) return null;
    var first = null;
    W.lockHighlightChangedEvent = true;
    W.reloadAllHighlights(function () { first = pageState(true); });
    W.lockHighlightChangedEvent = false;
    return first;
}
// The anchors are measured before the start list is drawn, on the layout the page count was
// read from: boxes change no anchor, and comments that take room measure them again.
function onLoaded() {
    loaded = true;
    reveal();
    if (!showFirstScreen(laidOutWhole)) laidOutWhole();
}
// A long chapter's columns take tens of milliseconds to lay out whole, its first screen a few:
// the first frame holds only the chapter's first blocks, as many as run past the first screen
// (which they then fill as the whole chapter would), and the rest joins at the task after that
// frame, where the page is counted and measured whole. Nothing before here may read a layout
// (a scroll place, a size), or the whole chapter is laid out for it. A page measured off screen
// shows no frame to wait for.
function showFirstScreen(then) {
    if (W.quillsMeasured || document.visibilityState !== 'visible' || !document.head) return false;
    // The blocks are those of the first element holding more than one: a chapter is often
    // wrapped whole in a section or two.
    var box = inner();
    for (var depth = 0; depth < 8 && box.childElementCount === 1; ++depth) box = box.firstElementChild;
    var blocks = box.childElementCount;
    var shown = 8;
    if (blocks <= 2 * shown) return false;
    var rule = document.createElement('style');
    document.head.appendChild(rule);
    box.setAttribute('data-quills-first', '');
    var b = book();
    for (;;) {
        rule.textContent = '[data-quills-first] > :nth-child(n+' + (shown + 1) + ') { display: none !important; }';
        // The chapter's own box, not the document's: our layer may reach further.
        if (paged() ? b.offsetLeft + b.scrollWidth > W.innerWidth : b.offsetTop + b.scrollHeight > W.innerHeight) break;
        shown *= 2;
        if (shown >= blocks) break;
    }
    var done = false;
    var rest = function () {
        if (done) return;
        done = true;
        box.removeAttribute('data-quills-first');
        rule.remove();
        then();
    };
    if (shown >= blocks) {
        rest(); // the first screen is hardly less than the whole
        return true;
    }
    requestAnimationFrame(function () { setTimeout(rest, 0); });
    setTimeout(rest, 250); // a frame held back does not hold the page
    return true;
}
function laidOutWhole() {
    padPages();
    // Fonts the chapter's style sheets name are fetched when its layout first asks for them,
    // which can be here, after the load: the text is laid out anew with them, and the page
    // counts, measures and draws with them.
    var fonts = document.fonts;
    if (fonts && fonts.status === 'loading') fonts.ready.then(function () { padPages(); settle(); });
    else settle();
}
function settle() { measureAnchors(); announce(drawStartList()); }
function announce(first) {
    if (announced || !bridge || !loaded) return;
    announced = true;
    channel = bridge;
    // This state carries whatever the start drew: a push still waiting would repeat it.
    if (pushTimer) { clearTimeout(pushTimer); pushTimer = 0; }
    channel.state(first || pageState(true));
}

function start() {
    // Sizes and scrolls mean something once the chapter is there: these scripts start with the
    // document, before its markup.
    W.addEventListener('resize', function () { W.paginate(); schedulePush(); });
    W.addEventListener('scroll', schedulePush);
    var early = W.quillsChannel;
    if (early && early.epub) bridge = early.epub;
    if (document.readyState !== 'complete') W.addEventListener('load', onLoaded);
    var meta = document.querySelector('meta[name="quills-layout"]');
    var m = meta ? /margin=([0-9.]+)/.exec(meta.content) : null;
    if (m) W.verticalMargin = parseFloat(m[1]);
    indexTextNodes();
    layer();
    laidOut = W.innerWidth + 'x' + W.innerHeight + 'm' + Math.max(55, W.verticalMargin);
    document.documentElement.classList.toggle('quills-paged', paged());
    // The chapter's highlights, left by the program for this page: drawn at the load,
    // reported with the first state.
    var start = W.quillsStartList;
    delete W.quillsStartList;
    if (start && typeof start.json === 'string') {
        try {
            W.highlightList = JSON.parse(start.json);
            listSeq = +start.seq || 0;
            startDrawing = true;
        } catch (e) {
            W.highlightList = [];
            listSeq = 0;
        }
    }
    // The search the program left for this page: marked now, drawn at the load.
    var search = W.quillsStartSearch;
    delete W.quillsStartSearch;
    if (search) {
        reportSearch = search.report === true;
        if (typeof search.text === 'string' && search.text) {
            markSearch(search.text);
            if (reportSearch) searchHeld = true;
            else startDrawing = true;
        }
    }
    if (document.readyState === 'complete') onLoaded();
}
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
else start();
})();
