#!/usr/bin/env python3
"""A stand-in SMS gateway for the tests: an HTTP server on 127.0.0.1 and a free port.

Usage: sms_gateway.py RECORD_FILE MODE_FILE

Every request is appended to RECORD_FILE as one JSON object per line (method, path, query, headers,
the raw body and its decoded form fields) before it is answered. The answer follows the first word of
MODE_FILE, read at each request (missing file: "ok"):

  ok        200, "0|IN_PROGRESS|12345"
  refuse    200, "23|invalid credentials|"
  http500   500, "0|IN_PROGRESS|12345"
  nobar     200, "all fine"
  redirect  302 to /elsewhere, body "0|IN_PROGRESS|1"
  hang      no answer until the client gives up
  close     the connection is closed without an answer

Prints "READY <port>" once serving; ends when its standard input closes.
"""
import json
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

RECORD, MODE = sys.argv[1], sys.argv[2]
lock = threading.Lock()


def mode():
    try:
        with open(MODE) as f:
            return (f.read().split() or ["ok"])[0]
    except OSError:
        return "ok"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, extra=()):
        data = body.encode()
        self.send_response(status)
        for k, v in extra:
            self.send_header(k, v)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        url = urllib.parse.urlsplit(self.path)
        record = {
            "method": self.command,
            "path": url.path,
            "query": url.query,
            "rawpath": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": raw.decode("latin-1"),
            "fields": dict(urllib.parse.parse_qsl(raw.decode("ascii", "replace"), keep_blank_values=True,
                                                  encoding="utf-8", errors="strict")),
        }
        with lock:
            with open(RECORD, "a", encoding="utf-8") as f:
                f.write(json.dumps(record, ensure_ascii=False) + "\n")
                f.flush()
        m = mode()
        if m == "hang":
            time.sleep(3600)
        elif m == "close":
            self.close_connection = True
            self.connection.shutdown(2)
        elif m == "refuse":
            self.answer(200, "23|invalid credentials|")
        elif m == "http500":
            self.answer(500, "0|IN_PROGRESS|12345")
        elif m == "nobar":
            self.answer(200, "all fine")
        elif m == "redirect":
            self.answer(302, "0|IN_PROGRESS|1", [("Location", "/elsewhere")])
        else:
            self.answer(200, "0|IN_PROGRESS|12345")

    do_GET = handle_any
    do_POST = handle_any


class Server(ThreadingHTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
print("READY %d" % server.server_address[1], flush=True)
sys.stdin.read()  # the test closes our input (or dies): then we end
os._exit(0)
