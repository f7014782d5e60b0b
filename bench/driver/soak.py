#!/usr/bin/env python3
"""Soak of the drive service under hostile local clients (manual; not in the suite).

A fresh host root with 20 drives, each holding a container of its own (hard
links of one file), soldrive in the foreground, and for the given time:
  - half the clients read their drive over NBD as fast as they can;
  - a quarter are hostile: NBD clients that send 16 reads of 4 MiB and never
    read a reply, and device-socket clients that trickle one byte every 1.5 s;
  - a quarter connect and leave (NBD handshake and one read; device sockets);
while solmount inserts and ejects on a drive of its own. Beside them, in both
runs, signed-in clients (over the Unix socket and over TCP) that read, idle
and read again, and one reader timing each 1 MiB read. The hostile run adds
the resource attacks:
  - greedy clients: 16 reads of 32 MiB each, never reading a reply;
  - write headers: WRITE requests announcing 32 MiB whose data never comes;
  - a flood of TCP connections that never finish their handshake.
A quiet run (no hostile clients) comes first. Prints the readers' throughput
of both runs, the slowest solmount, the service's largest resident size and
descriptor count, how many signed-in clients were cut off, and the worst
1 MiB read, beside the machine's load.

    bench/driver/soak.py --bin build/bin [--seconds 60] [--drives 20] [--clients 50]
"""

import argparse
import multiprocessing as mp
import os
import random
import socket
import struct
import subprocess
import sys
import tempfile
import time

NBD_OPT = 0x49484156454F5054
NBD_REQ = 0x25609513


def recv_exact(s, n):
    out = bytearray()
    while len(out) < n:
        chunk = s.recv(n - len(out))
        if not chunk:
            raise ConnectionError("closed")
        out += chunk
    return bytes(out)


def nbd_open(path, letter):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(path)
    return nbd_open_on(s, letter)


def nbd_open_on(s, letter):
    recv_exact(s, 18)
    s.sendall(struct.pack(">I", 3))
    name = letter.encode()
    data = struct.pack(">I", len(name)) + name + struct.pack(">H", 0)
    s.sendall(struct.pack(">QII", NBD_OPT, 7, len(data)) + data)
    size = 0
    while True:
        _, _, kind, length = struct.unpack(">QIII", recv_exact(s, 20))
        body = recv_exact(s, length)
        if kind == 1:
            return s, size
        if kind == 3 and length >= 12 and struct.unpack(">H", body[:2])[0] == 0:
            size = struct.unpack(">Q", body[2:10])[0]
        elif kind != 3:
            raise ConnectionError("export refused")


def nbd_read(s, offset, length, cookie=1):
    s.sendall(struct.pack(">IHHQQI", NBD_REQ, 0, 0, cookie, offset, length))
    _, error, _ = struct.unpack(">IIQ", recv_exact(s, 16))
    if error:
        raise IOError("read error %d" % error)
    recv_exact(s, length)


def reader(path, letter, until, result):
    total, errors = 0, 0
    while time.time() < until:
        try:
            s, size = nbd_open(path, letter)
            chunk = 256 * 1024
            while time.time() < until:
                nbd_read(s, random.randrange(0, size - chunk, 2048), chunk)
                total += chunk
        except (OSError, ConnectionError) as e:
            errors += 1
            if errors <= 3 and os.environ.get("SOAK_DEBUG"):
                print("reader %s: %s" % (letter, e), file=sys.stderr)
            time.sleep(0.05)
    result.put((total, errors))


def stuck(path, letter, until):
    while time.time() < until:
        try:
            s, _ = nbd_open(path, letter)
            s.sendall(b"".join(struct.pack(">IHHQQI", NBD_REQ, 0, 0, i, 0, 4 << 20) for i in range(16)))
            while time.time() < until:
                time.sleep(0.5)
                s.send(b"")  # still here; never reads
        except (OSError, ConnectionError):
            time.sleep(0.2)


def nbd_open_tcp(port, letter):
    """nbd_open over TCP: the service offers TLS, so a plain client is let in."""
    s = socket.create_connection(("127.0.0.1", port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return nbd_open_on(s, letter)


def unanswered(path, letter, until, command, count):
    """Sends `count` requests of 32 MiB (reads whose replies it never takes, or
    write headers whose data never comes) and holds the connection open."""
    while time.time() < until:
        try:
            s, _ = nbd_open(path, letter)
            s.sendall(b"".join(struct.pack(">IHHQQI", NBD_REQ, 0, command, i, 0, 32 << 20) for i in range(count)))
            while time.time() < until:
                time.sleep(0.5)
                s.send(b"")
        except (OSError, ConnectionError):
            time.sleep(0.2)


def tcp_flood(port, until, held=200):
    """Connections that never send a byte: at most `held` open, the oldest replaced."""
    open_ = []
    while time.time() < until:
        try:
            open_.append(socket.create_connection(("127.0.0.1", port)))
        except OSError:
            time.sleep(0.05)
        if len(open_) > held:
            open_.pop(0).close()
        time.sleep(0.005)
    for s in open_:
        s.close()


def signed_in(opener, until, result):
    """Enters the export, then reads 1 MiB every 2 s; counts the times it was cut off."""
    cut, reads = 0, 0
    while time.time() < until:
        try:
            s, size = opener()
        except (OSError, ConnectionError):
            time.sleep(0.2)
            continue
        try:
            while time.time() < until:
                nbd_read(s, random.randrange(0, size - (1 << 20), 2048), 1 << 20)
                reads += 1
                time.sleep(2)
        except (OSError, ConnectionError):
            if time.time() < until:
                cut += 1
    result.put((cut, reads))


def timed_reader(path, letter, until, result):
    """One 1 MiB read after another; the slowest."""
    worst, reads = 0.0, 0
    while time.time() < until:
        try:
            s, size = nbd_open(path, letter)
            while time.time() < until:
                start = time.time()
                nbd_read(s, random.randrange(0, size - (1 << 20), 2048), 1 << 20)
                worst = max(worst, time.time() - start)
                reads += 1
        except (OSError, ConnectionError):
            time.sleep(0.05)
    result.put((worst, reads))


def trickle(device, until):
    frame = struct.pack("<II", 0x51524453, 12) + struct.pack("<III", 1, 0, 0)
    while time.time() < until:
        try:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(device)
            for b in frame:
                if time.time() >= until:
                    break
                s.send(bytes([b]))
                time.sleep(1.5)
        except OSError:
            time.sleep(0.2)


def churn(path, device, letter, until):
    while time.time() < until:
        try:
            s, _ = nbd_open(path, letter)
            nbd_read(s, 16 * 2048, 2048)
            s.close()
            d = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            d.connect(device)
            d.close()
        except (OSError, ConnectionError):
            time.sleep(0.05)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def clients_cpu(readers, procs):
    """CPU seconds of the readers and of the other clients (ended, not yet reaped)."""
    mine, others = 0.0, 0.0
    for i, p in enumerate(procs):
        try:
            used = cpu_seconds(p.pid)
        except OSError:
            continue
        if i < readers:
            mine += used
        else:
            others += used
    return mine, others


def service_sample(pid):
    rss = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return rss, len(os.listdir("/proc/%d/fd" % pid))


def run(args, env, root, hostile):
    nbd = os.path.join(root, "sockets", "nbd.sock")
    device = os.path.join(root, "sockets", "dev-solmount.sock")
    letters = [chr(ord("D") + i) for i in range(args.drives)]
    own, served = letters[-1], letters[:-1]
    log = open(os.environ["SOAK_DEBUG"] + ("-hostile" if hostile else "-quiet"), "w") if os.environ.get("SOAK_DEBUG") \
        else subprocess.DEVNULL
    address = os.path.join(root, "run", "nbd-tcp.address")
    if os.path.exists(address):
        os.unlink(address)
    service = subprocess.Popen([os.path.join(args.bin, "soldrive"), "--foreground", "--listen", "127.0.0.1:0",
                                "--tls", "on", "--tls-psk", os.path.join(root, "keys.psk")], env=env, stderr=log)
    for _ in range(200):
        if os.path.exists(nbd) and os.path.exists(device) and os.path.exists(address):
            break
        time.sleep(0.05)
    time.sleep(0.5)
    with open(address) as f:
        port = int(f.read().strip().rsplit(":", 1)[1])
    until = time.time() + args.seconds
    results = mp.Queue()
    procs = []
    readers = args.clients // 2
    for i in range(readers):
        procs.append(mp.Process(target=reader, args=(nbd, served[i % len(served)], until, results)))
    watched = mp.Queue()
    watchers = []
    for i in range(4):
        opener = (lambda l=served[i]: nbd_open(nbd, l)) if i % 2 == 0 else (lambda l=served[i]: nbd_open_tcp(port, l))
        watchers.append(mp.Process(target=signed_in, args=(opener, until, watched)))
    timed = mp.Queue()
    watchers.append(mp.Process(target=timed_reader, args=(nbd, served[0], until, timed)))
    if hostile:
        quarter = args.clients // 4
        for i in range(quarter):
            target = (stuck, (nbd, served[i % len(served)], until)) if i % 2 == 0 else (trickle, (device, until))
            procs.append(mp.Process(target=target[0], args=target[1]))
        for i in range(args.greedy):
            procs.append(mp.Process(target=unanswered, args=(nbd, served[i % len(served)], until, 0, 16)))
        for i in range(args.writers):
            procs.append(mp.Process(target=unanswered, args=(nbd, served[i % len(served)], until, 1, 64)))
        procs.append(mp.Process(target=tcp_flood, args=(port, until)))
        for i in range(args.clients - readers - quarter):
            procs.append(mp.Process(target=churn, args=(nbd, device, served[i % len(served)], until)))
    for p in procs + watchers:
        p.start()
    slowest, cycles, rss, fds = 0.0, 0, 0, 0
    solmount = os.path.join(args.bin, "solmount")
    while time.time() < until:
        for argv in ([solmount, "C:\\IMAGES\\OWN.TWK", "/D:" + own], [solmount, "/E", "/D:" + own]):
            start = time.time()
            subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
            slowest = max(slowest, time.time() - start)
        cycles += 1
        r, f = service_sample(service.pid)
        rss, fds = max(rss, r), max(fds, f)
    counts = [results.get() for _ in range(readers)]
    watch = [watched.get() for _ in range(4)]
    worst, timed_reads = timed.get()
    total, errors = sum(c[0] for c in counts), sum(c[1] for c in counts)
    time.sleep(1)  # the clients end at `until`; their CPU time is read before they are reaped
    used = clients_cpu(readers, procs)
    for p in procs + watchers:
        p.join(timeout=10)
        if p.is_alive():
            p.terminate()
    service_cpu = cpu_seconds(service.pid)
    service.terminate()
    service.wait()
    cut = sum(w[0] for w in watch)
    return (total / args.seconds / (1 << 20), errors, slowest, cycles, rss, fds, service_cpu) + used + \
        (cut, sum(w[1] for w in watch), worst, timed_reads)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="folder with soldrive, solhost, solmount and twk")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--drives", type=int, default=20)
    parser.add_argument("--clients", type=int, default=50)
    parser.add_argument("--greedy", type=int, default=20, help="clients with 32 MiB reads they never take")
    parser.add_argument("--writers", type=int, default=8, help="clients sending WRITE headers without data")
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "root")
        env = dict(os.environ, SOLVANE_ROOT=root)
        subprocess.run([os.path.join(args.bin, "solhost"), "init", "--drives", str(args.drives), "--system", "95"],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(root, "keys.psk"), "w") as f:
            f.write("soak:" + os.urandom(32).hex() + "\n")
        os.chmod(os.path.join(root, "keys.psk"), 0o600)
        tree = os.path.join(work, "tree")
        os.makedirs(tree)
        with open(os.path.join(tree, "DATA.BIN"), "wb") as f:
            f.write(os.urandom(32 << 20))
        iso = os.path.join(work, "game.iso")
        subprocess.run(["genisoimage", "-quiet", "-o", iso, tree], check=True)
        images = os.path.join(root, "drive_c", "IMAGES")
        os.makedirs(images, exist_ok=True)
        subprocess.run([os.path.join(args.bin, "twk"), "create", "--compress", iso, os.path.join(images, "GAME.TWK")],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        # Every drive but the last holds a container of its own when the
        # service boots (a catalogue entry sits in one drive at a time: one
        # container named for 19 drives is put back into one drive by the
        # first solmount run, and the readers of the others find no disc).
        # Hard links: one file's bytes under 20 names.
        names = ["GAME%02d.TWK" % i for i in range(args.drives - 1)] + ["OWN.TWK"]
        for name in names:
            os.link(os.path.join(images, "GAME.TWK"), os.path.join(images, name))
        paths = ["C:\\IMAGES\\" + name for name in names]
        letters = "".join(chr(ord("D") + i) for i in range(args.drives))
        values = {"ContainerFiles": ";".join(paths[:-1]) + ";;", "ContainerIndex": ";".join(paths),
                  "Default Mounts": letters}
        for value, data in values.items():
            subprocess.run([os.path.join(args.bin, "solhost"), "reg", "add", "HKLM\\Software\\Brannock\\Solvane",
                            "/v", value, "/d", data, "/f"], env=env, check=True, stdout=subprocess.DEVNULL)
        print("soak: %d drives, %d clients, %d s per run; hostile run adds %d greedy readers, %d write-header "
              "clients, a flood of 200 TCP connections" % (args.drives, args.clients, args.seconds, args.greedy,
                                                          args.writers))
        line = ("readers %.1f MiB/s (%d reconnects after errors), slowest solmount %.3f s (%d insert/eject "
                "cycles), service max RSS %d KiB, max descriptors %d; CPU seconds: service %.1f, readers %.1f, "
                "other clients %.1f;\n         signed-in clients cut off %d times (%d reads), worst 1 MiB read "
                "%.3f s (%d reads)")
        quiet = run(args, env, root, False)
        print("quiet:   " + line % quiet)
        loud = run(args, env, root, True)
        print("hostile: " + line % loud)
        print("load:    %.2f %.2f %.2f (1, 5, 15 min) on %d processors" % (os.getloadavg() + (os.cpu_count(),)))
        print("ratio:   %.2f of quiet throughput" % (loud[0] / quiet[0] if quiet[0] else 0))


if __name__ == "__main__":
    sys.exit(main())
