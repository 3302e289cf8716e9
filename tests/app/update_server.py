#!/usr/bin/python3
"""A stand-in for the maker's update server, on 127.0.0.1 only.

update_server.py PORTFILE LOGFILE MODE [BODYFILE [STATUS]]
MODE: "reply" answers every request with BODYFILE's bytes and STATUS (default 200);
"redirect" answers 302 to another address; "silent" accepts and never answers.
Each request is logged as one line: METHOD PATH, then the header lines, then the body length.
The port is written to PORTFILE once the server listens.
"""
import http.server
import socket
import sys
import time

portfile, logfile, mode = sys.argv[1], sys.argv[2], sys.argv[3]
body = open(sys.argv[4], "rb").read() if len(sys.argv) > 4 else b""
status = int(sys.argv[5]) if len(sys.argv) > 5 else 200


def log(lines):
    with open(logfile, "a") as f:
        f.write("\n".join(lines) + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def do_any(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        data = self.rfile.read(length) if length > 0 else b""
        log([self.command + " " + self.path] + [k + ": " + v for k, v in self.headers.items()]
            + ["body " + str(len(data))])
        if mode == "redirect":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:1/elsewhere")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = do_POST = do_HEAD = do_any

    def log_message(self, *args):
        pass


if mode == "silent":
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    open(portfile, "w").write(str(listener.getsockname()[1]))
    held = []
    deadline = time.time() + 120
    listener.settimeout(1)
    while time.time() < deadline:
        try:
            held.append(listener.accept()[0])
        except socket.timeout:
            pass
else:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    open(portfile, "w").write(str(server.server_address[1]))
    server.timeout = 120
    end = time.time() + 120
    while time.time() < end:
        server.handle_request()
