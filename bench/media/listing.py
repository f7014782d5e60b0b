#!/usr/bin/env python3
"""How long after an insert a large disc's files are listed at media/<letter> (manual; not in the suite).

Two discs: one of 20,000 folders (one small file each) and one of 100,000
files in 100 folders. Each is made with genisoimage, put in a container,
inserted into drive E with solmount while soldrive runs in the foreground,
and `find media/E | wc -l` is repeated until it counts every entry (or the
limit passes). Prints the seconds from the insert to the whole listing (the
goal is 2 s) beside fuseiso mounting the same ISO and listing it once, and
the machine's load (a shared machine: compare the two, not the seconds). Needs FUSE: run as root, or with /dev/fuse 0666 as a desktop has
it.

    bench/media/listing.py --bin build/bin [--limit 300]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time


def make_tree(root, folders, files_per_folder):
    for d in range(folders):
        folder = os.path.join(root, "D%05d" % d)
        os.makedirs(folder)
        for f in range(files_per_folder):
            with open(os.path.join(folder, "F%04d.TXT" % f), "w") as out:
                out.write("x")
    return 1 + folders + folders * files_per_folder  # find lists the top folder too


def measure(args, env, root, work, name, folders, files_per_folder):
    tree = os.path.join(work, name)
    expected = make_tree(tree, folders, files_per_folder)
    iso = os.path.join(work, name + ".iso")
    subprocess.run(["genisoimage", "-quiet", "-R", "-o", iso, tree], check=True)
    images = os.path.join(root, "drive_c", "IMAGES")
    os.makedirs(images, exist_ok=True)
    container = os.path.join(images, name.upper() + ".TWK")
    subprocess.run([os.path.join(args.bin, "twk"), "create", iso, container], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    media = os.path.join(root, "media", "E")
    start = time.time()
    subprocess.run([os.path.join(args.bin, "solmount"), "C:\\IMAGES\\" + name.upper() + ".TWK", "/D:E"], env=env,
                   check=True)
    counted = 0
    while time.time() - start < args.limit:
        listed = subprocess.run("find %s 2>/dev/null | wc -l" % media, shell=True, capture_output=True, text=True)
        counted = int(listed.stdout.strip() or 0)
        if counted >= expected:
            break
        time.sleep(0.05)
    seconds = time.time() - start
    subprocess.run([os.path.join(args.bin, "solmount"), "/E", "/D:E"], env=env, check=False)
    return expected, counted, seconds, peer_listing(iso, work)


def peer_listing(iso, work):
    """Seconds from fuseiso's mount of the ISO to one whole `find` of it; None without fuseiso."""
    folder = os.path.join(work, "fuseiso")
    os.makedirs(folder, exist_ok=True)
    start = time.time()
    try:
        subprocess.run(["fuseiso", iso, folder], check=True, stderr=subprocess.DEVNULL)
    except (OSError, subprocess.CalledProcessError):
        return None
    try:
        subprocess.run("find %s | wc -l" % folder, shell=True, capture_output=True, check=True)
        return time.time() - start
    finally:
        subprocess.run(["fusermount3", "-u", folder], check=False)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="folder with soldrive, solhost, solmount and twk")
    parser.add_argument("--limit", type=float, default=300, help="seconds to wait for a whole listing")
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "root")
        env = dict(os.environ, SOLVANE_ROOT=root)
        subprocess.run([os.path.join(args.bin, "solhost"), "init", "--drives", "2", "--system", "95"], env=env,
                       check=True, stdout=subprocess.DEVNULL)
        service = subprocess.Popen([os.path.join(args.bin, "soldrive"), "--foreground"], env=env,
                                   stderr=open(os.path.join(work, "soldrive.log"), "w"))
        time.sleep(1)
        try:
            for name, folders, files in (("folders", 20000, 1), ("files", 100, 1000)):
                expected, counted, seconds, peer = measure(args, env, root, work, name, folders, files)
                print("%-8s %6d entries: %d listed %.2f s after the insert%s; fuseiso: %s" %
                      (name, expected, counted, seconds, "" if counted >= expected else " (limit reached)",
                       "%.2f s" % peer if peer is not None else "not installed"))
            print("load:    %.2f %.2f %.2f (1, 5, 15 min) on %d processors" % (os.getloadavg() + (os.cpu_count(),)))
        finally:
            service.terminate()
            service.wait()


if __name__ == "__main__":
    sys.exit(main())
