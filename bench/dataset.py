"""The data set of the benchmark: a copy of a real source tree with a few links and modes added,
one large file of random bytes, and their archives, as GNU tar, gzip, zstd, xz (one block and
several) and bzip2 make them."""
import json
import os
import shutil
import subprocess

# Bump when the layout changes, so that a kept data set of the old layout is rebuilt.
LAYOUT = 3
FIXED_TIME = 1_700_000_000  # times of the names added, so that every build is the same


def sh(cmd, cwd):
    subprocess.run(cmd, shell=True, check=True, cwd=cwd)


def write(path, text, mode):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def add_extras(tree):
    """Adds symbolic links (relative, absolute, to directories, dangling), hard links (within
    the addition and to files of the copied tree) and files and directories of modes 0700,
    0755 and 0600 below tree/tarbench, the same on every build."""
    top = os.path.join(tree, "tarbench")
    os.makedirs(os.path.join(top, "private", "inner"))
    os.makedirs(os.path.join(top, "bin"))
    os.makedirs(os.path.join(top, "links"))
    os.makedirs(os.path.join(top, "hard"))
    for i in range(4):
        write(os.path.join(top, "bin", f"run-{i}.sh"), f"#!/bin/sh\necho run {i}\n", 0o755)
    for i in range(3):
        write(os.path.join(top, f"secret-{i}.conf"), f"key = {i * 7919}\n", 0o600)
    write(os.path.join(top, "private", "key.pem"), "not a key\n" * 20, 0o600)
    write(os.path.join(top, "private", "inner", "deep.h"), "#define DEEP 1\n", 0o644)
    links = {
        "links/rel-file": "../bin/run-0.sh",
        "links/rel-dir": "../private",
        "links/up-two": "../../stdio.h",
        "links/abs-file": "/usr/include/stdio.h",
        "links/abs-dir": "/usr/include",
        "links/dangling": "no/such/file.h",
        "private/inner/to-key": "../key.pem",
    }
    for name, target in links.items():
        os.symlink(target, os.path.join(top, name))
    # Groups of two and three names inside the addition, one reaching into a 0700 directory.
    os.link(os.path.join(top, "bin", "run-1.sh"), os.path.join(top, "hard", "run-1.sh"))
    os.link(os.path.join(top, "secret-0.conf"), os.path.join(top, "hard", "secret-0.conf"))
    os.link(os.path.join(top, "secret-0.conf"), os.path.join(top, "private", "secret-0.conf"))
    # Second names for every 1000th file of the copy, so that links cross the whole archive.
    copied = []
    for dirpath, dirnames, filenames in os.walk(tree):
        dirnames.sort()
        if dirpath.startswith(top):
            continue
        for f in sorted(filenames):
            p = os.path.join(dirpath, f)
            if os.path.isfile(p) and not os.path.islink(p):
                copied.append(p)
    for i, p in enumerate(copied[::1000]):
        os.link(p, os.path.join(top, "hard", f"{i}-{os.path.basename(p)}"))
    # Modes last: the 0700 directories are filled by now.
    os.chmod(os.path.join(top, "private"), 0o700)
    os.chmod(os.path.join(top, "private", "inner"), 0o700)
    for dirpath, dirnames, filenames in os.walk(top, topdown=False):
        for f in filenames:
            os.utime(os.path.join(dirpath, f), (FIXED_TIME, FIXED_TIME), follow_symlinks=False)
        os.utime(dirpath, (FIXED_TIME, FIXED_TIME))


def build(root, tree_source, big_mib, log):
    """Makes the data set below root (src/tree, src/big/big.bin, tree.tar, big.tar,
    tree.tar.gz, tree.tar.zst, tree.tar.xz), or keeps one that is there with the same
    parameters. Returns the parameters."""
    params = {"layout": LAYOUT, "tree": os.path.abspath(tree_source), "big_mib": big_mib}
    stamp = os.path.join(root, "stamp.json")
    if os.path.exists(stamp):
        with open(stamp) as f:
            if json.load(f) == params:
                log(f"note: reusing the data set in {root}")
                return params
        log(f"note: the data set in {root} was made otherwise; building it again")
    for name in os.listdir(root) if os.path.isdir(root) else []:
        p = os.path.join(root, name)
        shutil.rmtree(p) if os.path.isdir(p) and not os.path.islink(p) else os.unlink(p)
    src = os.path.join(root, "src")
    log(f"building the data set in {root}")
    os.makedirs(os.path.join(src, "big"))
    shutil.copytree(tree_source, os.path.join(src, "tree"), symlinks=True)
    add_extras(os.path.join(src, "tree"))
    sh(f"head -c {big_mib}M /dev/urandom > big/big.bin", cwd=src)
    # Sorted names make the same archive from the same tree.
    sh("tar --sort=name -cf ../tree.tar tree && tar -cf ../big.tar big", cwd=src)
    # The three compressors run side by side; xz with one thread, as `tar cJf` makes it.
    # The multi-block xz is what `xz -T0` writes (blocks of three dictionaries).
    sh("gzip -6 -c tree.tar > tree.tar.gz & zstd -q -3 -c tree.tar > tree.tar.zst & "
       "xz -6 -T1 -c tree.tar > tree.tar.xz & xz -6 -T0 -c tree.tar > tree.tar.blocks.xz & "
       "bzip2 -9 -c tree.tar > tree.tar.bz2 & wait", cwd=root)
    for name in ("tree.tar.gz", "tree.tar.zst", "tree.tar.xz", "tree.tar.blocks.xz",
                 "tree.tar.bz2"):
        if os.path.getsize(os.path.join(root, name)) == 0:
            raise RuntimeError(f"could not make {name}")
    with open(stamp, "w") as f:
        json.dump(params, f)
    return params
