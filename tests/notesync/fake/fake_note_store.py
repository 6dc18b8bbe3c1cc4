#!/usr/bin/python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""A fake note service on loopback for the note-sync tests.

It speaks the service's binary protocol through Python code generated from the program's own
IDL (src/notesync/Edam.thrift), keeps notebooks and notes in memory with update sequence
numbers, answers sync state and sync chunks, and runs the OAuth 1 sign-in (temporary
credentials, the authorisation redirect, token credentials), checking every signature with
oauthlib. Tests steer it through POST /_control with a JSON body {"op": ..., ...}.

To add behaviour: add methods to NoteStoreHandler (service calls) or a "control_<op>"
method to FakeService (test controls); the state lives in FakeService.

Usage: fake_note_store.py --gen-dir DIR [--port N]; prints "port N" once listening.
"""

import argparse
import hashlib
import json
import re
import sys
import threading
import time
import urllib.parse
import uuid
import xml.dom.minidom
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CONSUMER_KEY = "fake-consumer-1"
CONSUMER_SECRET = "0123456789abcdef"

# The elements ENML allows; anything else fails the note with ENML_VALIDATION, as the
# service does.
ENML_ELEMENTS = set("""a abbr acronym address area b bdo big blockquote br caption center cite
code col colgroup dd del dfn div dl dt em en-crypt en-media en-note en-todo font h1 h2 h3 h4 h5
h6 hr i img ins kbd li map ol p pre q s samp small span strike strong sub sup table tbody td
tfoot th thead title tr tt u ul var xmp""".split())
ENML_FORBIDDEN_ATTRIBUTES = {"id", "class", "accesskey", "data", "dynsrc", "tabindex"}
TITLE_RE = re.compile(r"^[^\x00-\x1f\x7f\s]([^\x00-\x1f\x7f\u2028\u2029]{0,253}[^\x00-\x1f\x7f\s])?$")
TAG_RE = re.compile(r"^[^,\x00-\x1f\x7f\s]([^,\x00-\x1f\x7f\u2028\u2029]{0,98}[^,\x00-\x1f\x7f\s])?$")


def now_ms():
    return int(time.time() * 1000)


class FakeService:
    """The whole fake account: state shared by the stores, the OAuth flow and the controls."""

    def __init__(self, ttypes):
        self.t = ttypes
        self.lock = threading.RLock()
        self.port = 0
        self.reset()

    def reset(self):
        self.usn = 0
        self.notebooks = {}
        self.notes = {}
        self.linked = {}
        self.tokens = {"token-valid"}
        self.temp_tokens = {}
        self.calls = []
        self.rate_limit = {"calls": 0, "duration": 0}
        self.failures = {}
        self.signature_failures = 0
        self.user = {"id": 7, "username": "alice", "email": "alice@example.org", "privilege": 1}
        self.add_notebook("Inbox", default=True, guid="nb-default")

    # --- state helpers ---
    def next_usn(self):
        self.usn += 1
        return self.usn

    def add_notebook(self, name, default=False, guid=None):
        nb = self.t.Notebook(guid=guid or str(uuid.uuid4()), name=name,
                             updateSequenceNum=self.next_usn(), defaultNotebook=default,
                             serviceCreated=now_ms(), serviceUpdated=now_ms())
        self.notebooks[nb.guid] = nb
        return nb

    def note_json(self, n):
        return {
            "guid": n.guid, "title": n.title, "content": n.content,
            "notebookGuid": n.notebookGuid, "created": n.created, "updated": n.updated,
            "usn": n.updateSequenceNum, "active": n.active, "tagNames": n.tagNames or [],
            "contentLength": n.contentLength,
            "contentClass": n.attributes.contentClass if n.attributes else None,
            "appData": dict(n.attributes.applicationData.fullMap or {})
            if n.attributes and n.attributes.applicationData else {},
            "resources": [{
                "mime": r.mime, "width": r.width, "height": r.height,
                "size": r.data.size if r.data else None,
                "hash": r.data.bodyHash.hex() if r.data and r.data.bodyHash else None,
                "fileName": r.attributes.fileName if r.attributes else None,
            } for r in (n.resources or [])],
        }

    # --- controls ---
    def control(self, request):
        op = request.get("op", "")
        fn = getattr(self, "control_" + op, None)
        if fn is None:
            return {"error": "no such op " + op}
        with self.lock:
            return fn(request)

    def control_reset(self, r):
        self.reset()
        return {}

    def control_addNotebook(self, r):
        return {"guid": self.add_notebook(r["name"], r.get("default", False), r.get("guid")).guid}

    def control_addNote(self, r):
        n = self.t.Note(guid=r.get("guid") or str(uuid.uuid4()), title=r.get("title", "Note"),
                        content=r.get("content", ""), notebookGuid=r.get("notebookGuid", "nb-default"),
                        created=r.get("created", now_ms()), updated=r.get("updated", now_ms()),
                        active=True, updateSequenceNum=self.next_usn(), resources=[],
                        tagNames=r.get("tagNames"))
        if r.get("contentClass") or r.get("appData"):
            n.attributes = self.t.NoteAttributes(
                contentClass=r.get("contentClass"),
                applicationData=self.t.LazyMap(fullMap=dict(r.get("appData", {}))))
        for res in r.get("resources", []):
            body = bytes.fromhex(res["hex"])
            n.resources.append(self.t.Resource(
                guid=str(uuid.uuid4()), noteGuid=n.guid, mime=res.get("mime", "image/png"),
                data=self.t.Data(body=body, size=len(body), bodyHash=hashlib.md5(body).digest()),
                updateSequenceNum=n.updateSequenceNum))
        self.notes[n.guid] = n
        return {"guid": n.guid, "usn": n.updateSequenceNum}

    def control_editNote(self, r):
        """Changes a note as another client would: a new update number."""
        n = self.notes[r["guid"]]
        if "title" in r:
            n.title = r["title"]
        if "content" in r:
            n.content = r["content"]
        n.updated = now_ms()
        n.updateSequenceNum = self.next_usn()
        return {"usn": n.updateSequenceNum}

    def control_deleteNote(self, r):
        self.notes.pop(r["guid"], None)
        return {}

    def control_notes(self, r):
        return {"notes": [self.note_json(n) for n in self.notes.values()]}

    def control_resourceBody(self, r):
        for res in self.notes[r["guid"]].resources or []:
            if res.data and res.data.bodyHash and res.data.bodyHash.hex() == r["hash"]:
                return {"hex": res.data.body.hex()}
        return {"error": "no such resource"}

    def control_rateLimit(self, r):
        self.rate_limit = {"calls": r.get("calls", 1), "duration": r.get("duration", 60)}
        return {}

    def control_fail(self, r):
        self.failures[r["method"]] = (r.get("kind", "system"), r.get("code", 4), r.get("count", 1))
        return {}

    def control_calls(self, r):
        return {"calls": list(self.calls)}

    def control_state(self, r):
        return {"updateCount": self.usn, "signatureFailures": self.signature_failures,
                "tokens": sorted(self.tokens)}

    def control_setUser(self, r):
        self.user.update(r.get("user", {}))
        return {}

    # --- checks every call makes ---
    def enter(self, method, token=None, check_token=True):
        with self.lock:
            self.calls.append(method)
            if self.rate_limit["calls"] > 0:
                self.rate_limit["calls"] -= 1
                raise self.t.EDAMSystemException(
                    errorCode=self.t.EDAMErrorCode.RATE_LIMIT_REACHED,
                    message="rate limit", rateLimitDuration=self.rate_limit["duration"])
            if method in self.failures:
                kind, code, count = self.failures[method]
                if count <= 1:
                    del self.failures[method]
                else:
                    self.failures[method] = (kind, code, count - 1)
                if kind == "user":
                    raise self.t.EDAMUserException(errorCode=code, parameter=method)
                if kind == "notfound":
                    raise self.t.EDAMNotFoundException(identifier=method)
                raise self.t.EDAMSystemException(errorCode=code, message=method)
            if check_token and token not in self.tokens:
                raise self.t.EDAMUserException(errorCode=self.t.EDAMErrorCode.INVALID_AUTH,
                                               parameter="authenticationToken")


def check_enml(t, content):
    """Raises ENML_VALIDATION for content the service would refuse."""
    def bad(what):
        raise t.EDAMUserException(errorCode=t.EDAMErrorCode.ENML_VALIDATION, parameter=what)
    if "<!DOCTYPE en-note" not in content:
        bad("Note.content: no ENML document type")
    try:
        doc = xml.dom.minidom.parseString(content.encode("utf-8"))
    except Exception as e:  # noqa: BLE001 - any parse failure is a refusal
        bad("Note.content: " + str(e))
    root = doc.documentElement
    if root.tagName != "en-note":
        bad("Note.content: root")

    def walk(node):
        for child in node.childNodes:
            if child.nodeType == child.ELEMENT_NODE:
                if child.tagName not in ENML_ELEMENTS:
                    bad("Element type \"%s\" is not allowed" % child.tagName)
                for name in child.attributes.keys():
                    if name in ENML_FORBIDDEN_ATTRIBUTES or name.startswith("on"):
                        bad("Attribute \"%s\" is not allowed" % name)
                walk(child)
    walk(root)
    return doc


class NoteStoreHandler:
    def __init__(self, service):
        self.s = service
        self.t = service.t

    def _note(self, token, guid):
        n = self.s.notes.get(guid)
        if n is None or not n.active:
            raise self.t.EDAMNotFoundException(identifier="Note.guid", key=guid)
        return n

    def getSyncState(self, token):
        self.s.enter("getSyncState", token)
        return self.t.SyncState(currentTime=now_ms(), fullSyncBefore=0, updateCount=self.s.usn)

    def getFilteredSyncChunk(self, token, afterUSN, maxEntries, filter):
        self.s.enter("getFilteredSyncChunk", token)
        items = []
        if filter.includeNotes:
            items += [("note", n) for n in self.s.notes.values()]
        if filter.includeNotebooks:
            items += [("notebook", nb) for nb in self.s.notebooks.values()]
        items = sorted([i for i in items if i[1].updateSequenceNum > afterUSN],
                       key=lambda i: i[1].updateSequenceNum)[:maxEntries]
        chunk = self.t.SyncChunk(currentTime=now_ms(), updateCount=self.s.usn,
                                 notes=[i[1] for i in items if i[0] == "note"],
                                 notebooks=[i[1] for i in items if i[0] == "notebook"])
        if items:
            chunk.chunkHighUSN = items[-1][1].updateSequenceNum
        return chunk

    def listNotebooks(self, token):
        self.s.enter("listNotebooks", token)
        return list(self.s.notebooks.values())

    def getNotebook(self, token, guid):
        self.s.enter("getNotebook", token)
        if guid not in self.s.notebooks:
            raise self.t.EDAMNotFoundException(identifier="Notebook.guid", key=guid)
        return self.s.notebooks[guid]

    def getDefaultNotebook(self, token):
        self.s.enter("getDefaultNotebook", token)
        for nb in self.s.notebooks.values():
            if nb.defaultNotebook:
                return nb
        raise self.t.EDAMSystemException(errorCode=self.t.EDAMErrorCode.INTERNAL_ERROR)

    def createNotebook(self, token, notebook):
        self.s.enter("createNotebook", token)
        made = self.s.add_notebook(notebook.name)
        made.stack = notebook.stack
        return made

    def updateNotebook(self, token, notebook):
        self.s.enter("updateNotebook", token)
        if notebook.guid not in self.s.notebooks:
            raise self.t.EDAMNotFoundException(identifier="Notebook.guid", key=notebook.guid)
        notebook.updateSequenceNum = self.s.next_usn()
        self.s.notebooks[notebook.guid] = notebook
        return notebook.updateSequenceNum

    def listLinkedNotebooks(self, token):
        self.s.enter("listLinkedNotebooks", token)
        return list(self.s.linked.values())

    def _check_note(self, note):
        t = self.t
        if note.title is None or not TITLE_RE.match(note.title):
            raise t.EDAMUserException(errorCode=t.EDAMErrorCode.BAD_DATA_FORMAT,
                                      parameter="Note.title")
        for name in note.tagNames or []:
            if not TAG_RE.match(name):
                raise t.EDAMUserException(errorCode=t.EDAMErrorCode.BAD_DATA_FORMAT,
                                          parameter="Tag.name")
        if note.notebookGuid and note.notebookGuid not in self.s.notebooks:
            raise t.EDAMNotFoundException(identifier="Note.notebookGuid", key=note.notebookGuid)
        check_enml(t, note.content or "")
        for r in note.resources or []:
            body = r.data.body if r.data else None
            if body is None or hashlib.md5(body).digest() != r.data.bodyHash \
                    or len(body) != r.data.size:
                raise t.EDAMUserException(errorCode=t.EDAMErrorCode.BAD_DATA_FORMAT,
                                          parameter="Resource.data")

    def _stored(self, note):
        note.active = True
        note.updateSequenceNum = self.s.next_usn()
        if not note.notebookGuid:
            note.notebookGuid = "nb-default"
        for r in note.resources or []:
            r.guid = r.guid or str(uuid.uuid4())
            r.noteGuid = note.guid
        self.s.notes[note.guid] = note
        return note

    def createNote(self, token, note):
        self.s.enter("createNote", token)
        self._check_note(note)
        note.guid = str(uuid.uuid4())
        if note.created is None:
            note.created = now_ms()
        return self._stored(note)

    def updateNote(self, token, note):
        self.s.enter("updateNote", token)
        old = self._note(token, note.guid)
        self._check_note(note)
        note.created = old.created
        if old.attributes and old.attributes.applicationData and not (
                note.attributes and note.attributes.applicationData):
            if note.attributes is None:
                note.attributes = self.t.NoteAttributes()
            note.attributes.applicationData = old.attributes.applicationData
        return self._stored(note)

    def deleteNote(self, token, guid):
        self.s.enter("deleteNote", token)
        n = self._note(token, guid)
        n.active = False
        n.deleted = now_ms()
        n.updateSequenceNum = self.s.next_usn()
        return n.updateSequenceNum

    def getNote(self, token, guid, withContent, withResourcesData, withResourcesRecognition,
                withResourcesAlternateData):
        self.s.enter("getNote", token)
        import copy
        if guid not in self.s.notes:  # a note in the trash is still read, inactive
            raise self.t.EDAMNotFoundException(identifier="Note.guid", key=guid)
        n = copy.deepcopy(self.s.notes[guid])
        if not withContent:
            n.content = None
        for r in n.resources or []:
            if not withResourcesData and r.data:
                r.data.body = None
            if not withResourcesRecognition:
                r.recognition = None
        if n.attributes and n.attributes.applicationData:
            keys = set(n.attributes.applicationData.fullMap or {})
            n.attributes.applicationData = self.t.LazyMap(keysOnly=keys)
        return n

    def getNoteApplicationDataEntry(self, token, guid, key):
        self.s.enter("getNoteApplicationDataEntry", token)
        n = self._note(token, guid)
        data = n.attributes.applicationData.fullMap if n.attributes and n.attributes.applicationData else None
        if not data or key not in data:
            raise self.t.EDAMNotFoundException(identifier="NoteAttributes.applicationData", key=key)
        return data[key]

    def setNoteApplicationDataEntry(self, token, guid, key, value):
        self.s.enter("setNoteApplicationDataEntry", token)
        n = self._note(token, guid)
        if n.attributes is None:
            n.attributes = self.t.NoteAttributes()
        if n.attributes.applicationData is None or n.attributes.applicationData.fullMap is None:
            n.attributes.applicationData = self.t.LazyMap(fullMap={})
        n.attributes.applicationData.fullMap[key] = value
        n.updateSequenceNum = self.s.next_usn()
        return n.updateSequenceNum

    def getNoteContent(self, token, guid):
        self.s.enter("getNoteContent", token)
        return self._note(token, guid).content

    def getNoteTagNames(self, token, guid):
        self.s.enter("getNoteTagNames", token)
        return self._note(token, guid).tagNames or []

    def findNotes(self, token, filter, offset, maxNotes):
        self.s.enter("findNotes", token)
        import copy
        notes = self._filtered(filter)
        page = []
        for n in notes[offset:offset + maxNotes]:
            m = copy.deepcopy(n)
            m.content = None
            m.resources = None
            page.append(m)
        return self.t.NoteList(startIndex=offset, totalNotes=len(notes), notes=page)

    def _filtered(self, filter):
        words = filter.words or ""
        cls = words[len("contentClass:"):] if words.startswith("contentClass:") else None
        notes = [n for n in self.s.notes.values() if bool(n.active) != bool(filter.inactive)
                 and (not filter.notebookGuid or n.notebookGuid == filter.notebookGuid)
                 and (cls is None or (n.attributes and n.attributes.contentClass == cls))]
        key = {1: lambda n: n.created, 2: lambda n: n.updated, 5: lambda n: n.title}.get(
            filter.order, lambda n: n.updateSequenceNum)
        return sorted(notes, key=key, reverse=not filter.ascending)

    def findNotesMetadata(self, token, filter, offset, maxNotes, resultSpec):
        self.s.enter("findNotesMetadata", token)
        notes = self._filtered(filter)
        spec = resultSpec
        out = []
        for n in notes[offset:offset + maxNotes]:
            m = self.t.NoteMetadata(guid=n.guid)
            if spec.includeTitle:
                m.title = n.title
            if spec.includeCreated:
                m.created = n.created
            if spec.includeUpdated:
                m.updated = n.updated
            if spec.includeUpdateSequenceNum:
                m.updateSequenceNum = n.updateSequenceNum
            if spec.includeNotebookGuid:
                m.notebookGuid = n.notebookGuid
            out.append(m)
        return self.t.NotesMetadataList(startIndex=offset, totalNotes=len(notes), notes=out)

    def getResourceByHash(self, token, noteGuid, contentHash, withData, withRecognition,
                          withAlternateData):
        self.s.enter("getResourceByHash", token)
        for r in self._note(token, noteGuid).resources or []:
            if r.data and r.data.bodyHash == contentHash:
                return r
        raise self.t.EDAMNotFoundException(identifier="Resource.hash")


class UserStoreHandler:
    def __init__(self, service):
        self.s = service
        self.t = service.t

    def getUser(self, token):
        self.s.enter("getUser", token)
        u = self.s.user
        return self.t.User(id=u["id"], username=u["username"], email=u["email"],
                           privilege=u["privilege"], shardId="s1")

    def getPublicUserInfo(self, username):
        self.s.enter("getPublicUserInfo", check_token=False)
        return self.t.PublicUserInfo(userId=self.s.user["id"], username=username,
                                     noteStoreUrl=self.s.store_url())


def make_server(service, modules):
    from thrift.protocol import TBinaryProtocol
    from thrift.transport import TTransport
    from oauthlib.oauth1.rfc5849 import signature

    note_proc = modules["NoteStore"].Processor(NoteStoreHandler(service))
    user_proc = modules["UserStore"].Processor(UserStoreHandler(service))

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, body=b"", ctype="text/plain", headers=()):
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            for k, v in headers:
                self.send_header(k, v)
            self.end_headers()
            self.wfile.write(body)

        def body(self):
            n = int(self.headers.get("Content-Length") or 0)
            return self.rfile.read(n) if n else b""

        def do_GET(self):
            self.route(b"")

        def do_POST(self):
            self.route(self.body())

        def route(self, body):
            path = urllib.parse.urlsplit(self.path).path
            try:
                if path == "/_control":
                    out = service.control(json.loads(body or b"{}"))
                    return self.answer(200, json.dumps(out).encode(), "application/json")
                if path == "/oauth":
                    return self.oauth(body)
                if path == "/OAuth.action":
                    return self.authorize()
                if path == "/edam/user":
                    return self.thrift(user_proc, body)
                if path == "/shard/s1/notestore":
                    return self.thrift(note_proc, body)
                return self.answer(404, b"no such page")
            except Exception as e:  # noqa: BLE001 - the test sees a 500 and the reason
                return self.answer(500, repr(e).encode())

        def thrift(self, processor, body):
            with service.lock:
                itrans = TTransport.TMemoryBuffer(body)
                otrans = TTransport.TMemoryBuffer()
                processor.process(TBinaryProtocol.TBinaryProtocol(itrans),
                                  TBinaryProtocol.TBinaryProtocol(otrans))
                return self.answer(200, otrans.getvalue(), "application/x-thrift")

        def oauth_params(self, body):
            url = "http://%s%s" % (self.headers.get("Host"), self.path)
            split = urllib.parse.urlsplit(url)
            form = body.decode() if self.headers.get("Content-Type", "").startswith(
                "application/x-www-form-urlencoded") else ""
            headers = {"Authorization": self.headers.get("Authorization", "")}
            params = signature.collect_parameters(uri_query=split.query, body=form,
                                                  headers=headers, exclude_oauth_signature=False)
            values = dict(params)
            unsigned = [p for p in params if p[0] != "oauth_signature"]
            base = signature.signature_base_string(
                self.command, signature.base_string_uri(url),
                signature.normalize_parameters(unsigned))
            return values, base

        def oauth(self, body):
            values, base = self.oauth_params(body)
            if values.get("oauth_consumer_key") != CONSUMER_KEY:
                service.signature_failures += 1
                return self.answer(401, b"unknown consumer")
            token = values.get("oauth_token")
            with service.lock:
                secret = service.temp_tokens.get(token, {}).get("secret", "") if token else ""
            expected = signature.sign_hmac_sha1(base, CONSUMER_SECRET, secret)
            if not signature.safe_string_equals(expected, values.get("oauth_signature", "")):
                service.signature_failures += 1
                return self.answer(401, b"bad signature")
            with service.lock:
                if not token:
                    temp = "temp-" + uuid.uuid4().hex
                    service.temp_tokens[temp] = {"secret": uuid.uuid4().hex,
                                                 "callback": values.get("oauth_callback", ""),
                                                 "verifier": uuid.uuid4().hex}
                    out = {"oauth_token": temp,
                           "oauth_token_secret": service.temp_tokens[temp]["secret"],
                           "oauth_callback_confirmed": "true"}
                else:
                    entry = service.temp_tokens.pop(token, None)
                    if entry is None or values.get("oauth_verifier") != entry["verifier"]:
                        return self.answer(401, b"bad verifier")
                    auth = "S=s1:U=7:E=fake:C=" + uuid.uuid4().hex
                    service.tokens.add(auth)
                    out = {"oauth_token": auth, "oauth_token_secret": "",
                           "edam_shard": "s1", "edam_userId": "7",
                           "edam_expires": str(now_ms() + 365 * 86400000),
                           "edam_noteStoreUrl": service.store_url(),
                           "edam_webApiUrlPrefix": "http://127.0.0.1:%d/shard/s1/" % service.port}
            return self.answer(200, urllib.parse.urlencode(out).encode(),
                               "application/x-www-form-urlencoded")

        def authorize(self):
            query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query))
            with service.lock:
                entry = service.temp_tokens.get(query.get("oauth_token"))
            if entry is None:
                return self.answer(400, b"unknown token")
            callback = entry["callback"]
            sep = "&" if "?" in callback else "?"
            location = callback + sep + urllib.parse.urlencode(
                {"oauth_token": query["oauth_token"], "oauth_verifier": entry["verifier"]})
            return self.answer(302, b"", headers=[("Location", location)])

    return ThreadingHTTPServer(("127.0.0.1", 0), Handler)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gen-dir", required=True)
    args = parser.parse_args()
    sys.path.insert(0, args.gen_dir)
    from edam import NoteStore, UserStore, ttypes  # noqa: E402 - generated at build time
    service = FakeService(ttypes)
    server = make_server(service, {"NoteStore": NoteStore, "UserStore": UserStore})
    service.port = server.server_address[1]
    service.store_url = lambda: "http://127.0.0.1:%d/shard/s1/notestore" % service.port
    print("port %d" % service.port, flush=True)

    # The test program holds our standard input open; when it ends, however it ends, so do we.
    def watch_parent():
        sys.stdin.read()
        import os
        os._exit(0)
    threading.Thread(target=watch_parent, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
