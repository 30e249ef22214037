#!/usr/bin/env python3
"""A small name server for the web tests: answers A and AAAA queries over UDP from fixed lists.

    dnspeer.py --bind IP --port N --names FILE --log FILE

The names file (JSON) maps a name to a list of addresses, IPv4 and IPv6: each A query for the
name is answered with the next IPv4 address of its list, each AAAA query with the next IPv6
address (the last one of each family repeats), time to live 0, so that a name can change its
address between two lookups. A query for a listed name without an address of that family, or
of any other type, gets an empty answer; names not listed get "no such name". "READY" is
written to the log once the socket is bound, then one "Q name type" line per query.
"""
import argparse
import json
import socket
import struct


def question(msg):
    """The name, type and end offset of the first question of a query."""
    labels, at = [], 12
    while True:
        n = msg[at]
        at += 1
        if n == 0:
            break
        labels.append(msg[at:at + n].decode("ascii", "replace"))
        at += n
    qtype, _ = struct.unpack("!HH", msg[at:at + 4])
    return ".".join(labels).lower().rstrip("."), qtype, at + 4


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--port", type=int, default=53)
    p.add_argument("--names", required=True)
    p.add_argument("--log", required=True)
    args = p.parse_args()
    with open(args.names) as f:
        listed = json.load(f)
    # Per name and query type (1: A, 28: AAAA) the addresses still to give, as packed bytes.
    names = {}
    for name, addrs in listed.items():
        names[name.lower()] = {
            1: [socket.inet_pton(socket.AF_INET, a) for a in addrs if ":" not in a],
            28: [socket.inet_pton(socket.AF_INET6, a) for a in addrs if ":" in a],
        }
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((args.bind, args.port))
    log = open(args.log, "a", buffering=1)
    log.write("READY\n")
    while True:
        msg, peer = s.recvfrom(4096)
        try:
            name, qtype, end = question(msg)
        except (IndexError, struct.error):
            continue
        log.write("Q %s %d\n" % (name, qtype))
        answers = b""
        rcode = 0
        if name not in names:
            rcode = 3
        elif names[name].get(qtype):
            addrs = names[name][qtype]
            addr = addrs.pop(0) if len(addrs) > 1 else addrs[0]
            answers = struct.pack("!HHHIH", 0xC00C, qtype, 1, 0, len(addr)) + addr
        flags = 0x8180 | rcode  # a response, recursion desired and available
        header = msg[:2] + struct.pack("!HHHHH", flags, 1, 1 if answers else 0, 0, 0)
        s.sendto(header + msg[12:end] + answers, peer)


if __name__ == "__main__":
    main()
