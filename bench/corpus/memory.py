#!/usr/bin/env python3
"""Resident memory of a Rundle (caching on) that holds every page of the corpus as a template.

    memory.py PORT PID DOCROOT APP MANIFEST

The smallest page is served first, so that what the application needs for any page is counted
before; then every other page once, then all of them again (with caching on nothing should be
parsed a second time). Prints the growth per byte of template text.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check import fetch  # noqa: E402


def main():
    port, pid, root, app, manifest = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
    pages = sorted(json.load(open(manifest)))

    def size(page):
        return os.path.getsize(os.path.join(root, "Plover", app, page + ".pv", page + ".html"))

    def rss():
        for line in open("/proc/%s/status" % pid):
            if line.startswith("VmRSS:"):
                return int(line.split()[1])

    def serve(page):
        status, out = fetch(port, app, page)
        if not status.startswith(b"HTTP/1.0 200") or b"Plover Application Error" in out:
            raise SystemExit("%s: %r" % (page, out[:200]))

    first = min(pages, key=size)
    serve(first)
    rest = [p for p in pages if p != first]
    before = rss()
    for page in rest:
        serve(page)
    after = rss()
    for page in rest:
        serve(page)
    again = rss()
    total = sum(size(p) for p in rest)
    print("pages: %d, template text: %d bytes" % (len(rest), total))
    print("resident: %d kB after the smallest page, %d kB after every page, %d kB after a second round"
          % (before, after, again))
    print("%.2f resident bytes per template byte" % ((after - before) * 1024.0 / total))


if __name__ == "__main__":
    main()
