#!/usr/bin/env python3
"""The proxy service on loopback for the app benchmarks: it knows the signed-in account, streams a
short chat answer, and answers every other call with an empty success, so that a signed-in app
finds its service up.
Prints its port on the first line, then serves until killed.
Usage: bench/app/fake-proxy.py ACCESS_TOKEN E-MAIL"""
import http.server
import json
import sys

access_token, email = sys.argv[1], sys.argv[2]


class Proxy(http.server.BaseHTTPRequestHandler):
    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        if self.path.startswith("/v1/account/me"):
            if self.headers.get("Authorization") != "Bearer " + access_token:
                body, status = {"error": "unauthorized"}, 401
            else:
                body, status = {"email": email}, 200
        elif self.path.startswith("/v1/account/refresh"):
            body, status = {"accessToken": access_token}, 200
        elif self.path.startswith("/v1/deepseek"):
            chunk = {"id": "x", "choices": [{"index": 0, "delta": {"content": "Hello! Ask me anything."}}]}
            data = ("data: " + json.dumps(chunk) + "\n\ndata: [DONE]\n\n").encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        else:
            body, status = {}, 200
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST = do_PUT = answer

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Proxy)
print(server.server_address[1], flush=True)
server.serve_forever()
