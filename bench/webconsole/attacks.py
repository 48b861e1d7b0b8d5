#!/usr/bin/env python3
"""What hostile clients cost a running web console, measured from outside.

usage: attacks.py CONSOLE_URL TOKEN_FILE PID
Runs against a live program (for example `bash scripts/demo --console PORT`; PID is its Dovrelay
process) and prints, phase by phase, the answers the console gave, how long it held the
connections, and the program's resident memory (peak during the phase, sampled every 50 ms):
  bodies    20 parallel POST /login with a 10 MB body each
  guesses   1000 wrong tokens over 200 connections (5 pipelined on each)
  silent    200 connections that send nothing
  slow      200 connections that send one header byte a second
and after each phase the time a right-token GET /api/status takes.
"""
import re, socket, sys, threading, time
from collections import Counter
from urllib.parse import urlparse


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Peak:
    def __init__(self, pid):
        self.pid, self.peak, self.stop = pid, rss_kib(pid), False
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop:
            self.peak = max(self.peak, rss_kib(self.pid))
            time.sleep(0.05)

    def end(self):
        self.stop = True
        self.thread.join()
        return self.peak


def connect(host, port):
    s = socket.create_connection((host, port), timeout=60)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def statuses(data):
    # Answers follow each other with no line break between a body and the next status line.
    return [int(code) for code in re.findall(rb"HTTP/1\.1 (\d{3}) ", data)]


def read_all(s, until_answers=None):
    data = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
            if until_answers and len(statuses(data)) >= until_answers:
                break
    except OSError:
        pass
    return data


def right_token_ms(host, port, token):
    t = time.monotonic()
    s = connect(host, port)
    s.sendall(f"GET /api/status HTTP/1.1\r\nHost: {host}:{port}\r\nAuthorization: Bearer {token}\r\n"
              "Connection: close\r\n\r\n".encode())
    answer = statuses(read_all(s))
    s.close()
    return answer, round((time.monotonic() - t) * 1000)


def parallel(n, work):
    results, threads = [None] * n, []
    for i in range(n):
        th = threading.Thread(target=lambda i=i: results.__setitem__(i, work(i)))
        th.start()
        threads.append(th)
    for th in threads:
        th.join()
    return results


def main():
    url, token_file, pid = urlparse(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    host, port = url.hostname, url.port
    token = open(token_file).read().strip()
    print(f"baseline: {rss_kib(pid)} KiB resident; right token {right_token_ms(host, port, token)}")

    def body(i):
        s = connect(host, port)
        t = time.monotonic()
        size = 10 * 1024 * 1024
        s.sendall(f"POST /login HTTP/1.1\r\nHost: {host}:{port}\r\nContent-Type: "
                  f"application/x-www-form-urlencoded\r\nContent-Length: {size}\r\n\r\n".encode())
        sent = 0
        try:
            block = b"a" * 65536
            while sent < size:
                s.sendall(block)
                sent += len(block)
        except OSError:
            pass
        answer = statuses(read_all(s))
        return answer, sent, time.monotonic() - t

    def hold(send_slowly):
        def work(i):
            t = time.monotonic()
            try:
                s = connect(host, port)
            except OSError:
                return ["refused"], 0
            if send_slowly:
                s.settimeout(1)
                line = f"GET /api/status HTTP/1.1\r\nHost: {host}:{port}\r\nX-Slow: ".encode() + b"a" * 60
                data = b""
                for byte in line:
                    try:
                        s.sendall(bytes([byte]))
                        chunk = s.recv(65536)
                        if not chunk:
                            break
                        data += chunk
                    except socket.timeout:
                        continue
                    except OSError:
                        break
                answer = statuses(data) or ["closed"]
            else:
                answer = statuses(read_all(s)) or ["closed"]
            return answer, time.monotonic() - t
        return work

    def guesses(i):
        s = connect(host, port)
        burst = b"".join(f"GET /api/status HTTP/1.1\r\nHost: {host}:{port}\r\nAuthorization: Bearer "
                         f"{i:04d}{j}\r\n\r\n".encode() for j in range(5))
        s.sendall(burst)
        answer = statuses(read_all(s, 5))
        s.close()
        return answer

    def phase(name, n, work):
        peak = Peak(pid)
        t = time.monotonic()
        results = parallel(n, work)
        took = time.monotonic() - t
        return results, took, peak.end()

    results, took, peak = phase("bodies", 20, body)
    print(f"bodies: 20 x 10 MB in {took:.1f} s, answers {dict(Counter(a for r in results for a in r[0]))}, "
          f"body bytes written before the answer: max {max(r[1] for r in results) // 1024} KiB; peak {peak} KiB "
          f"resident; right token {right_token_ms(host, port, token)}")
    results, took, peak = phase("guesses", 200, guesses)
    print(f"guesses: 1000 over 200 connections in {took:.1f} s, answers "
          f"{dict(Counter(a for r in results for a in r))}; peak {peak} KiB resident; right token at once "
          f"{right_token_ms(host, port, token)}")
    time.sleep(3.5)
    print(f"3.5 s later: right token {right_token_ms(host, port, token)}")
    for name, slowly in (("silent", False), ("slow", True)):
        results, took, peak = phase(name, 200, hold(slowly))
        print(f"{name}: 200 connections, answers {dict(Counter(a for r in results for a in r[0]))}, all ended "
              f"after {took:.1f} s (longest held {max(r[-1] for r in results):.1f} s); peak {peak} KiB resident; "
              f"right token {right_token_ms(host, port, token)}")


if __name__ == "__main__":
    main()
