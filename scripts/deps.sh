#!/usr/bin/env bash
# Installs the Debian packages the given purpose needs, and only those that are missing.
# Usage: scripts/deps.sh test|demo|bench|peers|fuzz|browser|corpus ...
set -euo pipefail

want=()
for purpose in "$@"; do
  case "$purpose" in
    # Node and npm only where there are none: a node from another source brings its own npm,
    # which Debian's npm package would fight.
    browser)
      want+=(chromium lighttpd curl python3)
      command -v node >/dev/null || want+=(nodejs)
      command -v npm >/dev/null || want+=(npm)
      ;;
    test)  want+=(cmake ninja-build g++ libgtest-dev clang libclang-rt-14-dev lighttpd curl libfcgi-dev nginx-light apache2 spawn-fcgi libsodium-dev libsqlite3-dev pkg-config) ;;
    demo)  want+=(cmake ninja-build g++ libgtest-dev lighttpd curl libfcgi-dev nginx-light spawn-fcgi libsodium-dev libsqlite3-dev pkg-config) ;;
    bench) want+=(libbenchmark-dev wrk lighttpd curl libgumbo-dev lua5.4 php-cgi php-fpm libfcgi-dev nginx-light spawn-fcgi libsodium-dev libsqlite3-dev pkg-config) ;;
    # The other frameworks the peers benchmark serves the same page with.
    peers) want+=(wrk time lighttpd curl php-fpm php-cli python3-flask gunicorn) ;;
    fuzz)  want+=(clang libclang-rt-14-dev libsodium-dev libsqlite3-dev pkg-config) ;;
    corpus) want+=(python3 git-doc sqlite3-doc debian-reference-en) ;;
    *) echo "deps.sh: unknown purpose '$purpose'" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$pkg")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
