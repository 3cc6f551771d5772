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


def pax_record(records, typeflag=b"x", name=b"PaxHeaders/entry"):
    """A pax extended header ('x', or 'g' for a global one) carrying `records`, a list of
    (keyword, value) pairs of str or bytes, each written as "LENGTH KEYWORD=VALUE\\n"."""
    body = b""
    for key, value in records:
        key = key.encode() if isinstance(key, str) else key
        value = value.encode() if isinstance(value, str) else value
        rest = b" %s=%s\n" % (key, value)
        length = len(rest) + 1
        while len(str(length)) + len(rest) != length:  # the length counts its own digits
            length = len(str(length)) + len(rest)
        body += b"%d%s" % (length, rest)
    return header(name=name, typeflag=typeflag, size=len(body), magic=b"ustar\x0000") + \
        data_blocks(body)
