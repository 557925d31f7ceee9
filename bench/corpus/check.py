#!/usr/bin/env python3
"""Serves every page of a set of HTML documents through a running Rundle and checks each.

    check.py PORT DOCROOT APP MANIFEST [--utf8]

The pages are components P0000.pv ... of application APP under DOCROOT (made by
template_corpus.sh; MANIFEST lists the source file of each), with an empty A0000.pv ... beside
each. For each page:
  answered     the page comes back with status 200 and is no error page;
  raw bodies   the bodies of its script and style elements come out byte for byte;
  idempotent   the output, served again as a template (as A0000.pv ...), gives the same
               output;
  start tags   as many start tags come out as the page has;
  words        (--utf8 only) the visible words read from the output equal those of the page.
Prints a line per failure (at most a few per property) and the counts.
"""
import html
import json
import os
import re
import socket
import sys


def fetch(port, app, page):
    request = ("GET /cgi-bin/Plover/%s/%s.pv HTTP/1.0\ncontent-length: 0\n\n" % (app, page)).encode()
    s = socket.create_connection(("127.0.0.1", port), timeout=60)
    s.sendall(request)
    out = b""
    while True:
        d = s.recv(1 << 20)
        if not d:
            break
        out += d
    s.close()
    head, _, body = out.partition(b"\n\n")
    status = head.split(b"\n", 1)[0]
    return status, body


RAW = (b"script", b"style")


def tag_end(page, lt):
    """Where the tag that opens at lt ends: its first ">" outside a value quoted after "="."""
    i, n = lt, len(page)
    while i < n and page[i:i + 1] != b">":
        i += 1
        if page[i - 1:i] != b"=":
            continue
        while i < n and page[i:i + 1] in (b" ", b"\n", b"\r", b"\t"):
            i += 1
        quote = page[i:i + 1]
        if quote in (b'"', b"'"):
            close = page.find(quote, i + 1)
            if close >= 0:
                i = close + 1
    return i


def scan(page):
    """Start-tag count, raw bodies, and text pieces, read the way the template tokenizer reads."""
    tags, bodies, texts = 0, [], []
    i, n = 0, len(page)
    low = page.lower()
    while i < n:
        lt = page.find(b"<", i)
        if lt < 0:
            texts.append(page[i:])
            break
        nxt = page[lt + 1:lt + 2]
        if not (nxt.isalpha() or nxt in (b"/", b"!") or nxt >= b"\x80"):
            texts.append(page[i:lt + 1])
            i = lt + 1
            continue
        texts.append(page[i:lt])
        if page.startswith(b"<!--", lt):
            end = page.find(b"-->", lt + 4)
            i = n if end < 0 else end + 3
            continue
        gt = tag_end(page, lt)
        if nxt.isalpha() or nxt >= b"\x80":
            tags += 1
            name = re.match(rb"[^\s>]*", low[lt + 1:gt]).group(0)
            if name in RAW:
                start = gt + 1
                m = re.compile(rb"</" + name + rb"(?=[\s/>]|$)").search(low, start)
                end = m.start() if m else n
                bodies.append(page[start:end])
                i = end
                continue
        i = gt + 1
    return tags, bodies, texts


def words(page, encoding):
    _, _, texts = scan(page)
    # Tags do not part words ("<b>b</b>old" reads "bold"), and a "<" that opens no tag is text.
    text = html.unescape(b"".join(texts).decode(encoding, "replace"))
    return text.split()


def main():
    port, root, app, manifest = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    utf8 = "--utf8" in sys.argv
    pages = json.load(open(manifest))
    names = ["answered", "raw bodies", "idempotent", "start tags"] + (["words"] if utf8 else [])
    failed = {k: 0 for k in names}
    shown = {k: 0 for k in names}

    def fail(prop, page, source, detail):
        failed[prop] += 1
        if shown[prop] < 5:
            shown[prop] += 1
            print("FAIL %-10s %s (%s): %s" % (prop, page, source, detail))

    for page, source in sorted(pages.items()):
        original = open(source, "rb").read()
        status, out = fetch(port, app, page)
        if not status.startswith(b"HTTP/1.0 200") or b"Plover Application Error" in out:
            fail("answered", page, source, status.decode("latin-1") + " " + out[:200].decode("latin-1"))
            for k in names[1:]:
                failed[k] += 1
            continue
        tags, bodies, _ = scan(original)
        out_tags, out_bodies, _ = scan(out)
        if bodies != out_bodies:
            diff = next((k for k in range(min(len(bodies), len(out_bodies))) if bodies[k] != out_bodies[k]), None)
            fail("raw bodies", page, source, "%d bodies in, %d out; first difference at body %s" %
                 (len(bodies), len(out_bodies), diff))
        if tags != out_tags:
            fail("start tags", page, source, "%d in, %d out" % (tags, out_tags))
        again = "A" + page[1:]
        with open(os.path.join(root, "Plover", app, again + ".pv", again + ".html"), "wb") as f:
            f.write(out)
        status2, out2 = fetch(port, app, again)
        if out2 != out:
            a, b = out, out2
            k = next((k for k in range(min(len(a), len(b))) if a[k] != b[k]), min(len(a), len(b)))
            fail("idempotent", page, source, "first difference at byte %d: %r / %r" % (k, a[k - 40:k + 40], b[k - 40:k + 40]))
        if utf8 and words(original, "utf-8") != words(out, "utf-8"):
            w1, w2 = words(original, "utf-8"), words(out, "utf-8")
            k = next((k for k in range(min(len(w1), len(w2))) if w1[k] != w2[k]), min(len(w1), len(w2)))
            fail("words", page, source, "word %d: %r / %r" % (k, w1[k:k + 5], w2[k:k + 5]))
    total = len(pages)
    print("pages: %d" % total)
    for k in names:
        print("  %-11s %d passed, %d failed" % (k, total - failed[k], failed[k]))
    every = sum(failed.values())
    print("%d passed, %d failed" % (total * len(names) - every, every))


if __name__ == "__main__":
    main()
