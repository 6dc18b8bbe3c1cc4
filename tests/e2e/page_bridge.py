# SPDX-License-Identifier: AGPL-3.0-or-later
"""The web pages of the program, read from outside as a person reading the screen would:
through the engine's remote debugging port (QTWEBENGINE_REMOTE_DEBUGGING, set by the journey
that starts the program), which lists every page and evaluates an expression in one. Only
the standard library: a small client of the debugging protocol over its web socket."""

import base64, json, os, socket, struct, urllib.request

def targets(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/json", timeout=5) as r:
        return json.loads(r.read())

class Socket:
    def __init__(self, url):
        assert url.startswith("ws://")
        hostport, path = url[5:].split("/", 1)
        host, port = hostport.split(":")
        self.s = socket.create_connection((host, int(port)), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        req = (f"GET /{path} HTTP/1.1\r\nHost: {hostport}\r\nUpgrade: websocket\r\n"
               f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
        self.s.sendall(req.encode())
        buf = b""
        while b"\r\n\r\n" not in buf:
            buf += self.s.recv(4096)
        if b" 101 " not in buf.split(b"\r\n")[0]:
            raise RuntimeError(buf[:200])
        self.rest = buf.split(b"\r\n\r\n", 1)[1]
        self.id = 0
    def _recv(self, n):
        while len(self.rest) < n:
            chunk = self.s.recv(65536)
            if not chunk:
                raise RuntimeError("closed")
            self.rest += chunk
        out, self.rest = self.rest[:n], self.rest[n:]
        return out
    def send(self, text):
        data = text.encode()
        head = bytes([0x81])
        n = len(data)
        if n < 126: head += bytes([0x80 | n])
        elif n < 65536: head += bytes([0x80 | 126]) + struct.pack(">H", n)
        else: head += bytes([0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        self.s.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))
    def recv(self):
        msg = b""
        while True:
            b0, b1 = self._recv(2)
            n = b1 & 0x7F
            if n == 126: n = struct.unpack(">H", self._recv(2))[0]
            elif n == 127: n = struct.unpack(">Q", self._recv(8))[0]
            payload = self._recv(n)
            msg += payload
            if b0 & 0x80:
                return msg.decode("utf-8", "replace")
    def call(self, method, **params):
        self.id += 1
        self.send(json.dumps({"id": self.id, "method": method, "params": params}))
        while True:
            m = json.loads(self.recv())
            if m.get("id") == self.id:
                return m
    def evaluate(self, expression):
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return r.get("result", {}).get("result", {}).get("value")
    def close(self):
        self.s.close()

def evaluate_in(port, url_part, expression):
    for t in targets(port):
        if t.get("type") == "page" and url_part in t.get("url", ""):
            s = Socket(t["webSocketDebuggerUrl"])
            try:
                return s.evaluate(expression)
            finally:
                s.close()
    return None

def evaluate_async(sock, expression):
    r = sock.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
    return r.get("result", {}).get("result", {}).get("value")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# What a page shows: its scroll, the text of the nodes inside the view, and the highlights
# drawn there (boxes of the excerpt layers inside the view).
SHOWN = r"""(function () {
  var W = window, d = document.documentElement, text = [], walker = document.createTreeWalker(
      document.body, NodeFilter.SHOW_TEXT), n;
  function inside(b) { return b.width > 0 && b.right > 1 && b.left < W.innerWidth - 1 &&
                              b.bottom > 0 && b.top < W.innerHeight; }
  while ((n = walker.nextNode())) {
    if (!n.data.trim() || (n.parentElement && n.parentElement.closest('[id^="quills-under"],[id^="quills-over"]'))) continue;
    var r = document.createRange(); r.selectNodeContents(n);
    var rects = r.getClientRects();
    for (var i = 0; i < rects.length; i++) if (inside(rects[i])) { text.push(n.data.trim()); break; }
  }
  var boxes = 0;
  document.querySelectorAll('[class*="quills-annotation"]').forEach(function (e) {
    if (inside(e.getBoundingClientRect())) boxes++;
  });
  return JSON.stringify({scrollX: W.scrollX, width: W.innerWidth, height: W.innerHeight,
                         scrollWidth: d.scrollWidth, file: location.pathname,
                         text: text.join(' '), highlights: boxes});
})()"""


def pages(port, part="quills-page"):
    return [t for t in targets(port) if t.get("type") == "page" and part in t.get("url", "")]


def shown(port, target):
    s = Socket(target["webSocketDebuggerUrl"])
    try:
        value = s.evaluate(SHOWN)
    finally:
        s.close()
    return json.loads(value) if value else None


def unseen(port, target):
    """Whether the page is one the program lays chapters out in unseen, to count a book's
    screens: its own scripts, in a world of their own that the chapter's cannot reach, are
    told so (window.quillsMeasured). A page of the same size as the reader's is told apart
    from it this way while the count runs."""
    s = Socket(target["webSocketDebuggerUrl"])
    try:
        # The engine names every world of the page as the page is watched, then answers.
        s.id += 1
        s.send(json.dumps({"id": s.id, "method": "Runtime.enable", "params": {}}))
        worlds = []
        while True:
            m = json.loads(s.recv())
            if m.get("method") == "Runtime.executionContextCreated":
                context = m["params"]["context"]
                if not context.get("auxData", {}).get("isDefault", True):
                    worlds.append(context["id"])
            elif m.get("id") == s.id:
                break
        for world in worlds:
            r = s.call("Runtime.evaluate", expression="window.quillsMeasured === true",
                       contextId=world, returnByValue=True)
            if r.get("result", {}).get("result", {}).get("value") is True:
                return True
        return False
    finally:
        s.close()


def evaluate(port, target, expression):
    s = Socket(target["webSocketDebuggerUrl"])
    try:
        value = s.evaluate(expression)
    finally:
        s.close()
    # An empty text is no JSON ("" is in every string).
    return json.loads(value) if isinstance(value, str) and value[:1] and value[:1] in "[{" \
        else value


def text_rect(port, target, needle):
    """The box (in the page's view) of the first text shown that holds `needle`, or None."""
    return evaluate(port, target, r"""(function (needle) {
  var w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT), n;
  while ((n = w.nextNode())) {
    var at = n.data.indexOf(needle);
    if (at < 0) continue;
    var r = document.createRange(); r.setStart(n, at); r.setEnd(n, at + needle.length);
    var b = r.getBoundingClientRect();
    if (b.width > 0 && b.left >= 0 && b.right <= innerWidth && b.top >= 0 && b.bottom <= innerHeight)
      return JSON.stringify([b.left, b.top, b.width, b.height]);
  }
  return null;
})(%s)""" % json.dumps(needle))


def highlight_boxes(port, target):
    """The boxes of the highlights drawn inside the page's view."""
    return evaluate(port, target, r"""(function () {
  var out = [];
  document.querySelectorAll('.quills-box').forEach(function (e) {
    var b = e.getBoundingClientRect();
    if (b.width > 0 && b.right > 0 && b.left < innerWidth && b.bottom > 0 && b.top < innerHeight)
      out.push([b.left, b.top, b.width, b.height]);
  });
  return JSON.stringify(out);
})()""") or []


def web_link_rect(port, target):
    """The box of a link to the web shown in the page's view, or None: one line of it, as a
    link broken over two lines has a bounding box whose middle is the text beside it."""
    return evaluate(port, target, r"""(function () {
  var links = document.querySelectorAll('a[href^="http"]');
  for (var i = 0; i < links.length; i++) {
    var boxes = links[i].getClientRects();
    for (var j = 0; j < boxes.length; j++) {
      var b = boxes[j];
      if (b.width > 4 && b.left >= 0 && b.right <= innerWidth && b.top >= 0 && b.bottom <= innerHeight)
        return JSON.stringify([b.left, b.top, b.width, b.height]);
    }
  }
  return null;
})()""")
