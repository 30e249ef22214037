#!/usr/bin/env python3
"""Device peers of the network lab: small servers that answer like real devices.

    peer.py services --ready FILE --cert CERT --key KEY --netbios NAME
        SSH greeting on 22, Telnet negotiation and a login prompt on 23, an RFB greeting
        on 5900, HTTP on 80, HTTPS on 443 and a NetBIOS node-status responder on UDP 137.
    peer.py netbios --ready FILE --netbios NAME
        only the NetBIOS responder.

Every server listens on all addresses of the network namespace it runs in. Once every
socket is bound, the ready file is written. The process runs until it is terminated.
"""
import argparse
import socket
import socketserver
import ssl
import struct
import threading
import time

SSH_GREETING = b"SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n"
# IAC DO TERMINAL-TYPE, IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD, then the prompt.
TELNET_GREETING = b"\xff\xfd\x18\xff\xfb\x01\xff\xfb\x03\r\nLab-Kamera\r\nlogin: "
RFB_GREETING = b"RFB 003.008\n"
HTTP_BODY = (b"<!DOCTYPE html><html><head><title>Lab IP Camera</title></head>"
             b"<body><h1>Network Camera</h1></body></html>")
HOLD_SECONDS = 5  # banner connections stay open this long unless the client leaves


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    allow_reuse_address = True
    daemon_threads = True


def banner_handler(greeting):
    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            try:
                self.request.sendall(greeting)
                self.request.settimeout(HOLD_SECONDS)
                self.request.recv(64)
            except OSError:
                pass
    return Handler


class HttpHandler(socketserver.StreamRequestHandler):
    timeout = 5

    def handle(self):
        try:
            line = self.rfile.readline(4096)
            if not line:
                return
            while True:
                h = self.rfile.readline(4096)
                if not h or h in (b"\r\n", b"\n"):
                    break
            head = (b"HTTP/1.1 200 OK\r\nServer: lab-httpd/1.0\r\n"
                    b"Content-Type: text/html; charset=utf-8\r\n"
                    b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(HTTP_BODY))
            self.wfile.write(head + (b"" if line.startswith(b"HEAD") else HTTP_BODY))
        except OSError:
            pass


def tls_server(cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)

    class TlsServer(Server):
        def get_request(self):
            conn, addr = self.socket.accept()
            return conn, addr

        def finish_request(self, request, client_address):
            try:
                request.settimeout(5)
                wrapped = ctx.wrap_socket(request, server_side=True)
            except (OSError, ssl.SSLError):
                return
            self.RequestHandlerClass(wrapped, client_address, self)

    return TlsServer(("0.0.0.0", 443), HttpHandler)


def netbios_name(name, suffix, flags):
    return name.upper()[:15].ljust(15).encode("ascii") + bytes([suffix]) + struct.pack(">H", flags)


def netbios_loop(sock, name, mac):
    names = [netbios_name(name, 0x00, 0x0400), netbios_name(name, 0x20, 0x0400),
             netbios_name("WORKGROUP", 0x00, 0x8400)]
    while True:
        try:
            data, addr = sock.recvfrom(576)
        except OSError:
            return
        # Node-status question: id, flags, 1 question, name (34 bytes), type 0x21, class 1.
        if len(data) < 50 or data[12] != 0x20 or data[46:50] != b"\x00\x21\x00\x01":
            continue
        rdata = bytes([len(names)]) + b"".join(names) + mac + bytes(40)
        reply = (data[0:2] + b"\x84\x00" + b"\x00\x00\x00\x01\x00\x00\x00\x00" + data[12:46] +
                 b"\x00\x21\x00\x01" + b"\x00\x00\x00\x00" + struct.pack(">H", len(rdata)) + rdata)
        try:
            sock.sendto(reply, addr)
        except OSError:
            pass


def start(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("role", choices=["services", "netbios"])
    ap.add_argument("--ready", required=True)
    ap.add_argument("--netbios", required=True)
    ap.add_argument("--mac", default="00:00:00:00:00:00")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    a = ap.parse_args()

    nb = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    nb.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    nb.bind(("0.0.0.0", 137))
    mac = bytes(int(x, 16) for x in a.mac.split(":"))
    threading.Thread(target=netbios_loop, args=(nb, a.netbios, mac), daemon=True).start()

    if a.role == "services":
        start(Server(("0.0.0.0", 22), banner_handler(SSH_GREETING)))
        start(Server(("0.0.0.0", 23), banner_handler(TELNET_GREETING)))
        start(Server(("0.0.0.0", 5900), banner_handler(RFB_GREETING)))
        start(Server(("0.0.0.0", 80), HttpHandler))
        start(tls_server(a.cert, a.key))

    with open(a.ready, "w") as f:
        f.write("ready\n")
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
