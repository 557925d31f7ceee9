#!/usr/bin/env bash
# Real pages written by others, served as templates through the real Rundle: every HTML page of
# a few Debian documentation packages (git-doc, sqlite3-doc, debian-reference-en: about 1,000
# pages of many styles) becomes a component of one application, and bench/corpus/check.py asks
# for each page and checks what comes back (answered, script and style bodies byte for byte,
# idempotent when served again, start tags kept; with --utf8 the application opts into UTF-8
# and the visible words are checked as well). With --memory the pages are not checked: Rundle runs
# with caching on and bench/corpus/memory.py reports its resident memory per byte of template
# text held. Not part of the test suite: it installs packages and takes minutes.
#
#   bench/template_corpus.sh BUILD_DIR [--utf8] [--memory]
set -euo pipefail
build=${1:?build directory}
shift
here=$(cd "$(dirname "$0")" && pwd)
"$here/../scripts/deps.sh" corpus
rundle=$build/Rundle
[[ -x $rundle ]] || rundle=$(find "$build" -name Rundle -type f -perm -u+x | head -n1)

root=$(mktemp -d /tmp/plover-corpus-XXXXXX)
trap 'kill $pid 2>/dev/null || true; rm -rf "$root"' EXIT
app=CorpusDocs
python3 - "$root" "$app" "$@" <<'PY'
import json, os, shutil, sys
root, app = sys.argv[1:3]
sources = []
for top in ("/usr/share/doc/git-doc", "/usr/share/doc/sqlite3", "/usr/share/debian-reference"):
    for d, _, files in os.walk(top, followlinks=True):
        sources += [os.path.join(d, f) for f in files if f.endswith(".html")]
manifest = {}
for n, source in enumerate(sorted(sources)):
    page = "P%04d" % n
    # A%04d: the same page's output, served again as a template (written by check.py)
    for name in (page, "A" + page[1:]):
        os.makedirs(os.path.join(root, "Plover", app, name + ".pv"))
    shutil.copyfile(source, os.path.join(root, "Plover", app, page + ".pv", page + ".html"))
    manifest[page] = source
json.dump(manifest, open(os.path.join(root, "manifest.json"), "w"))
if "--utf8" in sys.argv[3:]:
    with open(os.path.join(root, "Plover", app, "Application.plist"), "w") as f:
        f.write('{ encoding = "UTF-8"; }\n')
PY
port=$((20000 + RANDOM % 20000))
memory=no
for a in "$@"; do [[ $a == --memory ]] && memory=yes; done
caching=()
[[ $memory == yes ]] && caching=(-c)
"$rundle" "${caching[@]}" -n 1 -p "$port" -d "$root" "$app" 2>"$root/stderr" & pid=$!
sleep 0.5
if [[ $memory == yes ]]; then
  python3 "$here/corpus/memory.py" "$port" "$pid" "$root" "$app" "$root/manifest.json"
else
  python3 "$here/corpus/check.py" "$port" "$root" "$app" "$root/manifest.json" "$@"
fi
