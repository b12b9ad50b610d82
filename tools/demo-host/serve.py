#!/usr/bin/python3
# The demo host's Telnet server: accepts connections on 127.0.0.1 and hands
# each to inetutils telnetd running the demo application, the way inetd
# would. Usage: serve.py [--port N] [--ready FILE]
import argparse
import os
import signal
import socket
import subprocess
import sys

TELNETD = "/usr/sbin/telnetd"
HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=2323)
    parser.add_argument("--ready", help="file written once the port listens")
    parser.add_argument("--program", default=os.path.join(HERE, "loja.py"))
    args = parser.parse_args()
    if not os.access(TELNETD, os.X_OK):
        sys.exit("demo-host: %s is missing (install inetutils-telnetd)" % TELNETD)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        listener.bind(("127.0.0.1", args.port))
    except OSError as error:
        sys.exit("demo-host: port %d: %s" % (args.port, error.strerror))
    listener.listen(4)
    if args.ready:
        with open(args.ready, "w") as ready:
            ready.write("%d\n" % args.port)

    children = []
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        while True:
            connection, _ = listener.accept()
            with connection:
                children.append(subprocess.Popen(
                    [TELNETD, "-E", args.program], stdin=connection, stdout=connection,
                    stderr=subprocess.DEVNULL, close_fds=True))
            children = [c for c in children if c.poll() is None]
    finally:
        for child in children:
            if child.poll() is None:
                child.terminate()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
