#!/usr/bin/python3
"""Captures the bytes that mbpoll, an independent Modbus master, puts on the wire, and writes them to
tests/fixtures/frames_mbpoll.txt. Run once by hand; the fixture is kept in the repository.

Serial requests go over a socat pty pair (mbpoll on one end, this script reading the other); TCP
requests go to a listening socket on 127.0.0.1. Each fixture line:

  rtu <slave> <function> <register> <count-or-value> <request bytes in hex>
  tcp <transaction> <slave> <function> <register> <count-or-value> <request bytes in hex>
"""
import os
import select
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "fixtures", "frames_mbpoll.txt")

# (slave, function, register, count) for reads; function 6 entries carry the value to write.
RTU_CASES = [
    (1, 3, 0, 1), (1, 4, 0, 1), (1, 4, 1, 2), (17, 3, 20, 1), (17, 4, 5, 1), (33, 4, 4, 2),
    (100, 3, 124, 1), (200, 4, 300, 2), (246, 3, 1000, 1), (247, 3, 126, 1), (5, 4, 65535 - 1, 2),
    (1, 6, 126, 17), (247, 6, 126, 246), (12, 6, 124, 2), (9, 6, 300, 0),
]
TCP_CASES = [(1, 4, 0, 1), (17, 4, 1, 2), (246, 3, 20, 1), (5, 6, 126, 33)]


def mbpoll_args(slave, fn, reg, n):
    table = {3: "4", 4: "3", 6: "4"}[fn]
    args = ["-a", str(slave), "-r", str(reg), "-0", "-1", "-o", "0.2"]
    if fn == 6:
        return args + ["-t", table], [str(n)]
    return args + ["-t", table, "-c", str(n)], []


def read_for(fd, seconds):
    data = b""
    end = time.time() + seconds
    while time.time() < end:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            data += os.read(fd, 256)
    return data


def capture_rtu(lines):
    tmp = tempfile.mkdtemp()
    a, b = os.path.join(tmp, "mbA"), os.path.join(tmp, "mbB")
    socat = subprocess.Popen(["socat", f"pty,raw,echo=0,link={a}", f"pty,raw,echo=0,link={b}"])
    try:
        for _ in range(100):
            if os.path.exists(a) and os.path.exists(b):
                break
            time.sleep(0.05)
        fd = os.open(b, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        for slave, fn, reg, n in RTU_CASES:
            args, values = mbpoll_args(slave, fn, reg, n)
            cmd = ["mbpoll", "-m", "rtu", "-b", "9600", "-P", "none", "-s", "2"] + args + [a] + values
            proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            data = read_for(fd, 0.6)
            proc.wait(timeout=5)
            req = data[:8]
            if len(req) != 8:
                sys.exit(f"no request captured for {cmd}")
            lines.append(f"rtu {slave} {fn} {reg} {n} {req.hex().upper()}")
        os.close(fd)
    finally:
        socat.kill()
        socat.wait()


def capture_tcp(lines):
    for slave, fn, reg, n in TCP_CASES:
        srv = socket.socket()
        srv.bind(("127.0.0.1", 0))
        srv.listen(1)
        port = srv.getsockname()[1]
        args, values = mbpoll_args(slave, fn, reg, n)
        cmd = ["mbpoll", "-m", "tcp", "-p", str(port)] + args + ["127.0.0.1"] + values
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        srv.settimeout(5)
        conn, _ = srv.accept()
        conn.settimeout(2)
        req = b""
        while len(req) < 12:
            chunk = conn.recv(64)
            if not chunk:
                break
            req += chunk
        conn.close()
        srv.close()
        proc.wait(timeout=5)
        if len(req) < 12:
            sys.exit(f"no request captured for {cmd}")
        lines.append(f"tcp {req[1]} {slave} {fn} {reg} {n} {req[:12].hex().upper()}")


def main():
    version = subprocess.run(["mbpoll", "-V"], capture_output=True, text=True).stdout.strip()
    lines = [f"# Requests put on the wire by mbpoll {version}, captured by tests/peers/capture_mbpoll.py."]
    capture_rtu(lines)
    capture_tcp(lines)
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


main()
