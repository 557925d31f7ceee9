#!/usr/bin/env python3
"""Soak load for the gateway: N requests at C connections through a web server, a share of them
malformed (bad URLs, cut bodies, made-up state IDs, hostile headers and control characters).
Every good request must be answered byte for byte like the quiet run's answer, but for the state
IDs in its URLs (a page of an application with session keys names a fresh conversation each time).

Usage: soak.py PORT APP REQUESTS CONNECTIONS MALFORMED_PERCENT
Prints one line: requests=… good=… good_mismatches=… malformed=… seconds=… rps=…"""
import random
import re
import socket
import sys
import threading
import time

port, app, total, connections, percent = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
port = int(port)
good_path = f"/cgi-bin/Plover/{app}/Main.pv"


def exchange(raw, half_close=False):
    s = socket.create_connection(("127.0.0.1", port), timeout=60)
    try:
        s.sendall(raw)
        if half_close:
            s.shutdown(socket.SHUT_WR)
        chunks = []
        while True:
            b = s.recv(65536)
            if not b:
                break
            chunks.append(b)
        return b"".join(chunks)
    except OSError:
        return b""
    finally:
        s.close()


def get(path, headers=b""):
    return exchange(b"GET " + path.encode("latin-1") + b" HTTP/1.0\r\nHost: 127.0.0.1\r\n" + headers + b"\r\n")


STATE_ID = re.compile(rb"\.pv:[0-9]+\.[0-9]+\.[0-9]+")


def body(answer):
    end = answer.find(b"\r\n\r\n")
    return STATE_ID.sub(b".pv:STATE", answer[end + 4:]) if end >= 0 else None


def malformed(rng):
    kind = rng.randrange(6)
    if kind == 0:  # URLs the grammar refuses
        return get(rng.choice([f"/cgi-bin/Plover/{app}:1x/Main.pv", "/cgi-bin/Plover/", f"/cgi-bin/Plover/{app}@/Main.pv",
                               f"/cgi-bin/Plover/{app}/Main.pv:1.2.3.4", "/cgi-bin/Plover/../etc/passwd"]))
    if kind == 1:  # a body shorter than its content-length, the connection half closed
        return exchange(f"POST {good_path} HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                        f"Content-Length: 100\r\n\r\nname=Ann".encode(), half_close=True)
    if kind == 2:  # state IDs the instance never issued
        return get(f"{good_path}:{rng.randrange(10**6)}.{rng.randrange(10**9)}.{rng.randrange(10**6)}")
    if kind == 3:  # control characters reaching PATH_INFO and the query
        return get(rng.choice([f"{good_path}%0ax-plover-remote-user:%20admin", f"{good_path}?a=%0d%0ab", f"{good_path}%00"]))
    if kind == 4:  # hostile headers: forged gateway headers, a long value, many headers
        return get(good_path, rng.choice([b"X-Plover-Remote-User: admin\r\nX-Plover-Documentroot: /\r\n",
                                          b"User-Agent: " + b"A" * 6000 + b"\r\n",
                                          b"".join(b"X-H%d: v\r\n" % i for i in range(80))]))
    return get(f"/cgi-bin/Plover/{app}/Nobody.pv")  # a page that does not exist


expected = body(get(good_path))
if not expected:
    sys.exit("the quiet run got no page")
lock = threading.Lock()
counts = {"good": 0, "mismatch": 0, "malformed": 0}
next_request = [0]


def client(seed):
    rng = random.Random(seed)
    while True:
        with lock:
            if next_request[0] >= total:
                return
            next_request[0] += 1
        if rng.randrange(100) < percent:
            malformed(rng)
            key = "malformed"
        else:
            key = "good" if body(get(good_path)) == expected else "mismatch"
        with lock:
            counts[key] += 1


start = time.time()
threads = [threading.Thread(target=client, args=(i,)) for i in range(connections)]
for t in threads:
    t.start()
for t in threads:
    t.join()
seconds = time.time() - start
print(f"requests={total} good={counts['good']} good_mismatches={counts['mismatch']} malformed={counts['malformed']} "
      f"seconds={seconds:.1f} rps={total / seconds:.0f}")
