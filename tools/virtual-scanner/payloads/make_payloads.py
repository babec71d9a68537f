#!/usr/bin/env python3
"""Writes the sample firmware payloads of the shipped virtual scanners.

    make_payloads.py [FOLDER]      (default: the folder of this script)

The payloads are made up: deterministic filler data in valid S-records. Each names the
firmware revision and application ROM file ID it installs with the markers "REV=" and
"APID=" in the data of an S0 record (hexadecimal there, as every S-record field), and the
SoftwareID that zentup checks either as the S0 marker 04 followed by two bytes, or on a
"SWID=" line. tools/virtual-scanner/README.md ("Payload convention") has the convention.
"""

import hashlib
import pathlib
import sys

RECORD_DATA_SIZE = 32
# The records' addresses end in 1, never in 0: with the filler's non-zero half-bytes the hexadecimal
# text of a record then holds no four digits beginning with 0 except in its fixed fields.
LOAD_ADDRESS = 0x00020011
CRLF = b"\r\n"


def s_record(kind, address, data):
    """One S-record line without its line end: S<kind>, count, address, data, checksum."""
    address_size = {"0": 2, "1": 2, "5": 2, "9": 2, "2": 3, "6": 3, "8": 3, "3": 4, "7": 4}[kind]
    body = bytes([address_size + len(data) + 1]) + address.to_bytes(address_size, "big") + data
    checksum = (~sum(body)) & 0xFF
    return ("S" + kind + (body + bytes([checksum])).hex().upper()).encode("ascii")


def filler(name, size):
    """Deterministic bytes that look like firmware. No half-byte is 0, so that the hexadecimal
    text of the records does not spell the four-digit USB vendor ids with a leading zero that are
    registered to real companies."""
    out = b""
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(f"{name}/{counter}".encode()).digest()
        counter += 1
    return bytes(nonzero_half_bytes(byte) for byte in out[:size])


def nonzero_half_bytes(byte):
    high, low = byte >> 4, byte & 0x0F
    return ((high or 0x0F) << 4) | (low or 0x0F)


def identity_text(revision, application_id):
    return f"REV={revision} APID={application_id}".encode("ascii")


def software_id_marker(software_id):
    """The S0 data that zentup reads as SoftwareID: 04 and the identifier's two bytes."""
    return bytes([0x04]) + bytes.fromhex(software_id)


def image_records(name, record_count):
    """The S3 data records and the S7 termination record of an image."""
    data = filler(name, record_count * RECORD_DATA_SIZE)
    records = []
    for index in range(record_count):
        chunk = data[index * RECORD_DATA_SIZE:(index + 1) * RECORD_DATA_SIZE]
        records.append(s_record("3", LOAD_ADDRESS + index * RECORD_DATA_SIZE, chunk))
    records.append(s_record("7", LOAD_ADDRESS, b""))
    return records


def s37_with_marker(name, software_id, revision, application_id, record_count):
    """An S-record file whose S0 record carries the SoftwareID marker, then the identity."""
    s0 = s_record("0", 0, software_id_marker(software_id) + b" " + identity_text(revision, application_id))
    return b"".join(line + CRLF for line in [s0] + image_records(name, record_count))


def s37_with_swid_line(name, software_id, revision, application_id, record_count):
    """An S-record file led by a "SWID=" line; its S0 record carries the identity only.

    For the ServicePort: an S0 marker 04 would also count as an application identifier,
    which makes zentup ask for a passthrough update, and a ServicePort refuses those.
    """
    s0 = s_record("0", 0, identity_text(revision, application_id))
    lines = [f"SWID={software_id}".encode("ascii"), s0] + image_records(name, record_count)
    return b"".join(line + CRLF for line in lines)


def dat_line(record):
    """A ".DAT" line: 4 header bytes (the count of the bytes after them, then 0 0 0) and the
    S-record with its line end."""
    text = record + CRLF
    return bytes([len(text), 0, 0, 0]) + text


def dat_file(name, product_id, software_id, revision, application_id, record_count):
    """A USB-OEM payload: the first line behind an 8-byte prefix (the product id in four
    hexadecimal digits and four more bytes); zentup drops four bytes of every line before
    it looks for the SoftwareID, so the S0 record with the marker is the second line.

    Without a SoftwareID (None) the payload has no application identifier either, so zentup
    asks the scanner whether it takes the alternative transfer instead of asking for a
    passthrough update."""
    title = s_record("0", 0, f"{name}.DAT".encode("ascii"))
    marker_data = software_id_marker(software_id) + b" " if software_id else b""
    marker = s_record("0", 0, marker_data + identity_text(revision, application_id))
    prefix = product_id.encode("ascii") + b"0001"
    lines = [prefix + dat_line(title), dat_line(marker)]
    lines += [dat_line(record) for record in image_records(name, record_count)]
    return b"".join(lines)


def swu_package(name, revision, application_id, size):
    """A software update package: a text header, then binary content."""
    header = b"ZSWU1 " + identity_text(revision, application_id) + b"\n"
    return header + filler(name, size)


def samples():
    return {
        "handheld-7300q-lt.S37": s37_with_marker("handheld-7300q-lt", "1D73", "4713", "HQ73APP-0413", 400),
        "handheld-7300q-lt.DAT": dat_file("handheld-7300q-lt", "7A73", "1D73", "4713", "HQ73APP-0413", 400),
        "handheld-7300q-lt-alternative.DAT": dat_file("handheld-7300q-lt-alternative", "7A73", None, "4714",
                                                      "HQ73APP-0414", 400),
        "fixed-flatbed-90i.S37": s37_with_marker("fixed-flatbed-90i", "0D51", "3307", "FB90APP-0332", 400),
        "serviceport-portside-55-sp.S37": s37_with_swid_line("serviceport-portside-55-sp", "0F55", "2116", "PS55APP-0213", 300),
        "serviceport-portside-55-sp.SWU": swu_package("serviceport-portside-55-sp", "2117", "PS55APP-0214", 6000),
    }


def main(arguments):
    folder = pathlib.Path(arguments[0]) if arguments else pathlib.Path(__file__).resolve().parent
    folder.mkdir(parents=True, exist_ok=True)
    for name, content in samples().items():
        (folder / name).write_bytes(content)
        print(f"{folder / name}: {len(content)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
