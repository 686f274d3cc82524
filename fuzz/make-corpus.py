#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Each seed is a short input that reaches one branch of the code under test; the fuzzer grows its
own corpus from them (in build-fuzz/corpus/, never committed). Run it again after changing a seed
here: python3 fuzz/make-corpus.py
"""
import pathlib
import shutil

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / "corpus"

SOH, EOT, DLE = 0x01, 0x04, 0x10
LINK_READ_SIZE = 245


# ---------------------------------------------------------------------------- frames

def crc16(data):
    """CRC-16 with polynomial 0x1021, initial value 0, not reflected, bit by bit."""
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def escape(body):
    out = bytearray()
    for b in body:
        if b in (SOH, EOT, DLE):
            out.append(DLE)
        out.append(b)
    return bytes(out)


def frame(payload, crc=None):
    """SOH, the payload and its CRC (low byte first) escaped, EOT."""
    crc = crc16(payload) if crc is None else crc
    return bytes([SOH]) + escape(bytes(payload) + bytes([crc & 0xFF, crc >> 8])) + bytes([EOT])


def reads_of(size):
    """The decoder target's first byte: it cuts the rest into reads of `size` bytes."""
    assert 1 <= size <= LINK_READ_SIZE
    return bytes([size - 1])


def frame_seeds():
    version = frame([0x01, 0x02, 0x07])
    escaped = frame([0x03, 0x01, 0x04, 0x10, 0x00])
    cut = escaped.index(DLE, 1) + 1  # a read that ends right after a DLE
    longest = frame([0x03] + [i & 0xFF for i in range(249)])  # 252 decoded bytes: accepted
    too_long = frame([0x03] + [i & 0xFF for i in range(250)])  # 253: lost
    all_escaped = frame([0x10] * 250)  # every body byte escaped: the longest stream of one frame
    hid_report = (version + b"\xff" * 64)[:64] * 2  # filler behind a frame, as the USB link reads
    return {
        "version-response": reads_of(64) + version,
        "byte-at-a-time": reads_of(1) + escaped,
        "read-ends-after-dle": reads_of(cut) + escaped,
        "bad-crc-then-good": reads_of(LINK_READ_SIZE) + frame([0x02], crc=0x1234) + version,
        "two-frames-one-read": reads_of(LINK_READ_SIZE) + version + frame([0x04, 0x34, 0x12]),
        "longest-accepted": reads_of(LINK_READ_SIZE) + longest,
        "one-byte-too-long": reads_of(LINK_READ_SIZE) + too_long,
        "every-byte-escaped": reads_of(100) + all_escaped,
        "noise-before-frame": reads_of(7) + b"\x00\x04\x10\xff\x10" + version,
        "empty-payload": reads_of(16) + bytes([SOH, 0, 0, EOT]) + version,
        "soh-restarts-frame": reads_of(16) + version[:3] + version,
        "hid-reports-with-filler": reads_of(64) + hid_report,
        "dle-at-end": reads_of(3) + version[:-1] + bytes([DLE]),
    }


# ---------------------------------------------------------------------------- Intel HEX texts

def record(rtype, address, data, end="\r\n", upper=False, checksum=None, count=None):
    body = [len(data) if count is None else count, address >> 8, address & 0xFF, rtype] + list(data)
    sum_ = (0x100 - sum(body)) & 0xFF if checksum is None else checksum
    text = "".join("%02x" % b for b in body + [sum_])
    return ":" + (text.upper() if upper else text) + end


def ela(value, **kw):
    return record(0x04, 0, [value >> 8, value & 0xFF], **kw)


def esa(value, **kw):
    return record(0x02, 0, [value >> 8, value & 0xFF], **kw)


def data(address, n, first=0, **kw):
    return record(0x00, address, [(first + i) & 0xFF for i in range(n)], **kw)


EOF = ":00000001FF\r\n"


def hex_seeds():
    firmware_head = (HERE.parent / "res" / "firmware.hex").read_bytes().split(b"\n")[:12]
    return {
        # The shape of the built-in firmware: boot-region records first, runs out of order.
        "firmware-head": b"\n".join(firmware_head) + b"\n" + EOF.encode(),
        "few-records": ela(0x0000) + ela(0x1FC0) + data(0x0BF0, 4) + ela(0x0000) + ela(0x1D00)
        + data(0x5190, 16) + data(0x5180, 16, 0x80) + data(0x51A0, 8) + data(0x51A8, 12) + EOF,
        "lf-upper-case": ela(0x9D00, end="\n", upper=True) + data(0x0002, 5, end="\n", upper=True)
        + ":00000001FF\n",
        "last-line-without-end": ela(0x1D00) + data(0x0010, 3) + ":00000001FF",
        "segment-and-start-records": esa(0x1000) + data(0x0000, 4) + record(0x03, 0, [0, 0, 1, 0])
        + ela(0x1D00) + data(0x0100, 4) + record(0x05, 0, [0x9D, 0, 0, 0]) + data(0x0104, 4)
        + record(0x06, 0, []) + EOF,
        "records-after-end": ela(0x1D00) + data(0x0000, 4) + EOF + ela(0x1D00) + data(0x0010, 2),
        "blank-line": ela(0x1D00) + data(0x0000, 4) + "\r\n" + data(0x0004, 4) + EOF,
        "not-a-record": ela(0x1D00) + "data\r\n" + data(0x0004, 4) + EOF,
        "colon-only": ela(0x1D00) + ":\r\n" + data(0x0004, 4) + EOF,
        "odd-digits-and-bad-digit": ela(0x1D00) + ":0400000001020304f\r\n"
        + ":04000400010g0304ef\r\n" + EOF,
        "bad-checksum-and-count": ela(0x1D00) + data(0x0000, 4, checksum=0x00)
        + data(0x0010, 4, count=6) + data(0x0020, 4, count=2) + record(0x00, 0x0030, [], count=0)
        + ":0400\r\n" + EOF,
        # The first and the last bytes of the image, apart: one text spanning the image would cost
        # a CRC over all of its 5 MiB for every input derived from it.
        "image-start": ela(0x9D00) + data(0x0002, 1) + data(0x0000, 1) + EOF,
        "image-end": ela(0x1D4F) + data(0xFFFD, 3) + data(0xFFF0, 4) + EOF,
        "outside-the-image": data(0x0000, 4) + ela(0x1D50) + data(0x0000, 4) + ela(0x1FC0)
        + data(0x0000, 4) + ela(0xFFFF) + data(0xFFF8, 16) + ela(0xBD00) + data(0, 2) + EOF,
        "data-of-zero-bytes": ela(0x1D00) + data(0x0100, 0) + data(0x0200, 2) + EOF,
    }


def long_line_seeds():
    """Lines around the reader's limits: 255 characters for the image, 995 for a program frame,
    1000 for the line buffer."""
    def line_of(chars):
        digits = chars - 3  # ':' and CR LF
        return ":" + ("0f" * digits)[:digits] + "\r\n"

    return {
        "line-255": ela(0x1D00) + line_of(255) + EOF,
        "line-256": ela(0x1D00) + line_of(256) + EOF,
        "line-995-996": line_of(995) + line_of(996) + EOF,
        "line-1000-1001": line_of(1000) + line_of(1001),
        "long-last-line": ":" + "0" * 1100,
    }


def write(target, seeds):
    folder = CORPUS / target
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, content in seeds.items():
        (folder / name).write_bytes(content.encode() if isinstance(content, str) else content)


def main():
    write("fuzz_frame_decoder", frame_seeds())
    write("fuzz_record_reader", {**hex_seeds(), **long_line_seeds()})
    write("fuzz_hex_check", {**hex_seeds(), "line-255": long_line_seeds()["line-255"],
                             "line-256": long_line_seeds()["line-256"]})
    write("fuzz_flash_image", hex_seeds())


if __name__ == "__main__":
    main()
