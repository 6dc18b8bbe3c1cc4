// SPDX-License-Identifier: AGPL-3.0-or-later
// The web note page itself: our template, style sheet and script. Only theme colours and sizes
// (numbers and "#RRGGBB" written here) are filled into it; the notes arrive later as channel
// data, and the script puts them into the DOM: plain texts as text, comment and excerpt HTML
// (already sanitized) as element content.
#include "DigestView_p.h"

#include <QColor>
#include <QStringList>

namespace digestpage {

namespace {

// Builds the HTML page that shows the notes and the script that runs in it. Once its channel is
// open the script calls "ready"; settings must then arrive before the notes, because the title
// prompt, border colour and delete marks are read while the notes are drawn. After drawing, image
// loads and resizes, it reports the rectangles of titles, excerpts and comments in page
// coordinates. Clicks go back by name with string arguments, the note id first, except for a body
// tap, which sends its x.
const char kScript[] = R"JS(
(function () {
  var bridge = null;
  var settings = {notitle: '', allReadOnly: false, noteBorderColor: '#e0e0e0'};
  function send(name, args) {
    if (bridge) bridge.call(name, {args: (args || []).map(String)});
  }
  window.digestEvent = send;
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function rectOf(e) {
    if (!e) return null;
    var r = e.getBoundingClientRect();
    return {left: r.left + window.scrollX, top: r.top + window.scrollY, width: r.width, height: r.height};
  }
  function reportLayout() {
    var items = [];
    document.querySelectorAll('.quills-note').forEach(function (n) {
      var comments = [];
      n.querySelectorAll('.quills-comment').forEach(function (c) { comments.push(rectOf(c)); });
      items.push({id: n.dataset.id, title: rectOf(n.querySelector('.quills-notetitle-margin')),
                  highlight: rectOf(n.querySelector('.quills-highlight')), comments: comments});
    });
    if (bridge) bridge.call('layout', {items: items, height: document.documentElement.scrollHeight});
  }
  function initNotes() { document.getElementById('notes').textContent = ''; }
  function commentView(note, c, index) {
    var box = el('div', 'quills-comment');
    box.dataset.index = index;
    if (c._type === 'TextNote') {
      box.appendChild(el('div', 'quills-textnote', c._text));
    } else if (c._type === 'HtmlNote') {
      var h = el('div', 'quills-textnote quills-html');
      if (c._hash) h.id = c._hash;
      h.innerHTML = c._html;
      box.appendChild(h);
    } else if (c._type === 'PaintNote' && c._pic) {
      var img = el('img', 'quills-paint');
      img.src = c._pic;
      box.appendChild(img);
    } else if (c._type === 'AudioNote') {
      var a = el('a', 'quills-audio', '\u25B6 ' + (c._label || ''));
      a.href = '#';
      a.dataset.audio = c._audio;
      a.addEventListener('click', function (ev) {
        ev.preventDefault(); ev.stopPropagation();
        send('playStopAudio', [note._id, c._audio]);
      });
      box.appendChild(a);
    } else if (c._type === 'LinkNote') {
      if (c._pic) { var li = el('img', 'quills-paint'); li.src = c._pic; box.appendChild(li); }
      if (c._text) box.appendChild(el('div', 'quills-textnote quills-link', c._text));
    }
    if (!settings.allReadOnly) {
      var del = el('span', 'quills-delete', '\u2715');
      del.title = 'Delete';
      del.addEventListener('click', function (ev) {
        ev.stopPropagation(); send('delNote', [note._id, index]);
      });
      box.appendChild(del);
    }
    box.addEventListener('click', function (ev) {
      if (ev.target.closest('a')) return;
      ev.stopPropagation(); send('tapNote', [note._id, index]);
    });
    return box;
  }
  function appendNotes(list) {
    var root = document.getElementById('notes');
    list.forEach(function (note) {
      var n = el('div', 'quills-note ' + (note._style || '') + ' ' + (note._fillstyle || ''));
      n.dataset.id = note._id;
      n.style.borderColor = settings.noteBorderColor;
      var title = el('div', 'quills-notetitle-margin', note._title || settings.notitle);
      if (!note._title) title.classList.add('quills-notitle');
      title.addEventListener('click', function (ev) { ev.stopPropagation(); send('tapNoteTitle', [note._id]); });
      n.appendChild(title);
      var hl = el('div', 'quills-highlight');
      if (note._pic) {
        var img = el('img', 'quills-excerpt');
        img.src = note._pic;
        if (note._picsize) img.style.maxWidth = note._picsize._width + 'px';
        hl.appendChild(img);
      } else {
        hl.innerHTML = note._text || '';
      }
      hl.addEventListener('click', function (ev) {
        if (ev.target.closest('a')) return;
        ev.stopPropagation(); send('tapNoteHighlight', [note._id]);
      });
      n.appendChild(hl);
      (note._noteLinks || []).forEach(function (c, i) { n.appendChild(commentView(note, c, i)); });
      root.appendChild(n);
    });
    document.querySelectorAll('img').forEach(function (i) { i.addEventListener('load', reportLayout); });
    reportLayout();
  }
  document.addEventListener('click', function (ev) {
    if (ev.target.closest('a')) return;
    send('bodyTap', [Math.round(ev.pageX)]);
  });
  window.addEventListener('resize', reportLayout);
  new QWebChannel(qt.webChannelTransport, function (ch) {
    bridge = ch.objects.bridge;
    var digest = ch.objects.digest;
    digest.pageSettings.connect(function (s) { settings = s; });
    digest.notesHanded.connect(function (list) { initNotes(); appendNotes(list); });
    digest.innerHtml.connect(function (id, html) {
      var e = document.getElementById(id);
      if (e) { e.innerHTML = html; reportLayout(); }
    });
    digest.playInfo.connect(function (info) {
      document.querySelectorAll('.quills-audio').forEach(function (a) {
        var playing = info && info._currentPlay === a.dataset.audio;
        a.classList.toggle('quills-playing', !!playing);
        if (info && info._currentAudio === a.dataset.audio)
          a.textContent = (playing ? '\u275A\u275A ' : '\u25B6 ') + info._progress;
      });
    });
    bridge.call('ready', {});
  });
})();
)JS";

// Two digits per channel, padded with zero, so the result is a seven-character CSS colour: (5,
// 160, 255) gives "#05A0FF". Alpha is dropped.
QString hex(const QColor &c)
{
    return QStringLiteral("#%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

// Joins style sheet, empty notes container and script into one document. It holds no note content,
// so a change of theme or width needs a new page while a change of notes does not.
QString page(const PageLook &look)
{
    // Turned into strings first because the call that fills seven places at once takes strings
    // only.
    const QString margin = QString::number(look.sideMargin);
    const QString pad = QString::number(look.padding);
    // The first arg() call fills %1 to %7 in a single pass, and the second fills both places
    // marked %8. A line height such as "140%" may end in a percent sign because a semicolon
    // follows it, so the second call does not see a marker there. The font name stands between
    // single quotes inside a style element, so quotes and "<" are taken out of it: "O'Font"
    // becomes "OFont".
    QString css = QStringLiteral(
        "html,body{margin:0;padding:0;}"
        "body{background:%1;color:%2;font-family:sans-serif;font-size:%3;line-height:%4;"
        "padding:%5px %6px;}"
        ".quills-note{border:1px solid #ddd;border-radius:8px;padding:%7px;margin-bottom:16px;}"
        ".quills-notetitle-margin{font-weight:bold;font-size:120%;margin-bottom:6px;cursor:text;}"
        ".quills-notitle{opacity:0.4;}"
        ".quills-highlight{margin-bottom:6px;cursor:text;}"
        ".quills-excerpt,.quills-paint{max-width:100%;}"
        ".quills-comment{position:relative;border-top:1px solid rgba(128,128,128,0.25);"
        "padding:6px 24px 6px 0;}"
        ".quills-delete{position:absolute;right:0;top:6px;cursor:pointer;opacity:0.4;}"
        ".quills-link{opacity:0.7;}"
        ".quills-audio{text-decoration:none;color:inherit;}"
        ".quills-playing{font-weight:bold;}"
        "div.quills-notetitle-margin{font-family:'%8' !important;}"
        "div.quills-textnote{font-family:'%8' !important;}\n")
                      .arg(hex(look.page), hex(look.text), look.fontSize, look.lineHeight,
                           pad, margin, look.compact ? QStringLiteral("8") : QStringLiteral("12"))
                      .arg(QString(look.commentFont).remove(QLatin1Char('\'')).remove(QLatin1Char('<')));
    // Appended after arg() has run, so percent signs in this sheet stay as they are. Coming last,
    // its rules win over the ones above at equal weight, except for the two font rules marked
    // !important.
    css += look.styleSheet;
    // The width is filled into the first piece alone, before the style sheet and script are added,
    // so their percent signs are not read as markers. The web channel library is loaded in the
    // head because the inline script uses QWebChannel as soon as it runs, and the notes container
    // comes before the script that fills it. The script text stands directly in a script element,
    // so it must never contain a closing script tag, not even inside a string.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=%1\">"
                          "<style>")
               .arg(look.width) +
           css + QStringLiteral("</style><script src=\"/qwebchannel.js\"></script></head>"
                                "<body><div id=\"notes\"></div><script>") +
           QString::fromUtf8(kScript) + QStringLiteral("</script></body></html>");
}

} // namespace digestpage
