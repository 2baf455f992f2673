#!/usr/bin/python3
"""What psd-tools sees in a Photoshop document, one line per item.

Usage: psd_oracle.py [--dump DIR] FILE [COMPOSITE.ppm [ALPHA.ppm]]
Prints "version V", "size W H", "icc BYTES" (when a colour profile is embedded), "thumbnail
W H R G B" (its size and top-left colour, when it has one), "layers N" and for each layer
(bottom first) "layer NAME|LEFT|TOP|RIGHT|BOTTOM|OPACITY|BLEND|VISIBLE|MASK"; with COMPOSITE.ppm also writes
the document's merged picture there as RGB (colours of a transparent one taken back out of
the white they were composed over), and with ALPHA.ppm its transparency there as grey.

With --dump, psd-tools' samples go into DIR as float32 arrays (little-endian, rows of pixels
of interleaved channels, on the scale of the document's depth: 0..255 or 0..65535):
"composite.f32" (the merged picture, colours taken back out of white where it is
transparent), "layerI.f32" (layer I's colours and then its transparency, when it has one) and
"maskI.f32" (its user mask). It prints "composite H W CHANNELS", "pixels I H W CHANNELS" and
"mask I LEFT TOP RIGHT BOTTOM DEFAULT DISABLED" for them.
"""
import os
import sys

from psd_tools import PSDImage
from psd_tools.constants import Resource

sys.stdout.reconfigure(encoding="utf-8")
dump = None
if sys.argv[1] == "--dump":
    dump = sys.argv[2]
    del sys.argv[1:3]

psd = PSDImage.open(sys.argv[1])
print("version", psd.version)
print("size", psd.width, psd.height)
icc = psd.image_resources.get_data(Resource.ICC_PROFILE)
if icc:
    print("icc", len(icc))
if psd.has_thumbnail():
    thumb = psd.thumbnail().convert("RGB")
    print("thumbnail", thumb.width, thumb.height, *thumb.getpixel((0, 0)))
layers = list(psd)
print("layers", len(layers))
for layer in layers:
    blend = layer._record.blend_mode.value
    if isinstance(blend, bytes):
        blend = blend.decode("latin-1")
    print("layer %s|%d|%d|%d|%d|%d|%s|%d|%d" % (
        layer.name, layer.left, layer.top, layer.right, layer.bottom, layer.opacity, blend,
        1 if layer.visible else 0, 1 if layer.mask is not None else 0))
if dump:
    import numpy as np

    scale = float((1 << psd.depth) - 1)

    def write(name, array):
        (array.astype(np.float64) * scale).astype("<f4").tofile(os.path.join(dump, name))
        return array.shape

    print("composite", *write("composite.f32", psd.numpy()))
    for i, layer in enumerate(layers):
        pixels = layer.numpy()
        if pixels is not None:
            print("pixels", i, *write("layer%d.f32" % i, pixels))
        if layer.mask is not None:
            m = layer.mask
            write("mask%d.f32" % i, layer.numpy("mask"))
            print("mask", i, m.left, m.top, m.right, m.bottom, m.background_color, 1 if m.disabled else 0)
if len(sys.argv) > 2:
    image = psd.topil()
    if image is not None:
        print("composite", image.mode)
        image.convert("RGB").save(sys.argv[2])
        if len(sys.argv) > 3 and "A" in image.mode:
            image.getchannel("A").convert("RGB").save(sys.argv[3])
