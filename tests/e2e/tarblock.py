"""Builds tar header blocks field by field, including malformed ones, for fixtures."""

FIELDS = [  # name, offset, width
    ("name", 0, 100), ("mode", 100, 8), ("uid", 108, 8), ("gid", 116, 8),
    ("size", 124, 12), ("mtime", 136, 12), ("chksum", 148, 8), ("typeflag", 156, 1),
    ("linkname", 157, 100), ("magic", 257, 6), ("version", 263, 2), ("uname", 265, 32),
    ("gname", 297, 32), ("devmajor", 329, 8), ("devminor", 337, 8), ("prefix", 345, 155),
]
OFFSETS = {name: (off, width) for name, off, width in FIELDS}


def octal(value, width):
    """`value` as width-1 octal digits and a NUL."""
    return b"%0*o\0" % (width - 1, value)


def base256(value, width):
    """`value` in the GNU base-256 form over `width` bytes."""
    if value < 0:
        value += 1 << (8 * width)
        data = value.to_bytes(width, "big")
        return b"\xff" + data[1:]
    return b"\x80" + value.to_bytes(width - 1, "big")


def header(name=b"file", mode=0o644, uid=0, gid=0, size=0, mtime=1142328413,
           typeflag=b"0", linkname=b"", magic=b"ustar  \0", uname=b"", gname=b"",
           devmajor=None, devminor=None, prefix=b"", raw=None, checksum=True):
    """One 512-byte header block. Numbers may be ints (octal) or raw bytes; `raw` maps field
    names to exact bytes that replace whatever was put there."""
    block = bytearray(512)

    def put(field, data):
        off, width = OFFSETS[field]
        data = data[:width]
        block[off:off + len(data)] = data

    def num(field, value):
        off, width = OFFSETS[field]
        put(field, value if isinstance(value, bytes) else octal(value, width))

    put("name", name if isinstance(name, bytes) else name.encode())
    num("mode", mode)
    num("uid", uid)
    num("gid", gid)
    num("size", size)
    num("mtime", mtime)
    put("typeflag", typeflag)
    put("linkname", linkname if isinstance(linkname, bytes) else linkname.encode())
    block[257:265] = magic[:8].ljust(8, b"\0")
    put("uname", uname)
    put("gname", gname)
    if devmajor is not None:
        num("devmajor", devmajor)
    if devminor is not None:
        num("devminor", devminor)
    put("prefix", prefix)
    for field, data in (raw or {}).items():
        off, width = OFFSETS[field]
        block[off:off + width] = data.ljust(width, b"\0")[:width]
    if checksum:
        block[148:156] = b" " * 8
        block[148:156] = b"%06o\0 " % sum(block)
    return bytes(block)


def data_blocks(data):
    """`data` padded with NULs to a multiple of 512 bytes."""
    return data + b"\0" * (-len(data) % 512)


def entry(name, data=b"", **fields):
    """A regular-file entry: header and data blocks."""
    return header(name=name, size=len(data), **fields) + data_blocks(data)


def long_record(text, typeflag=b"L", size=None):
    """A GNU ././@LongLink record carrying `text`."""
    return header(name=b"././@LongLink", typeflag=typeflag,
                  size=len(text) if size is None else size) + data_blocks(text)


def end_of_archive():
    return b"\0" * 1024


def archive(tmp_path, *parts):
    """Writes `parts` and the end-of-archive blocks to tmp_path/a.tar; returns its name."""
    path = tmp_path / "a.tar"
    path.write_bytes(b"".join(parts) + end_of_archive())
    return str(path)


def pax_record(key, value):
    """One extended-header record: its length counts itself."""
    key = key if isinstance(key, bytes) else key.encode()
    value = value if isinstance(value, bytes) else str(value).encode()
    body = b" " + key + b"=" + value + b"\n"
    length = len(body) + 1
    while len(b"%d" % length) + len(body) != length:
        length += 1
    return b"%d" % length + body


def pax_header(*records, typeflag=b"x", name=b"PaxHeaders/f", raw=None, magic=b"ustar  \0"):
    """An extended header ('x', or 'g' for a global one) of (key, value) pairs, or of
    `raw` data as it stands."""
    data = raw if raw is not None else b"".join(pax_record(k, v) for k, v in records)
    return header(name=name, typeflag=typeflag, size=len(data), magic=magic) + data_blocks(data)
