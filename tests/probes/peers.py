#!/usr/bin/env python3
"""Small network peers for the live probe tests.

  peers.py tcp ADDR PORT:MODE[:HEX] ...
      One listener per PORT on ADDR. MODE greet: send the bytes HEX after accepting and keep
      the connection open; greetclose: send them and close; silent: accept and never send.
  peers.py nbns ADDR PORT HEX|-
      A UDP responder: prints "query <n>" for every datagram and, unless HEX is "-", answers
      with the bytes HEX, its first two bytes replaced by the query's transaction ID.

Prints "ready" once every socket is bound; runs until terminated.
"""
import socket
import sys
import threading
import time


def serve_tcp(sock, mode, data):
    held = []
    while True:
        conn, _ = sock.accept()
        if mode in ("greet", "greetclose") and data:
            conn.sendall(data)
        if mode == "greetclose":
            conn.close()
        else:
            held.append(conn)


def main():
    kind, addr = sys.argv[1], sys.argv[2]
    if kind == "tcp":
        for listener in sys.argv[3:]:
            parts = listener.split(":")
            port, mode = int(parts[0]), parts[1]
            data = bytes.fromhex(parts[2]) if len(parts) > 2 else b""
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind((addr, port))
            s.listen(16)
            threading.Thread(target=serve_tcp, args=(s, mode, data), daemon=True).start()
        print("ready", flush=True)
        while True:
            time.sleep(3600)
    elif kind == "nbns":
        port, answer = int(sys.argv[3]), sys.argv[4]
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((addr, port))
        print("ready", flush=True)
        while True:
            data, peer = s.recvfrom(2048)
            print("query %d" % len(data), flush=True)
            if answer != "-" and len(data) >= 2:
                s.sendto(data[:2] + bytes.fromhex(answer)[2:], peer)


if __name__ == "__main__":
    main()
