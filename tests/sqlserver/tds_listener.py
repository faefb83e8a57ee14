#!/usr/bin/env python3
"""A small TDS 7.4 listener on the loopback for testing the client side of the SQL Server protocol.

It answers PRELOGIN and LOGIN7 without encryption, decodes every SQL batch, RPC call, transaction request and
attention that a client sends, writes each as one JSON line to the log file (before answering), and answers from
the rules file: the first rule whose "match" (a regular expression) is found in the statement text decides.

The rules file is read again for every message. A rule may give "columns" ([name, type] with type "int", "nvarchar"
or "datetime") and "rows", or "count" (a statement that changed rows), "error" (a server error message), or "silent"
(never answer, not even the cancel); "delay" holds any answer back for that many seconds. Top-level keys of the
file: "rules", "login_delay" (seconds before the login is answered) and "silent_transactions" (the transaction
requests, of "begin", "commit" and "rollback", never answered). A rule's "close_after_rows" sends that many of its
rows and then closes the connection in the middle of the result. Statements no rule matches get an empty
answer.

It stands in for no server: it checks what a client sends, not what SQL Server would do with it.

Usage: tds_listener.py RULES_JSON LOG_FILE [HOST]. Prints the port it listens on, then serves until killed.
"""
import json
import re
import socket
import socketserver
import struct
import sys
import threading
import time
from datetime import datetime

COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])  # SQL_Latin1_General_CP1_CI_AS
PROCS = {1: "sp_cursor", 2: "sp_cursoropen", 3: "sp_cursorprepare", 4: "sp_cursorexecute", 5: "sp_cursorprepexec",
         6: "sp_cursorunprepare", 7: "sp_cursorfetch", 8: "sp_cursoroption", 9: "sp_cursorclose",
         10: "sp_executesql", 11: "sp_prepare", 12: "sp_execute", 13: "sp_prepexec", 14: "sp_prepexecrpc",
         15: "sp_unprepare"}
TYPE_NAMES = {0x26: "INTN", 0x38: "INT4", 0x7F: "INT8", 0x30: "INT1", 0x34: "INT2", 0x32: "BIT", 0x68: "BITN",
              0x6D: "FLTN", 0x3E: "FLT8", 0x6F: "DATETIMN", 0x3D: "DATETIME", 0x28: "DATEN", 0x29: "TIMEN",
              0x2A: "DATETIME2N", 0x2B: "DATETIMEOFFSETN", 0xE7: "NVARCHAR", 0xEF: "NCHAR", 0xA7: "BIGVARCHR",
              0xAF: "BIGCHAR", 0xA5: "BIGVARBIN", 0xAD: "BIGBINARY", 0x63: "NTEXT", 0x23: "TEXT", 0x22: "IMAGE",
              0x6A: "DECIMALN", 0x6C: "NUMERICN", 0x24: "GUID", 0x1F: "NULL"}
lock = threading.Lock()


def log(path, event):
    with lock, open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(event, ensure_ascii=False) + "\n")


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        chunk = self.data[self.pos:self.pos + n]
        if len(chunk) < n:
            raise ValueError("message ends early")
        self.pos += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def bvarchar(self):
        return self.take(self.u8() * 2).decode("utf-16-le")


def skip_all_headers(r):
    total = struct.unpack("<I", r.data[r.pos:r.pos + 4])[0]
    r.pos += total


def datetime_value(raw):
    days, ticks = struct.unpack("<iI", raw)
    base = datetime(1900, 1, 1).toordinal() + days
    seconds = ticks * 10 // 3 / 1000.0
    d = datetime.fromordinal(base)
    return "%s %02d:%02d:%06.3f" % (d.date().isoformat(), seconds // 3600, seconds % 3600 // 60, seconds % 60)


def read_param(r):
    """One RPC parameter: name, status, TYPE_INFO and value, decoded to JSON-friendly values."""
    name = r.bvarchar()
    status = r.u8()
    tid = r.u8()
    p = {"name": name, "output": bool(status & 1), "type": TYPE_NAMES.get(tid, "0x%02X" % tid)}
    if tid in (0x30, 0x32, 0x34, 0x38, 0x7F, 0x3E, 0x3D):  # fixed length
        size = {0x30: 1, 0x32: 1, 0x34: 2, 0x38: 4, 0x7F: 8, 0x3E: 8, 0x3D: 8}[tid]
        raw = r.take(size)
        p["value"] = datetime_value(raw) if tid == 0x3D else int.from_bytes(raw, "little", signed=True)
    elif tid in (0x26, 0x68, 0x6D, 0x6F, 0x24):  # byte length
        p["size"] = r.u8()
        n = r.u8()
        raw = r.take(n)
        if n == 0:
            p["value"] = None
        elif tid == 0x6F and n == 8:
            p["value"] = datetime_value(raw)
        elif tid == 0x6D:
            p["value"] = struct.unpack("<d" if n == 8 else "<f", raw)[0]
        elif tid == 0x24:
            p["value"] = raw.hex()
        else:
            p["value"] = int.from_bytes(raw, "little", signed=True)
    elif tid in (0x6A, 0x6C):
        p["size"], p["precision"], p["scale"] = r.u8(), r.u8(), r.u8()
        n = r.u8()
        raw = r.take(n)
        p["value"] = None if n == 0 else (1 if raw[0] else -1) * int.from_bytes(raw[1:], "little") / 10 ** p["scale"]
    elif tid in (0x28, 0x29, 0x2A, 0x2B):
        if tid != 0x28:
            p["scale"] = r.u8()
        n = r.u8()
        raw = r.take(n)
        p["value"] = None if n == 0 else raw.hex()
        if tid == 0x2A and n:  # time in units of 10^-scale seconds, then days since 0001-01-01
            units = int.from_bytes(raw[:n - 3], "little")
            day = datetime.fromordinal(1 + int.from_bytes(raw[n - 3:], "little"))
            seconds = units / 10 ** p["scale"]
            p["value"] = "%s %02d:%02d:%09.6f" % (day.date().isoformat(), seconds // 3600, seconds % 3600 // 60,
                                                   seconds % 60)
    elif tid in (0xE7, 0xEF, 0xA7, 0xAF, 0xA5, 0xAD):
        p["size"] = r.u16()
        text = tid in (0xE7, 0xEF, 0xA7, 0xAF)
        if text:
            p["collation"] = r.take(5).hex()
        if p["size"] == 0xFFFF:  # MAX type: partly length-prefixed chunks
            p["size"] = "max"
            total = r.u64()
            if total == 0xFFFFFFFFFFFFFFFF:
                raw = None
            else:
                raw = b""
                while True:
                    chunk = r.u32()
                    if chunk == 0:
                        break
                    raw += r.take(chunk)
        else:
            n = r.u16()
            raw = None if n == 0xFFFF else r.take(n)
        p["value"] = raw if raw is None else (
            raw.decode("utf-16-le") if tid in (0xE7, 0xEF) else raw.hex() if not text else raw.decode("latin-1"))
        if text and tid in (0xA7, 0xAF) and raw is not None:
            p["bytes"] = raw.hex()
    elif tid in (0x63, 0x23, 0x22):
        p["size"] = r.u32()
        if tid != 0x22:
            p["collation"] = r.take(5).hex()
        n = r.u32()
        raw = None if n == 0xFFFFFFFF else r.take(n)
        p["value"] = raw if raw is None else (raw.decode("utf-16-le") if tid == 0x63 else raw.hex())
    else:
        raise ValueError("parameter type 0x%02X is not decoded here" % tid)
    return p


# --- answers ----------------------------------------------------------------------------------------------------

def us_varchar(text):
    raw = text.encode("utf-16-le")
    return struct.pack("<H", len(raw) // 2) + raw


def b_varchar(text):
    raw = text.encode("utf-16-le")
    return struct.pack("<B", len(raw) // 2) + raw


def envchange(kind, new, old):
    body = bytes([kind]) + new + old
    return b"\xE3" + struct.pack("<H", len(body)) + body


def done(token=0xFD, status=0, count=None, curcmd=0xC1):
    if count is not None:
        status |= 0x10
    return bytes([token]) + struct.pack("<HHQ", status, curcmd, count or 0)


def error_token(number, text, severity=16):
    body = struct.pack("<iBB", number, 1, severity) + us_varchar(text) + b_varchar("tds_listener") + b_varchar("") \
        + struct.pack("<i", 1)
    return b"\xAA" + struct.pack("<H", len(body)) + body


def column_meta(columns):
    out = b"\x81" + struct.pack("<H", len(columns))
    for name, kind in columns:
        out += struct.pack("<IH", 0, 0x0009)  # user type, flags: nullable, updateable unknown
        if kind == "int":
            out += bytes([0x26, 4])
        elif kind == "datetime":
            out += bytes([0x6F, 8])
        else:
            out += bytes([0xE7]) + struct.pack("<H", 8000) + COLLATION
        out += b_varchar(name)
    return out


def row_token(columns, values):
    out = b"\xD1"
    for (name, kind), value in zip(columns, values):
        if value is None:
            out += b"\x00" if kind in ("int", "datetime") else b"\xFF\xFF"
        elif kind == "int":
            out += b"\x04" + struct.pack("<i", value)
        elif kind == "datetime":
            moment = datetime.fromisoformat(value)
            days = moment.toordinal() - datetime(1900, 1, 1).toordinal()
            ms = ((moment.hour * 60 + moment.minute) * 60 + moment.second) * 1000
            out += b"\x08" + struct.pack("<iI", days, ms * 3 // 10)
        else:
            raw = str(value).encode("utf-16-le")
            out += struct.pack("<H", len(raw)) + raw
    return out


def answer_for(rule, rpc):
    """The tokens answering one statement (a batch, or sp_executesql and its kin)."""
    # Inside a procedure call the statement ends with DONEINPROC, which says that more follows.
    inner, more = (0xFF, 0x01) if rpc else (0xFD, 0)
    if rule is None:
        body = done(inner, status=more)
    elif "error" in rule:
        body = error_token(rule.get("number", 50000), rule["error"]) + done(inner, status=0x02 | more)
    elif "columns" in rule:
        columns = rule["columns"]
        body = column_meta(columns) + b"".join(row_token(columns, row) for row in rule.get("rows", [])) \
            + done(inner, status=more, count=len(rule.get("rows", [])), curcmd=0xC1)
    else:
        body = done(inner, status=more, count=rule.get("count", 0), curcmd=0xC3)
    if rpc:
        body += b"\x79" + struct.pack("<i", 0) + done(0xFE)
    return body


class Handler(socketserver.BaseRequestHandler):
    def read_message(self):
        """One whole message (all packets up to end of message): (type, payload) or None at the end."""
        kind, payload = None, b""
        while True:
            header = self.recv_exact(8)
            if header is None:
                return None
            kind, status, length = header[0], header[1], struct.unpack(">H", header[2:4])[0]
            body = self.recv_exact(length - 8)
            if body is None:
                return None
            payload += body
            if status & 0x01:
                return kind, payload

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.request.recv(n - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def send(self, payload, kind=0x04):
        size = 4096 - 8
        for start in range(0, max(len(payload), 1), size):
            part = payload[start:start + size]
            last = start + size >= len(payload)
            self.request.sendall(struct.pack(">BBHHBB", kind, 1 if last else 0, len(part) + 8, 0, 1, 0) + part)

    def note(self, event):
        event["connection"] = self.number
        log(self.server.log_path, event)

    def silent_until_closed(self):
        while True:
            message = self.read_message()
            if message is None:
                self.note({"type": "disconnect"})
                return
            self.note({"type": "attention" if message[0] == 0x06 else "ignored", "packet": message[0]})

    def handle(self):
        with lock:
            self.server.connections += 1
            self.number = self.server.connections
        try:
            while True:
                message = self.read_message()
                if message is None:
                    self.note({"type": "disconnect"})
                    return
                kind, payload = message
                rules = self.server.load_rules()
                if kind == 0x12:
                    self.prelogin(payload)
                elif kind == 0x10:
                    if not self.login(payload, rules):
                        return
                elif kind in (0x01, 0x03):
                    if not self.statement(kind, payload, rules):
                        self.silent_until_closed()
                        return
                elif kind == 0x0E:
                    if not self.transaction(payload, rules):
                        self.silent_until_closed()
                        return
                elif kind == 0x06:
                    self.note({"type": "attention"})
                    self.send(done(status=0x20))
                else:
                    self.note({"type": "unknown", "packet": kind})
                    return
        except (ConnectionError, ValueError) as e:
            self.note({"type": "failure", "text": str(e)})

    def prelogin(self, payload):
        options, r = {}, Reader(payload)
        while payload[r.pos] != 0xFF:
            token, offset, length = r.u8(), struct.unpack(">H", r.take(2))[0], struct.unpack(">H", r.take(2))[0]
            options[token] = payload[offset:offset + length]
        self.note({"type": "prelogin", "encryption": options.get(1, b"\xff")[0]})
        answer = [(0, bytes([15, 0, 0x10, 0x00, 0, 0])), (1, b"\x02"), (2, b"\x00"), (4, b"\x00")]
        head_size = len(answer) * 5 + 1
        head, data = b"", b""
        for token, value in answer:
            head += struct.pack(">BHH", token, head_size + len(data), len(value))
            data += value
        self.send(head + b"\xFF" + data)

    def login(self, payload, rules):
        r = Reader(payload)
        fields = struct.unpack("<IIIIIIBBBBiI", r.take(36))
        offsets = [struct.unpack("<HH", r.take(4)) for _ in range(9)]

        def text(i, password=False):
            offset, length = offsets[i]
            raw = bytearray(payload[offset:offset + length * 2])
            if password:
                raw = bytearray((((b ^ 0xA5) << 4) & 0xF0) | ((b ^ 0xA5) >> 4) for b in raw)
            return raw.decode("utf-16-le")
        event = {"type": "login", "tds_version": "%08X" % fields[1],
                 "packet_size": fields[2], "hostname": text(0), "user": text(1), "password": text(2, True),
                 "app": text(3), "server": text(4), "library": text(6), "language": text(7), "database": text(8)}
        self.note(event)
        time.sleep(float(rules.get("login_delay", 0)))
        database = event["database"] or "master"
        ack_body = bytes([1]) + bytes([0x74, 0, 0, 4]) + b_varchar("tds_listener") + bytes([15, 0, 0x10, 0])
        tokens = envchange(1, b_varchar(database), b_varchar("master"))
        tokens += envchange(7, bytes([5]) + COLLATION, b"\x00")
        tokens += envchange(2, b_varchar("us_english"), b_varchar(""))
        tokens += b"\xAD" + struct.pack("<H", len(ack_body)) + ack_body
        tokens += envchange(4, b_varchar(str(event["packet_size"] or 4096)), b_varchar("4096"))
        self.send(tokens + done())
        return True

    def statement(self, kind, payload, rules):
        r = Reader(payload)
        skip_all_headers(r)
        if kind == 0x01:
            sql = r.take(len(payload) - r.pos).decode("utf-16-le")
            event = {"type": "batch", "sql": sql}
        else:
            length = r.u16()
            proc = PROCS.get(r.u16(), "?") if length == 0xFFFF else r.take(length * 2).decode("utf-16-le")
            r.u16()  # option flags
            params = []
            while r.pos < len(payload) and payload[r.pos] not in (0x80, 0xFF, 0xFE):
                params.append(read_param(r))
            sql = params[0]["value"] if proc in ("sp_executesql", "sp_prepexec", "sp_prepare", "sp_cursoropen",
                                                 "sp_cursorprepexec") and params else ""
            if proc in ("sp_prepexec", "sp_prepare", "sp_cursorprepexec", "sp_cursoropen") and len(params) > 1:
                sql = next((p["value"] for p in params if isinstance(p["value"], str) and
                            re.search(r"\b(select|insert|update|delete)\b", p["value"], re.I)), sql)
            event = {"type": "rpc", "proc": proc, "sql": sql, "params": params}
        rule = next((rule for rule in rules.get("rules", []) if re.search(rule["match"], event["sql"] or "")), None)
        self.note(event)
        if rule is not None and rule.get("silent"):
            return False
        time.sleep(float((rule or {}).get("delay", 0)))
        if rule is not None and "close_after_rows" in rule:
            # The first rows of the answer, then the connection ends (a server or network that went away).
            columns = rule["columns"]
            rows = rule.get("rows", [])[:rule["close_after_rows"]]
            payload = column_meta(columns) + b"".join(row_token(columns, row) for row in rows)
            self.request.sendall(struct.pack(">BBHHBB", 0x04, 0, len(payload) + 8, 0, 1, 0) + payload)
            self.note({"type": "closed"})
            self.request.shutdown(socket.SHUT_RDWR)
            self.request.close()
            raise ConnectionError("closed mid-result")
        self.send(answer_for(rule, kind == 0x03))
        return True

    def transaction(self, payload, rules):
        r = Reader(payload)
        skip_all_headers(r)
        request = r.u16()
        names = {5: "begin", 7: "commit", 8: "rollback"}
        self.note({"type": "transaction", "request": names.get(request, request)})
        if names.get(request) in rules.get("silent_transactions", []):
            return False
        descriptor = struct.pack("<Q", 0x5EFA00 + self.number)
        if request == 5:
            tokens = envchange(8, bytes([8]) + descriptor, b"\x00")
        elif request in (7, 8):
            tokens = envchange(9 if request == 7 else 10, b"\x00", bytes([8]) + descriptor)
        else:
            tokens = b""
        self.send(tokens + done())
        return True


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def load_rules(self):
        # Read for every message, so that a test can change the answers between statements.
        with open(self.rules_path, encoding="utf-8") as f:
            return json.load(f)


def main():
    rules_path, log_path = sys.argv[1], sys.argv[2]
    host = sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1"
    if ":" in host:
        Server.address_family = socket.AF_INET6
    server = Server((host, 0), Handler)
    server.rules_path = rules_path
    server.log_path, server.connections = log_path, 0
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
