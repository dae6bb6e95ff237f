#!/usr/bin/env python3
"""Packs the diagram editor's web application into the archive served beside the
program: every file of the package folder (its "index.html" at the archive's root),
Deflate-compressed, without the desktop wrapper's own start-up files. Written to a
temporary name and renamed, so a broken build never leaves half an archive.

Usage: drawio-editor-zip.py PACKAGE_FOLDER OUT.zip
"""
import os
import sys
import zipfile

# The desktop wrapper's main-process files and manifests: no part of the web page.
SKIP = {"package.json", "electron.js", "electronFilesWorker.js", "disableUpdate.js"}


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    src, out = sys.argv[1], sys.argv[2]
    if not os.path.isfile(os.path.join(src, "index.html")):
        print(f"drawio-editor-zip: no index.html in {src}", file=sys.stderr)
        return 1
    tmp = f"{out}.{os.getpid()}.part"
    try:
        with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
            for folder, dirs, files in os.walk(src):
                dirs.sort()
                for name in sorted(files):
                    full = os.path.join(folder, name)
                    rel = os.path.relpath(full, src).replace(os.sep, "/")
                    if rel in SKIP or name.endswith(".map"):
                        continue
                    z.write(full, rel)
        os.replace(tmp, out)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main())
