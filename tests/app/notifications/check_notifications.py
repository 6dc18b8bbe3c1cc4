#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Notification names posted and observed in src/, read from the sources.

Fails on a name posted that nothing observes, a name observed that nothing posts (unless
listed with its reason in allowed-notifications.txt beside this script), and on a user-info
key an observer reads that no poster of that name sets, where the poster's keys are literal.

A name is found where it is written: a string literal (bare or in QStringLiteral, QLatin1String,
QString::fromLatin1), a string constant, or a parameter or loop variable that one of those
reaches: a helper taking the name (`post("X", ...)`, `on("X", ...)`), a list of literals
looped over, or a table of rows whose field holds the name.

Usage: check_notifications.py SRC_DIR [--list] [--allowed FILE]
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ALLOWED = os.path.join(HERE, "allowed-notifications.txt")

POSTS = {"postNotificationName": 0, "postNotificationOnMainThread": 0}
OBSERVES = {"addObserver": 1}
WRAP = r"(?:QStringLiteral|QLatin1String|QString::fromLatin1|QLatin1StringView|QString|QStringView)"
LITERAL = re.compile(r'^\s*(?:' + WRAP + r'\s*\(\s*)?"((?:[^"\\]|\\.)*)"\s*\)?\s*$')
IDENT = r"[A-Za-z_]\w*"


TOKENS = re.compile(r'"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'|//[^\n]*|/\*.*?\*/', re.S)


def strip_comments(text):
    """Blanks comments, keeping strings, line breaks and offsets."""
    def blank(m):
        t = m.group(0)
        return t if t[0] in "\"'" else re.sub(r"[^\n]", " ", t)
    return TOKENS.sub(blank, text)


def call_args(text, open_paren):
    """The top-level arguments of the call whose '(' is at open_paren, and the closing index."""
    depth, i, start, args = 0, open_paren, open_paren + 1, []
    n = len(text)
    while i < n:
        c = text[i]
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                args.append(text[start:i])
                return [a.strip() for a in args if a.strip() or len(args) > 0], i
        elif c == "," and depth == 1:
            args.append(text[start:i])
            start = i + 1
        i += 1
    return [a.strip() for a in args], n


def split_top(body):
    """Splits a brace body's text at its top-level commas."""
    depth, start, parts = 0, 0, []
    i, n = 0, len(body)
    while i < n:
        c = body[i]
        if c in "\"'":
            j = i + 1
            while j < n and body[j] != c:
                j += 2 if body[j] == "\\" else 1
            i = j + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            parts.append(body[start:i].strip())
            start = i + 1
        i += 1
    if body[start:].strip():
        parts.append(body[start:].strip())
    return parts


def literal(expr):
    m = LITERAL.match(expr)
    return m.group(1) if m else None


def literal_choices(expr):
    """The literals of a chain of conditional expressions whose every branch is one, else None."""
    choice = re.fullmatch(r"[^?]+\?\s*([^:]+?)\s*:\s*(.+)", expr.strip(), re.S)
    if not choice or literal(choice.group(1)) is None:
        return None
    rest = literal(choice.group(2))
    more = [rest] if rest is not None else literal_choices(choice.group(2))
    return [literal(choice.group(1))] + more if more else None


class Source:
    def __init__(self, path, rel):
        self.path, self.rel = path, rel
        with open(path, encoding="utf-8", errors="replace") as f:
            self.text = strip_comments(f.read())

    def line(self, pos):
        return self.text.count("\n", 0, pos) + 1


class Scanner:
    def __init__(self, root):
        self.sources = []
        for d, _, files in os.walk(root):
            for f in sorted(files):
                if f.endswith((".cpp", ".h")):
                    p = os.path.join(d, f)
                    self.sources.append(Source(p, os.path.relpath(p, os.path.dirname(root))))
        self.constants = {}
        const_re = re.compile(
            r"\b(?:QString|QLatin1String|QLatin1StringView|char|QStringView|auto)\s*(?:const\s*)?\*?\s*"
            r"(?:const\s+)?(" + IDENT + r")\s*(?:\[\s*\])?\s*(?:=\s*|\(\s*|\{\s*)"
            r'(?:' + WRAP + r'\s*\(\s*)?"((?:[^"\\]|\\.)*)"')
        for s in self.sources:
            for m in const_re.finditer(s.text):
                self.constants.setdefault(m.group(1), set()).add(m.group(2))
        self.posts = {}      # name -> [(where, keys or None)]
        self.observes = {}   # name -> [(where, keys read)]
        self.unresolved = []
        self.wrapper_cache = {}

    # --- resolving a name expression ---

    def resolve(self, src, pos, expr, depth=0):
        """[(name, call_src, call_args)] for the name expression at pos; call_args is the
        argument list of the call that wrote the name (the helper's, for a helper)."""
        lit = literal(expr)
        if lit is not None:
            return [(lit, None, None)]
        if depth > 4:
            return []
        # One of several literals: `a ? "X" : b ? "Y" : "Z"`.
        choices = literal_choices(expr)
        if choices:
            return [(c, None, None) for c in choices]
        m = re.fullmatch(r"\s*(?:(?:\w+::)*)(" + IDENT + r")\s*", expr)
        if m and re.match(r"k[A-Z]|[A-Z]", m.group(1)) and m.group(1) in self.constants \
                and not self.local_var(src, pos, m.group(1)):
            return [(v, None, None) for v in sorted(self.constants[m.group(1)])]
        # The last identifier of the expression carries the name: `name`, `row.name`,
        # `QString::fromLatin1(name)`, `QLatin1String(r.name)`.
        idents = re.findall(r"(\.|->)?\s*(" + IDENT + r")", re.sub(r'"(?:[^"\\]|\\.)*"', "", expr))
        idents = [(f, i) for f, i in idents if i not in ("QString", "QStringLiteral", "QLatin1String",
                                                          "fromLatin1", "QLatin1StringView", "fromUtf8")]
        if not idents:
            return []
        field, var = idents[-1]
        if field:
            owner = idents[-2][1] if len(idents) > 1 else None
            return self.resolve_field(src, pos, owner, var)
        return self.resolve_var(src, pos, var, depth)

    def local_var(self, src, pos, var):
        start = self.function_start(src, pos)
        return re.search(r"[\w>&*]\s+" + var + r"\s*=", src.text[start:pos]) is not None

    def function_start(self, src, pos):
        # The start of the enclosing top-level function: the last line starting with a
        # non-blank, non-brace character followed by a body at column 0.
        m = None
        for m2 in re.finditer(r"\n\}", src.text[:pos]):
            m = m2
        return m.end() if m else 0

    def resolve_var(self, src, pos, var, depth):
        start = self.function_start(src, pos)
        scope = src.text[start:pos]
        # A local copy: `const QString name = <expr>;`
        for m in reversed(list(re.finditer(r"\b" + var + r"\s*=\s*([^;]+);", scope))):
            if re.search(r"[\w>&*]\s+$", scope[:m.start()]):
                return self.resolve(src, start + m.start(1), m.group(1), depth + 1)
        # A loop over literals or over a table.
        for m in reversed(list(re.finditer(r"\bfor\s*\(", scope))):
            args, end = call_args(scope, m.end() - 1)
            header = ",".join(args)
            lm = re.match(r"(.*?)\b" + var + r"\s*:\s*(.+)$", header, re.S)
            if lm:
                rng = lm.group(2).strip()
                if rng.startswith("{"):
                    return [(v, None, None) for v in re.findall(r'"((?:[^"\\]|\\.)*)"', rng)]
                return []
        # A parameter of the enclosing lambda or function: a helper taking the name.
        return self.resolve_param(src, pos, var, depth)

    def resolve_param(self, src, pos, var, depth):
        text = src.text
        decl = re.compile(r"(?:char\s*\*|QString\s*&|QString|QLatin1String|auto\s*&?)\s*" + var
                          + r"\s*[,)=]")
        best = None
        # Nearest first: the first whose body holds the call is the innermost.
        for m in reversed(list(decl.finditer(text, max(0, pos - 20000), pos))):
            # The parameter list holding the declaration, and the body after it.
            depth, i = 0, m.start()
            while i > 0:
                i -= 1
                c = text[i]
                if c == ")":
                    depth += 1
                elif c == "(":
                    if depth == 0:
                        break
                    depth -= 1
                elif c in ";{}":
                    i = -1
                    break
            if i <= 0:
                continue
            params_args, close = call_args(text, i)
            body = re.match(r"[^;{]*\{", text[close + 1:close + 200])
            if not body:
                continue
            _, end = call_args(text, close + 1 + body.end() - 1)
            if end > pos:
                best = (i, close, params_args)
                break
        if not best:
            return []
        start_paren, close_paren, params = best
        index = next((k for k, p in enumerate(params) if re.search(r"\b" + var + r"\s*(?:=.*)?$", p)), None)
        if index is None:
            return []
        before = text[max(0, start_paren - 300):start_paren]
        lam = re.search(r"\b(" + IDENT + r")\s*=\s*\[[^\]]*\]\s*$", before)
        fn = re.search(r"(?:\b(" + IDENT + r")::)?\b(" + IDENT + r")\s*$", before)
        if lam:
            key = (src.rel, lam.group(1), index)
            sites = [(src, m.end() - 1) for m in re.finditer(r"\b" + lam.group(1) + r"\s*\(", text)
                     if m.start() > close_paren]
        elif fn and fn.group(2) not in ("if", "for", "while", "switch", "return"):
            name = fn.group(2)
            key = (None, name, index, len(params))
            sites = []
            call_re = re.compile(r"(?<![\w~])" + name + r"\s*\(")
            for s in self.sources:
                if name not in s.text:
                    continue
                for m in call_re.finditer(s.text):
                    if s is src and m.end() - 1 == start_paren:
                        continue
                    sites.append((s, m.end() - 1))
        else:
            return []
        if key in self.wrapper_cache:
            return self.wrapper_cache[key]
        self.wrapper_cache[key] = []
        found = []
        for s, paren in sites:
            args, _ = call_args(s.text, paren)
            # A helper of another class by the same name takes other arguments.
            if not (index < len(args) <= len(params)):
                continue
            arg = args[index]
            if re.search(r"\b(?:const\s+)?(?:char|QString|auto)\b", arg) or arg.startswith("{"):
                continue
            # Names handed on through a further helper count only within one file.
            if s is not src and literal(arg) is None and not re.fullmatch(r"\s*(?:\w+::)*k?[A-Z]\w*\s*", arg):
                continue
            for name, _, _ in self.resolve(s, paren, arg, depth + 1):
                found.append((name, (s, paren), args))
        self.wrapper_cache[key] = found
        return found

    def resolve_field(self, src, pos, owner, field):
        start = self.function_start(src, pos)
        scope = src.text[start:pos]
        table = None
        for m in reversed(list(re.finditer(r"\bfor\s*\(", scope))):
            args, _ = call_args(scope, m.end() - 1)
            lm = re.match(r".*?\b" + (owner or IDENT) + r"\s*:\s*(?:std::as_const\()?\s*(" + IDENT + r")",
                          ",".join(args), re.S)
            if lm:
                table = lm.group(1)
                break
        if not table:
            return []
        text = src.text
        tm = None
        for m in re.finditer(r"\b" + table + r"\s*\[\s*\w*\s*\]\s*=\s*\{|\b" + table + r"\s*=\s*\{", text):
            tm = m if m.start() < pos or tm is None else tm
        if not tm:
            return []
        # The row type: an anonymous struct just before, or a named one in the file.
        head = text[max(0, tm.start() - 600):tm.start()]
        sm = None
        for m in re.finditer(r"struct\s*(" + IDENT + r")?\s*\{([^{}]*)\}\s*(?:const\s*)?$", head):
            sm = m
        if not sm:
            tn = re.search(r"(" + IDENT + r")\s+$", head)
            if tn:
                sm = re.search(r"struct\s+" + tn.group(1) + r"\s*\{([^{}]*)\}", text)
                fields_text = sm.group(1) if sm else None
            else:
                fields_text = None
        else:
            fields_text = sm.group(2)
        if not fields_text:
            return []
        names = []
        for decl in fields_text.split(";"):
            dm = re.search(r"(" + IDENT + r")\s*(?:=[^,]*)?\s*$", decl.strip())
            if dm and decl.strip():
                names.append(dm.group(1))
        if field not in names:
            return []
        index = names.index(field)
        body, _ = call_args(text, tm.end() - 1)
        found = []
        for row in split_top(",".join(body)):
            if row.startswith("{"):
                cells = split_top(row.strip()[1:-1])
                if index < len(cells):
                    v = literal(cells[index])
                    if v is not None:
                        found.append((v, None, None))
        return found

    # --- keys ---

    @staticmethod
    def keys_set(args, name_index):
        """The literal keys of the user info among the call's arguments after the name, or None
        when the user info is not literal."""
        rest = args[name_index + 1:]
        maps = [a for a in rest if a.startswith("{")]
        keys = set()
        for a in maps:
            keys.update(re.findall(r'\{\s*(?:' + WRAP + r'\s*\(\s*)?"((?:[^"\\]|\\.)*)"\s*\)?\s*,', a))
        others = [a for a in rest if not a.startswith("{")]
        for a in others:
            if re.fullmatch(r"(?:this|nullptr|NULL|\d+|true|false|[\w.>-]*\b(?:object|sender|board|view|m_\w+|self|w)\b"
                            r"(?:\(\))?|QVariant\w*\(.*\)|\w+\(\)|&\w+|[\w]+->\w+\(\)|\w+\.data\(\))", a):
                continue
            return None
        return keys

    @staticmethod
    def keys_read(text):
        return set(re.findall(r'userInfo\s*(?:\.\s*(?:value|contains|constFind|find)\s*\(|\[)\s*(?:'
                              + WRAP + r'\s*\(\s*)?"((?:[^"\\]|\\.)*)"', text))

    # --- the scan ---

    def scan(self):
        for src in self.sources:
            if src.rel.endswith(os.path.join("foundation", "NotificationCenter.cpp")) \
                    or src.rel.endswith(os.path.join("foundation", "NotificationCenter.h")):
                continue
            for kind, table in (("post", POSTS), ("observe", OBSERVES)):
                for fn, index in table.items():
                    for m in re.finditer(r"\b" + fn + r"\s*\(", src.text):
                        args, _ = call_args(src.text, m.end() - 1)
                        if index >= len(args) or re.search(r"\b(?:const|QString\s*&)", args[index]):
                            continue  # a declaration
                        where = "%s:%d" % (src.rel, src.line(m.start()))
                        names = self.resolve(src, m.start(), args[index])
                        if not names:
                            self.unresolved.append("%s %s %s" % (where, kind, args[index]))
                        for name, site, site_args in names:
                            call = site_args if site_args is not None else args
                            place = where if site is None else "%s:%d" % (site[0].rel, site[0].line(site[1]))
                            if kind == "post":
                                ni = index if site_args is None else self.name_index(call, name)
                                self.posts.setdefault(name, []).append((place, self.keys_set(call, ni)))
                            else:
                                body = ",".join(call)
                                self.observes.setdefault(name, []).append((place, self.keys_read(body)))

    @staticmethod
    def name_index(args, name):
        for k, a in enumerate(args):
            if literal(a) == name:
                return k
        return 0


def read_allowed(path):
    allowed = {}
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            m = re.match(r'^(\S+)\s+(posted|observed)\s*:\s*(\S.*)$', line)
            if not m:
                raise SystemExit("%s:%d: expected `Name posted|observed: reason`" % (path, number))
            allowed[(m.group(1), m.group(2))] = m.group(3)
    return allowed


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    scanner = Scanner(os.path.abspath(sys.argv[1]))
    scanner.scan()
    path = sys.argv[sys.argv.index("--allowed") + 1] if "--allowed" in sys.argv else ALLOWED
    allowed = read_allowed(path)
    faults = []
    used = set()
    for name in sorted(set(scanner.posts) - set(scanner.observes)):
        if (name, "posted") in allowed:
            used.add((name, "posted"))
            continue
        faults.append("posted, never observed: %s (%s)" % (name, ", ".join(sorted({w for w, _ in scanner.posts[name]}))))
    for name in sorted(set(scanner.observes) - set(scanner.posts)):
        if (name, "observed") in allowed:
            used.add((name, "observed"))
            continue
        faults.append("observed, never posted: %s (%s)" % (name, ", ".join(sorted({w for w, _ in scanner.observes[name]}))))
    for name in sorted(set(scanner.posts) & set(scanner.observes)):
        posts = scanner.posts[name]
        if any(keys is None for _, keys in posts):
            continue
        sent = set().union(*(keys for _, keys in posts))
        for where, read in scanner.observes[name]:
            for key in sorted(read - sent):
                faults.append('key never set: %s reads "%s" of %s, posted with %s (%s)'
                              % (where, key, name, sorted(sent) or "no user info",
                                 ", ".join(sorted({w for w, _ in posts}))))
    for entry in sorted(set(allowed) - used):
        faults.append("allowed but not needed: %s %s" % entry)
    if "--list" in sys.argv:
        for name in sorted(set(scanner.posts) | set(scanner.observes)):
            print("%-40s posted %3d observed %3d" % (name, len(scanner.posts.get(name, [])),
                                                     len(scanner.observes.get(name, []))))
        for u in scanner.unresolved:
            print("unresolved:", u)
    for f in faults:
        print(f)
    print("%d names posted, %d observed, %d calls unresolved, %d faults"
          % (len(scanner.posts), len(scanner.observes), len(scanner.unresolved), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
