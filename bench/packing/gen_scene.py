#!/usr/bin/python3
"""gen_scene.py FILE MB TEXDIR [--utf8]

Writes an Arnold scene file of about MB MiB: node blocks of filler lines, one
texture reference ("filename") every ~10 KB to one of 1,000 files in TEXDIR,
which it creates. With --utf8 the node names, a comment line per block and the
texture folders hold two-, three- and four-byte UTF-8 characters, so that
pieces of any size cut through them somewhere; the references then point to
TEXDIR/纹理_NNN/tëxNNNN.tx (not created). Leaves an existing FILE alone.
"""
import os
import sys


def main():
    path, mb, tex = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    utf8 = "--utf8" in sys.argv[4:]
    if os.path.exists(path) and os.path.getsize(path) > 0:
        return
    os.makedirs(tex, exist_ok=True)
    if not utf8:
        for i in range(1000):
            p = "%s/t%04d.tx" % (tex, i)
            if not os.path.exists(p):
                open(p, "w").write("t")
    filler = "".join(" matrix 1 1 MATRIX %d 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n opaque on\n" % k for k in range(165))
    total = mb * 1024 * 1024
    written = 0
    n = 0
    with open(path, "wb") as out:
        while written < total:
            if utf8:
                ref = "%s/纹理_%03d/tëx%04d.tx" % (tex, n % 100, n % 1000)
                block = "polymesh\n{\n name 网格_é_%d\n # ü€😀 %d\n%s filename \"%s\"\n}\n" % (n, n, filler, ref)
            else:
                block = "polymesh\n{\n name mesh%d\n%s filename \"%s/t%04d.tx\"\n}\n" % (n, filler, tex, n % 1000)
            data = block.encode("utf-8")
            out.write(data)
            written += len(data)
            n += 1


main()
