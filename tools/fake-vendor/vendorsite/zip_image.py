"""Generated ZIP archives of any size, never stored whole (ZipImage), and the ZIP records
they are made of."""
import struct
import zlib

from .bodies import Body
from .crc32 import crc32_combine, crc32_of_repeats
from .packages import match_package
from .text import enc, name_hash

_MARKER32 = 0xFFFFFFFF
_VERSION_STORED, _VERSION_ZIP64 = 20, 45
_MADE_BY_UNIX = (3 << 8) | _VERSION_ZIP64
# 14 November 2023, 12:00, in MS-DOS form: the bytes depend on nothing but name and size.
_DOS_TIME = 12 << 11
_DOS_DATE = ((2023 - 1980) << 9) | (11 << 5) | 14
_LOCAL_HEADER, _CENTRAL_HEADER, _ZIP64_EXTRA, _END, _ZIP64_END = 30, 46, 20, 22, 56 + 20
_BIG_NAME = b"grandMA3/update/image.bin"


def _local_header(name, crc, size, zip64):
    stated = _MARKER32 if zip64 else size
    head = struct.pack("<IHHHHHIIIHH", 0x04034B50, _VERSION_ZIP64 if zip64 else _VERSION_STORED, 0, 0,
                       _DOS_TIME, _DOS_DATE, crc, stated, stated, len(name), _ZIP64_EXTRA if zip64 else 0)
    return head + name + (struct.pack("<HHQQ", 1, 16, size, size) if zip64 else b"")


def _central_header(name, crc, size, offset, folder, zip64):
    stated = _MARKER32 if zip64 else size
    # Unix mode in the high half; the DOS folder bit too, for readers that only look there.
    attributes = (0o40755 << 16) | 0x10 if folder else 0o100644 << 16
    head = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, _MADE_BY_UNIX,
                       _VERSION_ZIP64 if zip64 else _VERSION_STORED, 0, 0, _DOS_TIME, _DOS_DATE, crc, stated,
                       stated, len(name), _ZIP64_EXTRA if zip64 else 0, 0, 0, 0, attributes, offset)
    return head + name + (struct.pack("<HHQQ", 1, 16, size, size) if zip64 else b"")


def _small_entries(name):
    match = match_package(name)
    version = match[1] if match else "unbekannt"
    texts = [
        ("grandMA3/", None),
        ("grandMA3/LIESMICH.txt",
         f"grandMA3 Softwarepaket\nDatei: {name}\nVersion: {version}\n\n"
         "Bitte lesen Sie vor dem Update die Release Notes.\n"
         "Den Inhalt dieses Ordners unverändert auf einen FAT32-formatierten USB-Stick kopieren.\n"),
        ("grandMA3/version.txt", version + "\n"),
        ("grandMA3/update/", None),
        ("grandMA3/update/manifest.json",
         f'{{\n  "file": "{name}",\n  "version": "{version}",\n  "id": "{name_hash(enc(name)):016x}"\n}}\n'),
    ]
    return [(path.encode(), b"" if text is None else enc(text), text is None) for path, text in texts]


class ZipImage(Body):
    """A ZIP archive of any size generated from a file name, never stored whole: a small
    grandMA3/ tree whose texts name the file, then grandMA3/update/image.bin filling the
    archive up to the requested size. Everything is stored, not compressed; image.bin is a
    1 MiB pseudo-random block seeded by the name, repeated and cut, its CRC combined from
    the block's. Past 4 GiB the big entry and the end records get their zip64 forms.

    Below the size the fixed entries need, the archive has that smallest size instead.
    Immutable after construction: threads share it freely."""

    BLOCK_SIZE = 1 << 20

    def __init__(self, name, total_size, edition=1):
        entries = _small_entries(name)
        small_local = sum(_LOCAL_HEADER + len(path) + len(data) for path, data, _ in entries)
        small_central = sum(_CENTRAL_HEADER + len(path) for path, _, _ in entries)
        # The zip64 records change the overhead, which changes the big entry's size, which
        # can decide whether they are needed. Switch each on when needed and keep it on: an
        # unnecessary zip64 record still makes a valid archive.
        self.zip64_entry = self.zip64_end = False
        for _ in range(4):
            extra = _ZIP64_EXTRA if self.zip64_entry else 0
            head_size = small_local + _LOCAL_HEADER + len(_BIG_NAME) + extra
            central_size = small_central + _CENTRAL_HEADER + len(_BIG_NAME) + extra
            overhead = head_size + central_size + _END + (_ZIP64_END if self.zip64_end else 0)
            self.big_size = max(0, total_size - overhead)
            need_entry = self.big_size >= _MARKER32
            need_end = head_size + self.big_size >= _MARKER32 or central_size >= _MARKER32
            if (need_entry and not self.zip64_entry) or (need_end and not self.zip64_end):
                self.zip64_entry |= need_entry
                self.zip64_end |= need_end
                continue
            break

        import hashlib  # here, not at the top: it costs start-up time every test pays
        seed = b"fake-vendor image.bin\0" + enc(name) + (b"" if edition == 1 else b"\0edition %d" % edition)
        block = hashlib.shake_256(seed).digest(min(self.BLOCK_SIZE, self.big_size))
        self.big_crc = 0
        if self.big_size:
            whole, rest = divmod(self.big_size, len(block))
            self.big_crc = crc32_of_repeats(zlib.crc32(block), len(block), whole)
            if rest:
                self.big_crc = crc32_combine(self.big_crc, zlib.crc32(block[:rest]), rest)

        head, offsets, crcs = bytearray(), [], []
        for path, data, _ in entries:
            offsets.append(len(head))
            crcs.append(zlib.crc32(data))
            head += _local_header(path, crcs[-1], len(data), False) + data
        big_offset = len(head)
        head += _local_header(_BIG_NAME, self.big_crc, self.big_size, self.zip64_entry)

        central_offset = len(head) + self.big_size
        tail = bytearray()
        for (path, data, folder), offset, crc in zip(entries, offsets, crcs):
            tail += _central_header(path, crc, len(data), offset, folder, False)
        tail += _central_header(_BIG_NAME, self.big_crc, self.big_size, big_offset, False, self.zip64_entry)
        central_size = len(tail)
        count = len(entries) + 1
        if self.zip64_end:
            end_record_offset = central_offset + len(tail)
            tail += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, _MADE_BY_UNIX, _VERSION_ZIP64, 0, 0, count, count,
                                central_size, central_offset)
            tail += struct.pack("<IIQI", 0x07064B50, 0, end_record_offset, 1)
        tail += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, central_size,
                            min(central_offset, _MARKER32), 0)

        self.head, self.block, self.tail = memoryview(bytes(head)), memoryview(block), memoryview(bytes(tail))
        self.size = len(head) + self.big_size + len(tail)

    def pieces(self, start, end):
        head_len, big = len(self.head), self.big_size
        pos = start
        while pos < end:
            if pos < head_len:
                view = self.head[pos:]
            elif pos < head_len + big:
                offset = pos - head_len
                in_block = offset % len(self.block)
                view = self.block[in_block:in_block + min(len(self.block) - in_block, big - offset)]
            else:
                view = self.tail[pos - head_len - big:]
            view = view[:end - pos]
            yield view
            pos += len(view)
