#!/usr/bin/env python3
"""Slow links and many connections against the local servers, measured by hand with real sockets and
the real clock (what no test may do): how long a transfer lasts, whether it ends whole or is cut, and
what the server holds meanwhile.

    bench/slow_links.py BUILD download [--https | --media] [--rates 16,64,128,256] [--seconds S]
    bench/slow_links.py BUILD burst [--https] [--seconds S]
    bench/slow_links.py BUILD idle [--sockets 1030] [--limit 1024]
    bench/slow_links.py BUILD readers [--https] [--readers 40]
    bench/slow_links.py BUILD flood [--server api|media|log|navi] [--https] [--uploads 256] [--downloads 0]
                                    [--size 4608] [--seconds 40] [--flood-rate 4] [--flood-token T] [--person]
    bench/slow_links.py BUILD syncs [--sockets 300]

download: one reader per rate (KiB each second) takes a 16 MiB file from the API server's download
          route (with --media, from the chat server's media store); each line says when it ended whole
          or was cut (or how far it came by --seconds). A reader notices a cut only once it has read
          what its system still holds, so the line also says when its connection was closed.
burst:    a 256 KiB/s download and an 8 MiB upload sent at 256 KiB/s, while 300 connections that
          never send a byte are opened every 10 s.
idle:     the chat server runs under a descriptor limit; --sockets connections to its chat port
          never speak, and the media store (a port of the same process) is asked every 2 s.
readers:  --readers clients ask for the 16 MiB file at once and take their answers only 5 s later;
          the server's resident memory before and at its highest, and how many were refused.
flood:    --uploads connections that never sign in each send the head of an upload (32 MiB long, 16 MiB
          to the media store and the log server, which take no more) and then --flood-rate KiB each
          second, opening a new one for each the server closes, while an 8 MiB upload sent at 256 KiB/s
          is under way; a good request is timed every 2 s (given up after 8 s). With --flood-token T
          (the API server and the media store), each flooding upload's body begins with its form's token
          part naming T, as the client's does; else it is bytes alone. With --person, the upload is a
          signed-in person's 2 MiB photo sent at 8 KiB/s, begun a second after the flood (it takes
          256 s: give --seconds 260 to have the flood beside it all along). On the media store, it is a
          chat picture sent as the chat client sends it, and the flood (unless --flood-token) carries
          the upload token the chat server handed another signed-in user: one program signed in once,
          flooding beside a person. Both sign in on an API server started beside the chat server, which
          tells it their chat tokens, and ask the chat server for their upload tokens as the chat client
          does. With --downloads N (the API server and the media store), N more connections each ask for
          a file of --size KiB (the API server's download route, signed in; a chat picture of the media
          store, which asks no sign-in) and take it at 2, 3 or 4 KiB each second, opened again like the
          uploads, while a 6 MiB download taken at 64 KiB/s is under way too. The systems' buffers take
          about 4 MiB of an answer at once, which then holds no place of the server; the default
          4608 KiB leaves each flooding answer a part the server holds, and 256 of those within its
          256 MB.
syncs:    the quote server; --sockets connections that each ask for the template set, which signs
          nobody in, and ask again every 50 s (one the server closed is opened anew), while a newcomer
          asks for it at 2, 80 and 140 s: whether it was answered (within 5 s), and in how long.

BUILD is a build folder of the tree (build/ or another checkout's), whose servers are started here.
"""

import argparse
import json
import os
import plistlib
import resource
import shutil
import socket
import ssl
import struct
import subprocess
import tempfile
import threading
import time

KIB = 1024
MIB = 1024 * KIB
DIGEST = "E10ADC3949BA59ABBE56E057F20F883E"  # "123456" as the client sends it
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Server:
    """A local server started from the build, until stop(); its first output line is "port N"."""

    def __init__(self, command, limit=None, env=None):
        env = dict(os.environ, TAVI_RESOURCES=os.path.join(ROOT, "resources"), **(env or {}))
        preexec = None
        if limit is not None:
            preexec = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, env=env, text=True, preexec_fn=preexec)
        self.lines = [self.process.stdout.readline().strip()]
        if not self.lines[0].startswith("port "):
            raise SystemExit(f"{command[0]} did not start: {self.lines[0]!r}")
        self.port = int(self.lines[0].split()[1])

    def read_line(self):
        line = self.process.stdout.readline().strip()
        self.lines.append(line)
        return line

    def rss_mb(self, field="VmRSS"):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) / 1024
        return 0.0

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Api:
    def __init__(self, build, https, more=(), env=None):
        command = [os.path.join(build, "peers/api/api_peer")] + (["--https"] if https else []) + list(more)
        self.server = Server(command, env=env)
        self.https = https
        self.server.read_line()  # the base URL
        self.context = None
        if https:
            self.context = ssl.create_default_context(cafile=self.server.read_line())
            self.context.check_hostname = False

    def connect(self, receive_buffer=0):
        raw = socket.create_connection(("127.0.0.1", self.server.port))
        if receive_buffer:
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        return self.context.wrap_socket(raw) if self.context else raw

    def exchange(self, request):
        with self.connect() as s:
            s.sendall(request)
            return read_all(s)

    def call(self, function, body):
        text = json.dumps(body).encode()
        answer = self.exchange(f"POST /user/{function} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                               f"Content-Type: application/json\r\nContent-Length: {len(text)}\r\n\r\n".encode() + text)
        return json.loads(answer.split(b"\r\n\r\n", 1)[1])

    def sign_in(self, mobile="13800138001", token="access_token"):
        return self.call("func_login_mobile_passwd", {"mobile_no": mobile, "pass_word": DIGEST})[token]

    def upload_request(self, token, content):
        head, tail = upload_parts(token)
        length = len(head) + len(content) + len(tail)
        return (f"POST /user/func_file_upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                f"Content-Type: multipart/form-data; boundary=B\r\nContent-Length: {length}\r\n\r\n").encode() + head, tail

    def upload(self, token, content):
        head, tail = self.upload_request(token, content)
        answer = json.loads(self.exchange(head + content + tail).split(b"\r\n\r\n", 1)[1])
        return answer["data"]["oss_id"]

    def download_request(self, file_id, token):
        return f"GET /user/func_file_download/{file_id}/{token} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode()


class Media:
    """The chat server's media store (plain HTTP), keeping `content` under a key of its own."""

    def __init__(self, build, content):
        self.folder = tempfile.mkdtemp(prefix="slow_links_media_")
        with open(os.path.join(self.folder, "slowlinks.bin"), "wb") as f:
            f.write(content)
        self.chat = Server([os.path.join(build, "peers/chat/chat_peer"), "--media", self.folder])
        self.server = self  # stopped as the API's server is
        host, port = self.chat.read_line().split()[1].split(":")
        self.port = int(port)
        self.context = None

    def connect(self, receive_buffer=0):
        raw = socket.create_connection(("127.0.0.1", self.port))
        if receive_buffer:
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        return raw

    def stop(self):
        self.chat.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def chat_upload_token(port, chat_token):
    """The media store's upload token the chat server at `port` hands the user of `chat_token`, asked
    for as the chat client asks for it: signed in, a query of "qnTkn" for a picture."""
    with open(os.path.join(ROOT, "resources/Info.plist"), "rb") as f:
        key = bytes.fromhex(plistlib.load(f)["ZCChatScrambleKey"])
    text = lambda t: struct.pack(">H", len(t)) + t.encode()

    def frame(header, body):
        length, n = b"", len(body)
        while True:
            byte, n = n % 128, n // 128
            length += bytes([byte | (0x80 if n else 0)])
            if not n:
                break
        check = header
        for b in length:
            check ^= b
        return bytes([header, check]) + length + bytes(b ^ key[i % 8] for i, b in enumerate(body))

    def read(s):
        head = s.recv(2, socket.MSG_WAITALL)
        length, shift = 0, 0
        while True:
            byte = s.recv(1)[0]
            length |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                break
        body = s.recv(length, socket.MSG_WAITALL) if length else b""
        return head[0], bytes(b ^ key[i % 8] for i, b in enumerate(body))

    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(frame(0x10, text("ZCloud") + bytes([3, 0xC0, 60, 0]) + text("slow_links") + text("key")
                        + text(chat_token)))
        header, body = read(s)
        if header != 0x20 or body[:2] != b"\0\0":
            raise SystemExit(f"the chat server did not sign in {chat_token!r}")
        s.sendall(frame(0x52, b"x" * 8 + text("qnTkn") + text("") + struct.pack(">H", 2) + b"\x08\x01"))
        header, body = read(s)
        answer = body[8:]  # after the query's id, the time and the status
        if header != 0x62 or answer[:1] != b"\x0a" or answer[1] >= 0x80:
            raise SystemExit("the chat server handed no upload token")
        return answer[2:2 + answer[1]].decode()


def chat_upload(token, key, size):
    """The head of an upload to the media store as the chat client writes it, up to the file's `size`
    bytes, and its end."""
    boundary = "--5a657068436c6f7564"
    part = f"--{boundary}\r\nContent-Disposition: form-data; name="
    form = (f'{part}"token"\r\n\r\n{token}\r\n{part}"key"\r\n\r\n{key}\r\n'
            f'{part}"file"; filename="{key}"\r\nContent-Type: image/jpeg\r\n\r\n').encode()
    tail = f"\r\n--{boundary}--".encode()
    return (f"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary={boundary}\r\n"
            f"Content-Length: {len(form) + size + len(tail)}\r\n\r\n").encode() + form, tail


def upload_parts(token):
    head = b""
    for name, value in (("access_token", token), ("type", "img"), ("file_mark", "user_headImage")):
        head += f'--B\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n{value}\r\n'.encode()
    head += b'--B\r\nContent-Disposition: form-data; name="file"; filename="file"\r\nContent-Type: image/jpeg\r\n\r\n'
    return head, b"\r\n--B--\r\n"


def read_all(s):
    chunks = []
    try:
        while True:
            chunk = s.recv(256 * KIB)
            if not chunk:
                break
            chunks.append(chunk)
    except (ConnectionError, ssl.SSLError, OSError):
        pass
    return b"".join(chunks)


def the_file():
    return os.urandom(16 * MIB)


def closed(s):
    """Whether the connection is closed on this side already (the server's reset came), whatever the
    reader still has to read of what came before it."""
    try:
        return s.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0] == 7  # TCP_CLOSE
    except OSError:
        return True


class SlowReader(threading.Thread):
    """Takes an answer at `rate` bytes each second, from its start until it ends or `seconds` pass."""

    def __init__(self, api, request, rate, seconds):
        super().__init__(daemon=True)
        self.api, self.request, self.rate, self.seconds = api, request, rate, seconds
        self.got = 0
        self.outcome = ""
        self.cut = None  # when the connection was found closed

    def run(self):
        s = self.api.connect()
        s.sendall(self.request)
        begin = time.monotonic()
        second = 0
        since = lambda: f"; closed by the server by {self.cut:.0f} s" if self.cut is not None else ""
        head = b""
        expected = None  # the head's length and the body's, once the head came whole
        try:
            while expected is None or self.got < expected:
                if time.monotonic() - begin >= self.seconds:
                    self.outcome = f"going on at {self.seconds:.0f} s, {self.got / MIB:.2f} MiB taken{since()}"
                    return
                taken = 0
                while taken < self.rate and (expected is None or self.got < expected):
                    chunk = s.recv(self.rate - taken)
                    if not chunk:
                        raise ConnectionError("closed")
                    taken += len(chunk)
                    self.got += len(chunk)
                    if expected is None:
                        head += chunk
                        end = head.find(b"\r\n\r\n")
                        if end >= 0:
                            length = 0
                            for line in head[:end].split(b"\r\n"):
                                if line.lower().startswith(b"content-length:"):
                                    length = int(line.split(b":")[1])
                            expected = end + 4 + length
                second += 1
                if self.cut is None and closed(s):
                    self.cut = time.monotonic() - begin
                time.sleep(max(0.0, begin + second - time.monotonic()))
            self.outcome = f"whole after {time.monotonic() - begin:.1f} s"
        except (ConnectionError, ssl.SSLError, OSError) as error:
            self.outcome = (f"cut at {time.monotonic() - begin:.1f} s after {self.got / MIB:.2f} MiB "
                            f"({type(error).__name__}{since()})")
        finally:
            s.close()


def api_with_file(args):
    """The API server, a 16 MiB file a signed-in user uploaded to it, and the request that downloads it."""
    api = Api(args.build, args.https)
    token = api.sign_in()
    content = the_file()
    file_id = api.upload(token, content)
    return api, content, api.download_request(file_id, token)


def download(args):
    if args.media:
        api = Media(args.build, the_file())
        request = b"GET /media/slowlinks.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
    else:
        api, _, request = api_with_file(args)
    readers = []
    for rate in (int(r) for r in args.rates.split(",")):
        reader = SlowReader(api, request, rate * KIB, args.seconds)
        reader.label = f"{rate} KiB/s"
        readers.append(reader)
    for reader in readers:
        reader.start()
    for reader in readers:
        reader.join()
        where = "media store" if args.media else "https" if args.https else "http"
        print(f"{where} download of 16 MiB at {reader.label}: {reader.outcome}")
    api.server.stop()


class SlowUpload(threading.Thread):
    """Sends `size` bytes of body between `head` and `tail` at `rate` bytes each second."""

    def __init__(self, connect, head, tail, size, rate):
        super().__init__(daemon=True)
        self.connect, self.head, self.tail, self.size, self.rate = connect, head, tail, size, rate
        self.outcome = ""

    def run(self):
        s = self.connect()
        begin = time.monotonic()
        try:
            s.sendall(self.head)
            sent, second = 0, 0
            while sent < self.size:
                piece = min(self.rate, self.size - sent)
                s.sendall(b"u" * piece)
                sent += piece
                second += 1
                time.sleep(max(0.0, begin + second - time.monotonic()))
            s.sendall(self.tail)
            answer = read_all(s)
            status = answer[9:12].decode() if answer.startswith(b"HTTP/1.1 ") else "nothing"
            kept = " (kept)" if b'"error_no":0' in answer or b'{"name":' in answer else ""
            self.outcome = f"answered after {time.monotonic() - begin:.1f} s: {status}{kept}"
        except (ConnectionError, ssl.SSLError, OSError) as error:
            self.outcome = f"cut at {time.monotonic() - begin:.1f} s ({type(error).__name__})"
        finally:
            s.close()


def burst(args):
    api, _, request = api_with_file(args)
    reader = SlowReader(api, request, 256 * KIB, args.seconds)
    head, tail = api.upload_request(api.sign_in("13800138002"), b"u" * (8 * MIB))
    upload = SlowUpload(api.connect, head, tail, 8 * MIB, 256 * KIB)
    reader.start()
    upload.start()
    begin = time.monotonic()
    bursts = 0
    silent = []
    while reader.is_alive() or upload.is_alive():
        if time.monotonic() - begin >= 1 + 10 * bursts:
            for _ in range(300):
                silent.append(socket.create_connection(("127.0.0.1", api.server.port)))
            bursts += 1
            # Those of the burst before have had their idle time; the client lets them go too.
            if len(silent) > 600:
                for s in silent[:300]:
                    s.close()
                del silent[:300]
        time.sleep(0.05)
    print(f"{'https' if args.https else 'http'} with 300 silent connections every 10 s ({bursts} bursts):")
    print(f"  download of 16 MiB at 256 KiB/s: {reader.outcome}")
    print(f"  upload of 8 MiB at 256 KiB/s: {upload.outcome}")
    for s in silent:
        s.close()
    api.server.stop()


def idle(args):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, args.sockets + 256)), hard))
    chat = Server([os.path.join(args.build, "peers/chat/chat_peer")], limit=args.limit)
    media = chat.read_line().split()[1]  # "upload 127.0.0.1:<port>"
    host, port = media.split(":")

    def ask_media():
        begin = time.monotonic()
        try:
            with socket.create_connection((host, int(port)), timeout=3) as s:
                s.settimeout(3)
                s.sendall(b"GET /media/none HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                answer = s.recv(64)
            status = answer.split(b" ")[1].decode() if answer.startswith(b"HTTP/1.1 ") else "nothing"
            return f"{status} in {time.monotonic() - begin:.3f} s"
        except OSError as error:
            return f"no answer after {time.monotonic() - begin:.1f} s ({type(error).__name__})"

    print(f"chat server under a limit of {args.limit} descriptors; media store before: {ask_media()}")
    sockets = []
    for _ in range(args.sockets):
        try:
            sockets.append(socket.create_connection(("127.0.0.1", chat.port), timeout=2))
        except OSError:
            break
    print(f"{len(sockets)} idle connections to the chat port")
    begin = time.monotonic()
    while time.monotonic() - begin < 25:
        print(f"  at {time.monotonic() - begin:4.1f} s: media store {ask_media()}")
        time.sleep(2)
    still = 0
    for s in sockets:
        s.setblocking(False)
        try:
            still += 1 if s.recv(1) else 0
        except BlockingIOError:
            still += 1
        except OSError:
            pass
    print(f"  idle connections the chat server still holds: {still}")
    for s in sockets:
        s.close()
    print(f"after they went: media store {ask_media()}")
    chat.stop()


def readers(args):
    api, content, request = api_with_file(args)
    time.sleep(0.5)
    before = api.server.rss_mb()
    clients = []
    for _ in range(args.readers):
        s = api.connect(receive_buffer=64 * KIB)
        s.sendall(request)
        clients.append(s)
    highest = before
    for _ in range(50):
        highest = max(highest, api.server.rss_mb())
        time.sleep(0.1)
    statuses = {}

    def take(s):
        answer = read_all(s)
        status = answer[9:12].decode() if answer.startswith(b"HTTP/1.1 ") else "none"
        whole = status != "200" or answer.endswith(content[-4096:]) and len(answer) > len(content)
        key = status + ("" if whole else " (cut)")
        statuses[key] = statuses.get(key, 0) + 1

    threads = [threading.Thread(target=take, args=(s,)) for s in clients]
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        highest = max(highest, api.server.rss_mb())
        time.sleep(0.05)
    print(f"{'https' if args.https else 'http'}: {args.readers} readers of 16 MiB: resident {before:.0f} MB before, "
          f"{highest:.0f} MB at most (peak {api.server.rss_mb('VmHWM'):.0f} MB); answers {statuses}")
    api.server.stop()

class Target:
    """One of the HTTP servers for the flood: how to reach it, a good request to time, the route an
    honest upload goes to, and how long a flooding upload says it is."""

    def __init__(self, args):
        self.processes = []
        self.context = None
        self.https = False
        self.media = args.server == "media"
        build = args.build
        if args.server == "api":
            api = Api(build, args.https)
            self.processes.append(api.server)
            self.port, self.context, self.https = api.server.port, api.context, args.https
            body = json.dumps({"mobile_no": "13800138001", "pass_word": DIGEST}).encode()
            self.good = (f"POST /user/func_login_mobile_passwd HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                         f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n").encode() + body
            self.upload = lambda size: api.upload_request(api.sign_in("13800138002"), b"u" * size)
            self.length = 32 * MIB
            if args.downloads:
                token = api.sign_in("13800138003")
                self.download = lambda size: api.download_request(api.upload(token, os.urandom(size)), token)
        elif args.server == "media":
            # The store takes up what its folder holds when it starts: the pictures to download.
            self.folder = tempfile.mkdtemp(prefix="slow_links_media_")
            for size in (args.size * KIB, 6 * MIB):
                with open(os.path.join(self.folder, f"picture{size}.jpg"), "wb") as f:
                    f.write(os.urandom(size))
            chat = Server([os.path.join(build, "peers/chat/chat_peer"), "--media", self.folder])
            self.processes.append(chat)
            self.port = int(chat.read_line().split(":")[-1])
            self.download = lambda size: f"GET /media/picture{size}.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode()
            self.good = b"GET /media/none HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
            self.upload = lambda size: self.post("/", size, multipart=True)
            self.length = 16 * MIB
            if args.person:
                # The API server tells the chat server whom it signed in, through its group service.
                _, groups, key = chat.read_line().split()
                api = Api(build, False, ["--groups", groups], {"TAVI_GROUP_SERVICE_KEY": key})
                self.processes.append(api.server)
                token = lambda mobile: chat_upload_token(chat.port, api.sign_in(mobile, "zephcloud_token"))
                person = token("13800138002")
                self.flood_token = token("13800138003")
                self.upload = lambda size: chat_upload(person, "1700000000-img.slowlinks", size)
        elif args.server == "log":
            log = Server([os.path.join(build, "peers/log/log_peer")])
            self.processes.append(log)
            self.port, self.https = log.port, True
            self.context = ssl.create_default_context(cafile=log.read_line())
            self.context.check_hostname = False
            self.good = self.post("/logstorage/log/handleWithValid.cvn", 0)[0]
            self.upload = lambda size: self.post("/logstorage/log/handleWithValid.cvn", size)
            self.length = 16 * MIB
        elif args.downloads:
            raise SystemExit(f"the {args.server} server has nothing to download")
        else:
            navi = Server([os.path.join(build, "peers/chat/navi_peer"), "127.0.0.1:1"])
            self.processes.append(navi)
            self.port = navi.port
            self.good = self.post("/navi.xml", 0)[0]
            self.upload = lambda size: self.post("/log", size)
            self.length = 32 * MIB

    @staticmethod
    def post(path, size, multipart=False):
        head, tail = (upload_parts("none") if multipart else (b"", b""))
        kind = "multipart/form-data; boundary=B" if multipart else "application/octet-stream"
        return (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: {kind}\r\n"
                f"Content-Length: {len(head) + size + len(tail)}\r\n\r\n").encode() + head, tail

    def connect(self, timeout=None):
        raw = socket.create_connection(("127.0.0.1", self.port), timeout=timeout)
        return self.context.wrap_socket(raw) if self.context else raw

    def ask(self):
        """The good request: its status and how long it took, or why there was none."""
        begin = time.monotonic()
        try:
            with self.connect(timeout=8) as s:
                s.settimeout(8 - (time.monotonic() - begin))
                s.sendall(self.good)
                answer = s.recv(64)
            status = answer[9:12].decode() if answer.startswith(b"HTTP/1.1 ") else "nothing"
            return status, time.monotonic() - begin
        except (OSError, ssl.SSLError) as error:
            return f"none ({type(error).__name__} after {time.monotonic() - begin:.1f} s)", None

    def stop(self):
        for process in self.processes:
            process.stop()
        if getattr(self, "folder", None):
            shutil.rmtree(self.folder, ignore_errors=True)


class Flood(threading.Thread):
    """Keeps `uploads` uploads and `downloads` downloads that keep to the rule going: an upload sends its
    head (and its form's token part naming `token`, when given), then `rate` bytes a second; a download
    asks for `request` and takes 2, 3 or 4 KiB a second of it.
    One the server closes is opened again the next second, as a determined client would."""

    def __init__(self, target, uploads, downloads=0, request=b"", rate=4 * KIB, token=None):
        super().__init__(daemon=True)
        self.target, self.request, self.rate = target, request, rate
        self.rates = [None] * uploads + [(2 + i % 3) * KIB for i in range(downloads)]
        path, part = "/user/func_file_upload", b""
        if token is not None:
            path, field = ("/", "token") if target.media else (path, "access_token")
            part = (f'--B\r\nContent-Disposition: form-data; name="{field}"\r\n\r\n{token}\r\n'
                    f'--B\r\nContent-Disposition: form-data; name="file"; filename="file"\r\n\r\n').encode()
        self.head = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     f"Content-Type: multipart/form-data; boundary=B\r\nContent-Length: {target.length}\r\n\r\n").encode()
        self.head += part
        self.going = threading.Event()
        self.stopping = False
        self.closed = 0            # uploads the server closed
        self.downloads_closed = 0  # downloads the server closed
        self.busy = 0              # downloads the server answered 503 (no room in its memory bound)
        self.status = [b""] * len(self.rates)  # the first bytes of each download's answer
        self.unopened = 0          # attempts whose handshake or first bytes did not go within a second

    def open_one(self, rate):
        # A second at most, so that a connection the server does not take holds up none of the
        # others' pieces; an upload's first piece goes with its head, its next a second later.
        try:
            s = self.target.connect(timeout=1)
            s.sendall(self.request if rate else self.head + b"u" * self.rate)
            if rate:
                s.setblocking(False)  # a download takes what has come each second, never waits for more
            return s
        except (OSError, ssl.SSLError):
            self.unopened += 1
            return None

    def go_on(self, i, s, rate):
        """Moves one of the flood by its piece of the second; False once the server closed it."""
        try:
            if rate:
                return self.take(i, s, rate)
            s.sendall(b"u" * self.rate)
            return True
        except (OSError, ssl.SSLError):
            return False

    def take(self, i, s, rate):
        """Reads up to `rate` bytes of what has come, without waiting; False once the server closed."""
        taken = 0
        while taken < rate:
            try:
                chunk = s.recv(rate - taken)
            except (BlockingIOError, ssl.SSLWantReadError, ssl.SSLWantWriteError):
                return True
            if not chunk:
                return False
            if len(self.status[i]) < 12:
                self.status[i] += chunk[:12 - len(self.status[i])]
            taken += len(chunk)
        return True

    def run(self):
        flooding = [None] * len(self.rates)
        begin, second = time.monotonic(), 0
        while not self.stopping:
            for i, s in enumerate(flooding):
                rate = self.rates[i]
                if s is not None:
                    if self.go_on(i, s, rate):
                        continue
                    if rate and self.status[i].startswith(b"HTTP/1.1 503"):
                        self.busy += 1
                    elif rate:
                        self.downloads_closed += 1
                    else:
                        self.closed += 1
                    s.close()
                flooding[i] = self.open_one(rate)
                self.status[i] = b""
            self.going.set()
            second += 1
            time.sleep(max(0.0, begin + second - time.monotonic()))
        for s in flooding:
            if s is not None:
                s.close()


def flood(args):
    target = Target(args)
    where = f"{args.server}{' over https' if target.https else ''}"
    status, took = target.ask()
    print(f"{where}: good request before the flood: {status}" + (f" in {took:.3f} s" if took is not None else ""))
    if args.person and args.server not in ("api", "media"):
        raise SystemExit("only the API server's and the media store's uploads name a person")
    size, rate = (2 * MIB, 8 * KIB) if args.person else (8 * MIB, 256 * KIB)
    head, tail = target.upload(size)
    upload = SlowUpload(lambda: target.connect(timeout=8), head, tail, size, rate)
    if not args.person:
        upload.start()
    reader, request = None, b""
    if args.downloads:
        request = target.download(args.size * KIB)
        reader = SlowReader(target, target.download(6 * MIB), 64 * KIB, args.seconds + 120)
        reader.start()
    time.sleep(1)
    flood_token = args.flood_token if args.flood_token is not None else getattr(target, "flood_token", None)
    flooding = Flood(target, args.uploads, args.downloads, request, args.flood_rate * KIB, flood_token)
    begin = time.monotonic()
    flooding.start()
    flooding.going.wait()
    if args.person:
        # A person sends a picture while the flood goes on.
        time.sleep(1)
        upload.start()
    kinds = " and ".join(f"{n} {kind}" for n, kind in ((args.uploads, f"uploads at {args.flood_rate} KiB/s"),
                                                         (args.downloads, "downloads")) if n)
    print(f"  {kinds} begun in {time.monotonic() - begin:.1f} s ({flooding.unopened} attempts could not open)")
    times, failures = [], []
    while time.monotonic() - begin < args.seconds:
        status, took = target.ask()
        if took is None:
            failures.append(status)
        else:
            times.append(took)
        time.sleep(max(0.0, 2 - (took or 0)))
    flooding.stopping = True
    upload.join()
    if reader is not None:
        reader.join()
    flooding.join()
    answered = f", in {min(times):.3f} to {max(times):.3f} s" if times else ""
    print(f"  good requests during the flood: {len(times)} of {len(times) + len(failures)} answered{answered}"
          + (f"; unanswered: {failures[0]}" if failures else ""))
    print(f"  flooding uploads the server closed: {flooding.closed}"
          + (f", flooding downloads: {flooding.downloads_closed} (and {flooding.busy} answered 503)"
             if args.downloads else "")
          + f"; attempts not opened: {flooding.unopened}")
    print(f"  {'signed-in person' if args.person else 'honest'} upload of {size // MIB} MiB at {rate // KIB} KiB/s: "
          f"{upload.outcome}")
    if reader is not None:
        print(f"  honest download of 6 MiB at 64 KiB/s: {reader.outcome}")
    target.stop()


def syncs(args):
    quote = Server([os.path.join(args.build, "peers/quote/quote_peer")])

    def sync(crc):
        return b"2014S" + struct.pack("<IHII", 8, 1, 1, crc) + bytes([0xA1, 0xF0, 0xF5, 0x05])

    def answer(s):
        """The body of the next packet."""
        data = b""
        while len(data) < 15 or len(data) < 15 + struct.unpack_from("<I", data, 5)[0]:
            chunk = s.recv(64 * KIB)
            if not chunk:
                raise ConnectionError("closed")
            data += chunk
        return data[15:]

    with socket.create_connection(("127.0.0.1", quote.port), timeout=5) as s:
        s.sendall(sync(0))
        request = sync(struct.unpack_from("<I", answer(s), 1)[0])  # "nothing new" from now on

    def newcomer():
        begin = time.monotonic()
        try:
            with socket.create_connection(("127.0.0.1", quote.port), timeout=5) as s:
                s.sendall(request)
                answer(s)
            return f"answered in {time.monotonic() - begin:.3f} s"
        except OSError as error:
            return f"not answered after {time.monotonic() - begin:.1f} s ({type(error).__name__})"

    flood = [None] * args.sockets

    def ask_again():
        """Each flooding connection asks again, without waiting for answers; how many were opened anew."""
        opened = 0
        for i, s in enumerate(flood):
            if s is not None:
                try:
                    s.setblocking(False)
                    while s.recv(64 * KIB):
                        pass
                    s.close()  # closed by the server
                    s = None
                except BlockingIOError:
                    pass
                except OSError:
                    s.close()
                    s = None
            if s is None:
                s = socket.create_connection(("127.0.0.1", quote.port), timeout=2)
                opened += 1
            s.setblocking(True)
            try:
                s.sendall(request)
            except OSError:
                s.close()
                s = socket.create_connection(("127.0.0.1", quote.port), timeout=2)
                s.sendall(request)
                opened += 1
            flood[i] = s
        return opened

    begin = time.monotonic()
    rounds = [0, 50, 100, 150]
    newcomers = [2, 80, 140]
    while rounds or newcomers:
        if rounds and (not newcomers or rounds[0] <= newcomers[0]):
            at = rounds.pop(0)
            time.sleep(max(0.0, begin + at - time.monotonic()))
            print(f"  at {at:3d} s: the {args.sockets} ask again, {ask_again()} opened anew")
        else:
            at = newcomers.pop(0)
            time.sleep(max(0.0, begin + at - time.monotonic()))
            print(f"  at {at:3d} s: a newcomer's template check {newcomer()}")
    for s in flood:
        s.close()
    quote.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("scenario", choices=["download", "burst", "idle", "readers", "flood", "syncs"])
    parser.add_argument("--https", action="store_true")
    parser.add_argument("--media", action="store_true")
    parser.add_argument("--server", choices=["api", "media", "log", "navi"], default="api")
    parser.add_argument("--uploads", type=int, default=256)
    parser.add_argument("--downloads", type=int, default=0)
    parser.add_argument("--size", type=int, default=4608)
    parser.add_argument("--flood-rate", type=int, default=4)
    parser.add_argument("--flood-token", default=None)
    parser.add_argument("--person", action="store_true")
    parser.add_argument("--rates", default="16,64,128,256")
    parser.add_argument("--seconds", type=float, default=None)
    parser.add_argument("--sockets", type=int, default=None)
    parser.add_argument("--limit", type=int, default=1024)
    parser.add_argument("--readers", type=int, default=40)
    args = parser.parse_args()
    if args.seconds is None:
        args.seconds = 40.0 if args.scenario == "flood" else float("inf")
    if args.sockets is None:
        args.sockets = 300 if args.scenario == "syncs" else 1030
    {"download": download, "burst": burst, "idle": idle, "readers": readers, "flood": flood,
     "syncs": syncs}[args.scenario](args)


if __name__ == "__main__":
    main()
