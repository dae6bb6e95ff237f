#!/usr/bin/env python3
"""An independent implementation of the backup formats, for cross-checks.

Commands (errors print their text on stdout and exit with 1):
  seal ZIP OUT PASSWORD ITERATIONS CHUNK   seal an archive file into an encrypted backup
  unseal IN PASSWORD OUT                   open an encrypted backup into an archive file
  envelope-seal TEXTFILE PASSWORD          print an envelope of the file's text
  envelope-open ENVELOPEFILE PASSWORD      print the text of an envelope
  describe ZIP                             print every entry's options as JSON
  make-zip OUT SPEC                        write an archive from a JSON list of entries
"""
import base64
import hashlib
import json
import os
import struct
import sys
import zipfile
import zlib


def aead_for(key):
    # Imported only where needed: loading it is slow, and most commands are ZIP checks.
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    return AESGCM(key)


def invalid_tag():
    from cryptography.exceptions import InvalidTag
    return InvalidTag

MAGIC = b"PENRIKBK"
DAMAGED = "The backup file is damaged."
ALTERED = "Wrong password, or the backup file has been altered."


class Failure(Exception):
    pass


def key_of(password, salt, iterations):
    return hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, iterations, 32)


def nonce(prefix, number, last):
    return prefix + struct.pack(">I", number) + (b"\x01" if last else b"\x00")


def seal(zip_path, out_path, password, iterations, chunk):
    salt, prefix = os.urandom(16), os.urandom(7)
    header = json.dumps({"kdf": "PBKDF2-SHA256", "iterations": iterations,
                         "salt": base64.b64encode(salt).decode(),
                         "nonce": base64.b64encode(prefix).decode(),
                         "cipher": "AES-256-GCM STREAM-BE32", "chunk": chunk},
                        separators=(",", ":")).encode()
    preamble = MAGIC + b"\x01" + struct.pack("<I", len(header)) + header
    aead = aead_for(key_of(password, salt, iterations))
    data = open(zip_path, "rb").read()
    out = bytearray(preamble)
    number = 0
    while True:
        piece = data[number * chunk:(number + 1) * chunk]
        last = len(piece) < chunk
        out += aead.encrypt(nonce(prefix, number, last), piece, preamble)
        number += 1
        if last:
            break
    open(out_path, "wb").write(out)


def strict_b64(text):
    try:
        raw = base64.b64decode(text, validate=True)
    except Exception:
        raise Failure(DAMAGED)
    if base64.b64encode(raw).decode() != text:
        raise Failure(DAMAGED)
    return raw


def unseal(in_path, password, out_path):
    data = open(in_path, "rb").read()
    if len(data) < 13 or data[:8] != MAGIC:
        raise Failure(DAMAGED)
    if data[8] != 1:
        raise Failure("This backup was made by a newer version of Penrik. Update Penrik to restore it.")
    (hlen,) = struct.unpack("<I", data[9:13])
    if not 1 <= hlen <= 65536 or len(data) < 13 + hlen:
        raise Failure(DAMAGED)
    preamble = data[:13 + hlen]
    try:
        header = json.loads(preamble[13:].decode("utf-8"))
    except Exception:
        raise Failure(DAMAGED)
    salt, prefix = strict_b64(header["salt"]), strict_b64(header["nonce"])
    chunk, iterations = header["chunk"], header["iterations"]
    if len(prefix) != 7 or not 1 <= iterations <= 10_000_000 or not salt:
        raise Failure(DAMAGED)
    if not 1024 <= chunk <= 67108864:
        raise Failure(DAMAGED)
    aead = aead_for(key_of(password, salt, iterations))
    body, out, number, at = data[13 + hlen:], bytearray(), 0, 0
    while True:
        piece = body[at:at + chunk + 16]
        at += len(piece)
        last = len(piece) < chunk + 16
        try:
            out += aead.decrypt(nonce(prefix, number, last), piece, preamble)
        except (invalid_tag(), ValueError):
            raise Failure(ALTERED)
        number += 1
        if last:
            break
    open(out_path, "wb").write(out)


def envelope_seal(text_path, password):
    text = open(text_path, "rb").read()
    salt, iv = os.urandom(16), os.urandom(12)
    data = aead_for(key_of(password, salt, 600000)).encrypt(iv, text, None)
    fields = [("app", "penrik"), ("kind", "penrik-config-backup-encrypted"), ("version", 1),
              ("kdf", "PBKDF2-SHA256"), ("iterations", 600000),
              ("salt", base64.b64encode(salt).decode()), ("iv", base64.b64encode(iv).decode()),
              ("cipher", "AES-GCM"), ("data", base64.b64encode(data).decode())]
    sys.stdout.write(json.dumps(dict(fields), indent=2))


def envelope_open(path, password):
    env = json.load(open(path, encoding="utf-8"))
    salt = base64.b64decode(env["salt"], validate=True)
    iv = base64.b64decode(env["iv"], validate=True)
    data = base64.b64decode(env["data"], validate=True)
    iterations = env["iterations"] or 600000
    try:
        plain = aead_for(key_of(password, salt, iterations)).decrypt(iv, data, None)
    except invalid_tag():
        raise Failure(ALTERED)
    sys.stdout.write(plain.decode("utf-8"))


def describe(zip_path):
    raw = open(zip_path, "rb").read()
    entries = []
    with zipfile.ZipFile(zip_path) as z:
        for info in z.infolist():
            body = z.read(info)
            # The stored compressed bytes, to compare with zlib's raw Deflate at level 6.
            (name_len, extra_len) = struct.unpack("<HH", raw[info.header_offset + 26:info.header_offset + 30])
            start = info.header_offset + 30 + name_len + extra_len
            packed = raw[start:start + info.compress_size]
            local_flags, = struct.unpack("<H", raw[info.header_offset + 6:info.header_offset + 8])
            c = zlib.compressobj(6, zlib.DEFLATED, -15)
            entries.append({
                "name": info.filename,
                "method": info.compress_type,
                "date_time": list(info.date_time),
                "create_system": info.create_system,
                "create_version": info.create_version,
                "extract_version": info.extract_version,
                "flag_bits": info.flag_bits,
                "local_flag_bits": local_flags,
                "external_attr": info.external_attr,
                "extra": info.extra.hex(),
                "local_extra_len": extra_len,
                "comment": info.comment.decode("latin-1"),
                "level6": packed == c.compress(body) + c.flush(),
                "sha256": hashlib.sha256(body).hexdigest(),
                "text": body.decode("utf-8") if info.filename.endswith(".json") else None,
            })
        print(json.dumps({"comment": z.comment.decode("latin-1"), "entries": entries}))


def make_zip(out_path, spec_path):
    spec = json.load(open(spec_path, encoding="utf-8"))
    with zipfile.ZipFile(out_path, "w", zipfile.ZIP_DEFLATED) as z:
        for e in spec:
            info = zipfile.ZipInfo(e["name"], tuple(e.get("date_time", [2024, 3, 10, 12, 0, 0])))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            mode = 0o120777 if e.get("link") else (0o040755 if e["name"].endswith("/") else 0o100644)
            info.external_attr = mode << 16
            z.writestr(info, e.get("data", "").encode("utf-8"))


def main(argv):
    cmd, args = argv[1], argv[2:]
    try:
        if cmd == "seal":
            seal(args[0], args[1], args[2], int(args[3]), int(args[4]))
        elif cmd == "unseal":
            unseal(args[0], args[1], args[2])
        elif cmd == "envelope-seal":
            envelope_seal(args[0], args[1])
        elif cmd == "envelope-open":
            envelope_open(args[0], args[1])
        elif cmd == "describe":
            describe(args[0])
        elif cmd == "make-zip":
            make_zip(args[0], args[1])
        else:
            raise SystemExit("unknown command " + cmd)
    except Failure as f:
        sys.stdout.write(str(f))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
