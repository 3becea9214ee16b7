#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Assembles the browser page into one self-contained HTML file.

Usage: assemble_page.py TEMPLATE STYLE SCRIPT MODULE VERSION OUTPUT

The style, the script and the WebAssembly module (deflated, as base64)
go inline.
The page's content security policy admits that one script and that one
style by their hashes, and nothing from anywhere else.
"""
import base64
import hashlib
import sys
import zlib


def read_text(path):
    with open(path, encoding="utf-8") as source:
        return source.read()


def policy_hash(text):
    digest = hashlib.sha256(text.encode("utf-8")).digest()
    return "'sha256-" + base64.b64encode(digest).decode("ascii") + "'"


def fill(text, mark, value):
    if text.count(mark) != 1:
        sys.exit(f"assemble_page.py: {mark} must appear exactly once")
    return text.replace(mark, value)


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    template, style_path, script_path, module_path, version, output = sys.argv[1:]
    # Raw deflate, which every browser's DecompressionStream reads: the
    # module takes half the room.
    with open(module_path, "rb") as module:
        deflate = zlib.compressobj(9, zlib.DEFLATED, -15)
        packed = deflate.compress(module.read()) + deflate.flush()
        module_base64 = base64.b64encode(packed).decode("ascii")
    style = read_text(style_path)
    script = fill(read_text(script_path), "@WASM_BASE64@", module_base64)
    # Only these would end the inlined element, or change how it is read.
    for text, tag in ((style, "</style"), (script, "</script"), (script, "<!--")):
        if tag in text.lower():
            sys.exit(f"assemble_page.py: an inlined style or script must not contain '{tag}'")

    page = read_text(template)
    page = fill(page, "@SCRIPT_HASH@", policy_hash(script))
    page = fill(page, "@STYLE_HASH@", policy_hash(style))
    page = fill(page, "@VERSION@", version)
    # Last, so that nothing inside the style or script is taken for a mark.
    page = fill(page, "@STYLE@", style)
    page = fill(page, "@SCRIPT@", script)
    with open(output, "w", encoding="utf-8", newline="\n") as result:
        result.write(page)
    print(f"{output}: {len(page.encode('utf-8'))} bytes")


if __name__ == "__main__":
    main()
