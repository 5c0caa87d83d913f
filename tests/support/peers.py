"""Real network peers for the notification tests: an SMTP server (aiosmtpd) with implicit TLS or STARTTLS, a
server that accepts and never answers, and an HTTP(S) endpoint standing in for the push service.

Each peer listens on 127.0.0.1 on a port the system picks, prints "PORT <n>" once it is ready, writes what it
receives into the folder given with --out (one JSON file per message or request) and runs until killed.
Certificates come from a test CA made with openssl in --certs (made on first use).

Run by hand:  /usr/bin/python3 tests/support/peers.py smtp --tls starttls --out /tmp/mail --certs /tmp/certs
"""

import argparse
import asyncio
import base64
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import warnings
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def make_certificates(folder):
    ca_key, ca_cert = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, cert = os.path.join(folder, "server.key"), os.path.join(folder, "server.pem")
    if os.path.exists(cert):
        return ca_cert, cert, key
    os.makedirs(folder, exist_ok=True)
    run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=CorvaneBI Test CA",
        "-keyout", ca_key, "-out", ca_cert)
    csr = os.path.join(folder, "server.csr")
    run("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout", key, "-out", csr)
    extensions = os.path.join(folder, "server.ext")
    with open(extensions, "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial", "-days", "2",
        "-extfile", extensions, "-out", cert + ".tmp")
    os.replace(cert + ".tmp", cert)
    return ca_cert, cert, key


def server_context(certs):
    _, cert, key = make_certificates(certs)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context


def save(out, record):
    os.makedirs(out, exist_ok=True)
    with save.lock:
        name = os.path.join(out, "%06d-%d.json" % (save.count, os.getpid()))
        save.count += 1
    with open(name + ".tmp", "w") as f:
        json.dump(record, f)
    os.replace(name + ".tmp", name)


save.count = 0
save.lock = threading.Lock()


def ready(port):
    print("PORT %d" % port, flush=True)


def run_smtp(args):
    warnings.filterwarnings("ignore")  # AUTH over implicit TLS is what aiosmtpd calls "not requiring TLS"
    from aiosmtpd.smtp import SMTP, AuthResult

    class Handler:
        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            if address in args.refuse:
                return "550 5.1.1 Mailbox unavailable"
            envelope.rcpt_tos.append(address)
            return "250 OK"

        async def handle_DATA(self, server, session, envelope):
            save(args.out, {
                "mail_from": envelope.mail_from,
                "rcpt_tos": envelope.rcpt_tos,
                "login": session.auth_data.login.decode() if session.auth_data else None,
                "content": base64.b64encode(envelope.original_content or envelope.content).decode(),
            })
            return "250 OK"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = auth_data.login.decode() == args.user and auth_data.password.decode() == args.password
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    context = server_context(args.certs)
    implicit = args.tls == "implicit"

    def factory():
        return SMTP(Handler(), hostname="localhost", authenticator=authenticator, auth_required=True,
                    auth_require_tls=not implicit, tls_context=None if implicit else context,
                    require_starttls=not implicit)

    async def main():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(factory, "127.0.0.1", 0, ssl=context if implicit else None)
        ready(server.sockets[0].getsockname()[1])
        await asyncio.Event().wait()

    asyncio.run(main())


def run_silent(args):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    ready(listener.getsockname()[1])
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)  # accepted and never answered


def run_http(args):
    class Handler(BaseHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            save(args.out, {"method": "POST", "path": self.path, "headers": dict(self.headers.items()),
                            "body": body.decode("utf-8")})
            if self.path == "/token":
                answer, status = json.dumps({"access_token": "token-de-teste", "expires_in": 3600}), 200
            else:
                answer, status = args.answer, args.status
            data = answer.encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def log_message(self, *_):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if args.tls:
        server.socket = server_context(args.certs).wrap_socket(server.socket, server_side=True)
    ready(server.server_address[1])
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["smtp", "silent", "http", "certs"])
    parser.add_argument("--out", default=".")
    parser.add_argument("--certs", default="certs")
    parser.add_argument("--tls", default="")
    parser.add_argument("--user", default="corvane")
    parser.add_argument("--password", default="segredo")
    parser.add_argument("--refuse", action="append", default=[], help="smtp: a recipient refused with 550")
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--answer", default='{"success":1}')
    args = parser.parse_args()
    if args.kind == "certs":
        print(make_certificates(args.certs)[0], flush=True)
        return
    {"smtp": run_smtp, "silent": run_silent, "http": run_http}[args.kind](args)


if __name__ == "__main__":
    main()
