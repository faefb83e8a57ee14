"""A TCP proxy for the tests that stands between a client and a database server and fails at a chosen moment.

    silent_proxy.py RULES_FILE TARGET_HOST TARGET_PORT

Prints the port it listens on (loopback) and forwards every connection to the target. The rules file (JSON) is read
again for each piece of data a client sends, so a test can change it between statements:
    {"silent": REGEX}  once the client's data matches, nothing more is forwarded either way, and the connection is
                       held open (a server or network that has gone silent; the kernel still acknowledges the data)
    {"close": REGEX}   once the client's data matches, both connections are closed (a server that went away)
    {"refuse_new": true}  new connections are accepted and then held silent from the start
The regular expressions are matched against the client's bytes (latin-1 decoded), across piece boundaries. A missing
or unreadable rules file forwards everything. The proxy runs until it is killed; it sends to the target only."""
import json
import re
import select
import socket
import sys
import threading

TAIL = 4096


def load_rules(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def hold_silent(client, server):
    """Reads and drops whatever the client still sends until it closes; answers nothing."""
    if server is not None:
        try:
            server.close()
        except OSError:
            pass
    try:
        while client.recv(65536):
            pass
    except OSError:
        pass
    finally:
        client.close()


def serve(client, rules_path, target):
    rules = load_rules(rules_path)
    if rules.get("refuse_new"):
        hold_silent(client, None)
        return
    try:
        server = socket.create_connection(target, timeout=10)
        server.settimeout(None)
    except OSError:
        client.close()
        return
    seen = b""
    try:
        while True:
            readable, _, _ = select.select([client, server], [], [])
            if server in readable:
                data = server.recv(65536)
                if not data:
                    break
                client.sendall(data)
            if client in readable:
                data = client.recv(65536)
                if not data:
                    break
                seen = (seen + data)[-TAIL:]
                text = seen.decode("latin-1")
                rules = load_rules(rules_path)
                if rules.get("silent") and re.search(rules["silent"], text):
                    hold_silent(client, server)
                    return
                if rules.get("close") and re.search(rules["close"], text):
                    break
                server.sendall(data)
    except OSError:
        pass
    for s in (client, server):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        s.close()


def main():
    rules_path, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, rules_path, (host, port)), daemon=True).start()


if __name__ == "__main__":
    main()
