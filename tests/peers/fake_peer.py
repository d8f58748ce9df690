#!/usr/bin/python3
"""A scripted fake Modbus peer for fault injection: it answers each request with the next action of a
list (the last action repeats), over TCP on 127.0.0.1 or on a serial device (a socat pty end).

  fake_peer.py [--port N] --tcp ACTION...   prints "READY <port>" (a free port unless N is given)
  fake_peer.py --rtu DEVICE ACTION...   prints "READY"

A request is 12 bytes over TCP and 8 bytes over a serial line. Actions:
  raw:HEX          send HEX as it is; over TCP "TT" stands for the request's transaction byte
  rtu:HEX          (serial) send HEX followed by its Modbus CRC
  delay:MS:ACTION  wait MS milliseconds, then do ACTION
  echo             send the request back unchanged
  silent           send nothing
  close            (TCP) close the connection without a reply
  reset            (TCP) reset the connection (RST) without a reply
  A+B              do A, then B, for the same request (a reply in pieces, a reply and then a close)
With --log FILE each request received is appended to FILE as one line of upper-case hexadecimal.
Exits when its standard input closes.
"""
import os
import select
import socket
import struct
import sys
import threading
import time


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return bytes([crc & 0xFF, crc >> 8])


def watch_stdin():
    try:
        while sys.stdin.buffer.read(1):
            pass
    finally:
        os._exit(0)


class Reset(Exception):
    pass


def answer(action, request, send, tcp):
    """Returns False when the connection is to be closed."""
    if "+" in action:
        for part in action.split("+"):
            if not answer(part, request, send, tcp):
                return False
        return True
    if action.startswith("delay:"):
        _, ms, rest = action.split(":", 2)
        time.sleep(int(ms) / 1000.0)
        return answer(rest, request, send, tcp)
    if action == "silent":
        return True
    if action == "echo":
        send(request)
        return True
    if action == "close":
        return False
    if action == "reset":
        raise Reset()
    kind, hexpart = action.split(":", 1)
    if tcp:
        hexpart = hexpart.replace("TT", "%02X" % request[1])
    data = bytes.fromhex(hexpart)
    if kind == "rtu":
        data += crc16(data)
    send(data)
    return True


def main():
    args = sys.argv[1:]
    log = None
    if "--log" in args:
        i = args.index("--log")
        log = args[i + 1]
        del args[i:i + 2]
    port = 0
    if "--port" in args:
        i = args.index("--port")
        port = int(args[i + 1])
        del args[i:i + 2]
    threading.Thread(target=watch_stdin, daemon=True).start()
    count = 0

    def next_action(actions):
        nonlocal count
        a = actions[min(count, len(actions) - 1)]
        count += 1
        return a

    def record(req):
        if log:
            with open(log, "a") as f:
                f.write(req.hex().upper() + "\n")

    if args[0] == "--tcp":
        actions = args[1:]
        srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        srv.bind(("127.0.0.1", port))
        srv.listen(50)
        print("READY %d" % srv.getsockname()[1], flush=True)
        while True:
            conn, _ = srv.accept()
            conn.settimeout(5)
            try:
                buf = b""
                while True:
                    chunk = conn.recv(256)
                    if not chunk:
                        break
                    buf += chunk
                    while len(buf) >= 12:
                        req, buf = buf[:12], buf[12:]
                        record(req)
                        if not answer(next_action(actions), req, conn.sendall, True):
                            raise ConnectionAbortedError
            except Reset:
                # A zero linger time makes the close send RST instead of FIN.
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            except (OSError, ConnectionAbortedError):
                pass
            conn.close()
    elif args[0] == "--rtu":
        device, actions = args[1], args[2:]
        fd = os.open(device, os.O_RDWR | os.O_NOCTTY)
        print("READY", flush=True)
        buf = b""
        while True:
            select.select([fd], [], [], 1.0)
            try:
                chunk = os.read(fd, 256)
            except BlockingIOError:
                continue
            except OSError:
                time.sleep(0.05)
                continue
            buf += chunk
            while len(buf) >= 8:
                req, buf = buf[:8], buf[8:]
                record(req)
                answer(next_action(actions), req, lambda d: os.write(fd, d), False)


main()
