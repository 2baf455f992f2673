#!/usr/bin/python3
"""What psd-tools sees in a Photoshop document, one line per item.

Usage: psd_oracle.py FILE [COMPOSITE.ppm]
Prints "version V", "size W H", "layers N" and for each layer (bottom first)
"layer NAME|LEFT|TOP|RIGHT|BOTTOM|OPACITY|BLEND|VISIBLE|MASK"; with COMPOSITE.ppm also writes
the document's merged picture (as stored in the file) there as RGB.
"""
import sys

from psd_tools import PSDImage

psd = PSDImage.open(sys.argv[1])
print("version", psd.version)
print("size", psd.width, psd.height)
layers = list(psd)
print("layers", len(layers))
for layer in layers:
    blend = layer._record.blend_mode.value
    if isinstance(blend, bytes):
        blend = blend.decode("latin-1")
    print("layer %s|%d|%d|%d|%d|%d|%s|%d|%d" % (
        layer.name, layer.left, layer.top, layer.right, layer.bottom, layer.opacity, blend,
        1 if layer.visible else 0, 1 if layer.mask is not None else 0))
if len(sys.argv) > 2:
    image = psd.topil()
    if image is not None:
        image.convert("RGB").save(sys.argv[2])
