#!/usr/bin/python3
"""The program starts without the optional libraries: none of their functions is linked into it.

Each library named below is opened on first use (dlopen) instead; the program's undefined dynamic
symbols (nm -D) must not include any symbol the library defines, else the loader would map the
library (and everything it pulls in) before main. Usage: startup_libraries.py <program>
"""
import glob
import os
import subprocess
import sys

LIBDIR = "/usr/lib/x86_64-linux-gnu"
# Opened on first use (sonames as installed by scripts/install-deps).
OPTIONAL = [
    "libavdevice.so.59", "libavformat.so.59", "libavcodec.so.59", "libswscale.so.6", "libavutil.so.57",
    "libcurl.so.4", "libheif.so.1", "libmagic.so.1", "libgphoto2.so.6", "libv4l2.so.0", "libasound.so.2",
    "libwmf-0.2.so.7", "libemf2svg.so.1", "libuemf.so.0", "liblcms2.so.2", "libQt6Svg.so.6",
    "libwebp.so.7", "libwebpdemux.so.2", "libopenjp2.so.7", "libjxrglue.so.0", "libjpegxr.so.0",
    "libraw_r.so.20", "libjpeg.so.62", "libdeflate.so.0",
]


def symbols(path, undefined):
    args = ["nm", "-D", "--undefined-only" if undefined else "--defined-only", path]
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if parts:
            names.add(parts[-1].split("@")[0])
    return names


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if not os.path.isfile(sys.argv[1]):
        sys.exit("startup_libraries: %s is not built" % sys.argv[1])
    wanted = symbols(sys.argv[1], True)
    faults = []
    for soname in OPTIONAL:
        found = glob.glob(os.path.join(LIBDIR, soname))
        if not found:
            faults.append("%s is not installed (scripts/install-deps installs it)" % soname)
            continue
        linked = sorted(wanted & symbols(found[0], False))
        if linked:
            faults.append("%s: the program links %s" % (soname, ", ".join(linked[:8])))
    for f in faults:
        print("startup_libraries: " + f)
    if faults:
        sys.exit(1)
    print("startup_libraries: none of %d optional libraries is linked" % len(OPTIONAL))


if __name__ == "__main__":
    main()
