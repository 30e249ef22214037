#!/usr/bin/env python3
"""A small loopback web peer for the web tests.

    webpeer.py --bind IP --port N [--device DEV] [--cert C --key K] [--routes FILE] [--mode MODE]
               [--log FILE]

Modes: "http" answers from the routes file (JSON: "host/path", path or "*" -> answer), "silent" accepts
connections and never sends a byte, "reset" accepts and resets each connection at once.
An answer is {"status": 200, "headers": [[name, value], ...], "body": text, "size": n
(filler bytes appended), "gzip": bool, "drip": seconds between 1 KiB chunks, "latin1": bool
(body sent in ISO-8859-1 instead of UTF-8), "run": a command line (list) run to its end before
the answer is sent}. An IP containing ":" binds IPv6 (and IPv4 too, unless the system forbids it).
--device binds the listening socket to that network device (SO_BINDTODEVICE).
Every request line with its headers is appended to the log file, and "CONN ADDRESS PORT" per
connection with the client's end of it, in the order the connections were accepted; in "http"
mode also the first byte each connection brought, before any TLS handshake: "FIRST 16" (in hex)
or "FIRST none" when it closed, or stayed silent for 10 s, without one.
"""
import argparse
import gzip
import http.server
import json
import socket
import socketserver
import ssl
import struct
import subprocess
import threading
import time

args = None
routes = {}
log_lock = threading.Lock()


def log(text):
    if not args.log:
        return
    with log_lock, open(args.log, "a") as f:
        f.write(text + "\n")


def log_conn(client_address):
    log("CONN %s %d" % (client_address[0], client_address[1]))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # A connection silent for 10 s ends. One whose client went away unseen (its reset lost to a
    # route that changed meanwhile) would otherwise hold its thread as long as the peer runs.
    timeout = 10

    def log_message(self, *a):
        pass

    def do_GET(self):
        log("REQ " + self.requestline + "\n" + "".join(
            "H %s: %s\n" % (k, v) for k, v in self.headers.items()))
        host = (self.headers.get("Host") or "").rsplit(":", 1)[0]
        r = (routes.get(host + self.path) or routes.get(self.path) or routes.get("*")
             or {"status": 404, "body": "not found"})
        if r.get("run"):
            subprocess.run(r["run"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=False)
        body = r.get("body", "").encode("latin-1" if r.get("latin1") else "utf-8")
        body += b"x" * r.get("size", 0)
        headers = list(r.get("headers", []))
        if r.get("gzip"):
            body = gzip.compress(body)
            headers.append(["Content-Encoding", "gzip"])
        self.send_response_only(r.get("status", 200))
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        drip = r.get("drip", 0)
        try:
            if drip:
                for i in range(0, len(body), 1024):
                    self.wfile.write(body[i:i + 1024])
                    self.wfile.flush()
                    time.sleep(drip)
            else:
                self.wfile.write(body)
        except OSError:
            pass
        self.close_connection = True


def bind_device(sock):
    if args.device:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, args.device.encode())


def log_first_byte(conn):
    """Logs the first byte the connection brought without taking it from the stream."""
    conn.settimeout(10)
    try:
        first = conn.recv(1, socket.MSG_PEEK)
    except OSError:
        first = b""
    conn.settimeout(None)
    log("FIRST %02x" % first[0] if first else "FIRST none")
    return bool(first)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    tls = None  # the TLS context of each connection, when the peer speaks TLS

    def server_bind(self):
        bind_device(self.socket)
        super().server_bind()

    def process_request(self, request, client_address):
        # Still in the accepting thread, before the connection's own thread starts.
        log_conn(client_address)
        super().process_request(request, client_address)

    def finish_request(self, request, client_address):
        if not log_first_byte(request):
            return
        if self.tls is None:
            super().finish_request(request, client_address)
            return
        try:
            conn = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            super().finish_request(conn, client_address)
        finally:
            conn.close()


def quiet_server(reset):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    bind_device(s)
    s.bind((args.bind, args.port))
    s.listen(16)
    held = []
    while True:
        c, client_address = s.accept()
        log_conn(client_address)
        if reset:
            c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            c.close()
        else:
            held.append(c)


def main():
    global args, routes
    p = argparse.ArgumentParser()
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--device")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--routes")
    p.add_argument("--mode", default="http")
    p.add_argument("--log")
    args = p.parse_args()
    if args.mode in ("silent", "reset"):
        quiet_server(args.mode == "reset")
        return
    if args.routes:
        with open(args.routes) as f:
            routes = json.load(f)
    if ":" in args.bind:
        Server.address_family = socket.AF_INET6
    srv = Server((args.bind, args.port), Handler)
    if args.cert:
        srv.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        srv.tls.load_cert_chain(args.cert, args.key)
    srv.serve_forever()


if __name__ == "__main__":
    main()
