# SPDX-License-Identifier: AGPL-3.0-or-later
"""The journeys' sync server: PouchDB Server (installed under tests/platform/cloud/server by
scripts/setup) in memory on a loopback port, with an admin, and the calls a journey makes to it
as that admin."""

import base64
import json
import os
import shutil
import socket
import subprocess
import threading
import time
import urllib.error
import urllib.request
import uuid

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "tests/platform/cloud/server/node_modules/pouchdb-server/bin/pouchdb-server")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def missing():
    """Why the server cannot run here, or None."""
    if not (shutil.which("node") or shutil.which("nodejs")):
        return "node is not installed (run scripts/setup)"
    if not os.path.exists(SCRIPT):
        return "the sync test server is not installed (run scripts/setup)"
    return None


class SyncServer:
    def __init__(self, folder):
        self.folder = folder
        self.port = free_port()
        self.process = None
        self.auth = None

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}/"

    def start(self, timeout=30):
        if self.auth is None:
            # The server keeps its admin in a file of its folder: what an earlier try of the
            # journey left there (the runner tries again on another display) would refuse ours.
            shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder, exist_ok=True)
        node = shutil.which("node") or shutil.which("nodejs")
        self.log = open(os.path.join(self.folder, "server.log"), "a")
        self.process = subprocess.Popen(
            [node, SCRIPT, "--in-memory", "--no-color", "--host", "127.0.0.1",
             "--port", str(self.port)],
            cwd=self.folder, stdout=self.log, stderr=subprocess.STDOUT)
        end = time.monotonic() + timeout
        while self.call("GET", "")[0] != 200:
            if time.monotonic() > end or self.process.poll() is not None:
                raise RuntimeError("the sync test server did not answer")
            time.sleep(0.2)
        if self.auth is None:
            password = str(uuid.uuid4())
            if self.call("PUT", "_config/admins/admin", password)[0] != 200:
                raise RuntimeError("the sync test server refused an admin")
            self.auth = "Basic " + base64.b64encode(f"admin:{password}".encode()).decode()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)

    def call(self, verb, path, body=None):
        """(status, decoded JSON or None) of an admin request; status 0 when nothing answered."""
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.url + path, data=data, method=verb)
        request.add_header("Content-Type", "application/json")
        if self.auth:
            request.add_header("Authorization", self.auth)
        try:
            with urllib.request.urlopen(request, timeout=10) as reply:
                return reply.status, json.loads(reply.read() or b"null")
        except urllib.error.HTTPError as e:
            try:
                return e.code, json.loads(e.read() or b"null")
            except ValueError:
                return e.code, None
        except (OSError, ValueError):
            return 0, None

    @staticmethod
    def database_of(name):
        return "userdb-" + name.encode().hex()

    def make_account(self, name, password):
        """The account and its private database, open only to it, as a per-user server makes them."""
        user = {"name": name, "password": password, "roles": [], "type": "user"}
        if self.call("PUT", f"_users/org.couchdb.user:{name}", user)[0] // 100 != 2:
            raise RuntimeError("the sync test server refused the account")
        db = self.database_of(name)
        if self.call("PUT", db)[0] // 100 != 2:
            raise RuntimeError("the sync test server refused the database")
        security = {"admins": {"names": [name], "roles": []}, "members": {"names": [name], "roles": []}}
        if self.call("PUT", f"{db}/_security", security)[0] // 100 != 2:
            raise RuntimeError("the sync test server refused the database's members")
        return db

    def documents(self, db):
        """The documents of a database (design documents left out), by id."""
        status, answer = self.call("GET", f"{db}/_all_docs?include_docs=true")
        if status != 200:
            return {}
        return {row["id"]: row["doc"] for row in answer["rows"] if not row["id"].startswith("_design/")}


class Gate:
    """A relay on a loopback port of its own in front of the server: closed, nothing answers
    there (a connection is refused, those open are cut), as when the server is down; opened
    again, the same port answers with everything the server kept. The server's own memory is
    never lost, which stopping its process would do."""

    def __init__(self, target_port):
        self.target = target_port
        self.port = free_port()
        self.listener = None
        self.links = set()
        self.lock = threading.Lock()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}/"

    def open(self):
        listener = socket.socket()
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", self.port))
        listener.listen(32)
        self.listener = listener
        threading.Thread(target=self._accept, args=(listener,), daemon=True).start()

    def close(self):
        listener, self.listener = self.listener, None
        if listener:
            listener.close()
        with self.lock:
            links, self.links = self.links, set()
        for s in links:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def _accept(self, listener):
        while True:
            try:
                client, _ = listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(("127.0.0.1", self.target), timeout=10)
                server.settimeout(None)
            except OSError:
                client.close()
                continue
            with self.lock:
                self.links.update((client, server))
            for a, b in ((client, server), (server, client)):
                threading.Thread(target=self._pump, args=(a, b), daemon=True).start()

    def _pump(self, source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass
