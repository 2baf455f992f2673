#!/usr/bin/env bash
# Remakes the Photoshop documents GIMP writes (tests/data/psd/gimp_*.psd), which the codec tests
# read and compare with psd-tools. GIMP is needed only to remake them, so it is not in
# scripts/install-deps: apt-get install gimp, then run this script from anywhere.
#
#   gimp_layers.psd      48x32 RGB, 8 bits: an opaque background, layers in multiply, screen,
#                        overlay and difference, 60 % opacity, a hidden layer, a user mask, layers
#                        partly outside the canvas on every side, a long name with accents
#   gimp_blend.psd       32x24 RGB, 8 bits: one small layer for every key GIMP's export writes,
#                        over a backdrop that fades out: the composite has transparency
#   gimp_layers16.psd    the first document in 16 bits per sample
#   gimp_grey.psd        32x24 greyscale, 8 bits: a masked layer in multiply over a background
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A private GIMP profile: the user's settings play no part.
export GIMP2_DIRECTORY="$work/profile"

read -r -d '' script <<'EOF' || true
(define (px-layer image name w h x y mode opacity)
  (let ((layer (car (gimp-layer-new image w h RGBA-IMAGE name opacity mode))))
    (gimp-image-insert-layer image layer 0 0)
    (gimp-layer-set-offsets layer x y)
    (gimp-drawable-fill layer FILL-TRANSPARENT)
    layer))

; Fills a rectangle (image coordinates) of Drawable with Colour.
(define (px-rect image drawable colour x y w h)
  (gimp-image-select-rectangle image CHANNEL-OP-REPLACE x y w h)
  (gimp-context-set-foreground colour)
  (gimp-drawable-edit-fill drawable FILL-FOREGROUND)
  (gimp-selection-none image))

; A linear gradient from Colour1 to Colour2 (or to transparent) across the drawable.
(define (px-gradient drawable name colour1 colour2 x1 y1 x2 y2)
  (gimp-context-set-foreground colour1)
  (gimp-context-set-background colour2)
  (gimp-context-set-gradient name)
  (gimp-drawable-edit-gradient-fill drawable GRADIENT-LINEAR 0 FALSE 1 0 FALSE x1 y1 x2 y2))

(define (px-save image file)
  (file-psd-save RUN-NONINTERACTIVE image (car (gimp-image-get-active-drawable image)) file file 0 0))

(define (px-layers-image)
  (let* ((image (car (gimp-image-new 48 32 RGB)))
         (bg (car (gimp-layer-new image 48 32 RGB-IMAGE "Background" 100 LAYER-MODE-NORMAL))))
    (gimp-image-insert-layer image bg 0 0)
    (px-gradient bg "FG to BG (RGB)" '(220 40 20) '(20 60 230) 0 0 0 31)
    (let ((l (px-layer image "Multiply 60%" 20 14 6 4 LAYER-MODE-MULTIPLY 60)))
      (px-rect image l '(40 200 90) 6 4 20 14)
      (px-rect image l '(250 230 10) 12 8 6 5))
    ; Past the top and the right edge.
    (let ((l (px-layer image "Screen" 24 16 30 -5 LAYER-MODE-SCREEN 100)))
      (px-gradient l "FG to Transparent" '(30 90 250) '(0 0 0) 30 -5 53 10))
    (let* ((l (px-layer image "Overlay masked" 28 20 10 8 LAYER-MODE-OVERLAY 100))
           (m (car (gimp-layer-create-mask l ADD-MASK-WHITE))))
      (px-gradient l "FG to BG (RGB)" '(250 250 250) '(10 10 10) 10 8 37 27)
      (gimp-layer-add-mask l m)
      (px-gradient m "FG to BG (RGB)" '(255 255 255) '(0 0 0) 10 8 37 8)
      (px-rect image m '(0 0 0) 14 20 6 5))
    (let ((l (px-layer image "Difference hidden" 16 16 2 2 LAYER-MODE-DIFFERENCE 100)))
      (px-rect image l '(200 100 50) 2 2 16 16)
      (gimp-item-set-visible l FALSE))
    ; Past the left and the bottom edge, half transparent towards its right.
    (let ((l (px-layer image "Offset outside" 20 16 -10 22 LAYER-MODE-NORMAL 85)))
      (px-gradient l "FG to Transparent" '(250 160 20) '(0 0 0) -10 22 9 22))
    (let ((l (px-layer image "Grüße, a name longer than thirty-one characters" 6 5 40 26
                       LAYER-MODE-NORMAL 100)))
      (px-rect image l '(120 20 160) 40 26 6 5))
    image))

(define (px-blend-image)
  (let* ((image (car (gimp-image-new 32 24 RGB)))
         (bg (car (gimp-layer-new image 32 24 RGBA-IMAGE "Backdrop" 100 LAYER-MODE-NORMAL)))
         (modes (list (cons "normal" LAYER-MODE-NORMAL) (cons "dissolve" LAYER-MODE-DISSOLVE)
                      (cons "multiply" LAYER-MODE-MULTIPLY) (cons "screen" LAYER-MODE-SCREEN)
                      (cons "overlay" LAYER-MODE-OVERLAY) (cons "difference" LAYER-MODE-DIFFERENCE)
                      (cons "addition" LAYER-MODE-ADDITION) (cons "subtract" LAYER-MODE-SUBTRACT)
                      (cons "darken only" LAYER-MODE-DARKEN-ONLY)
                      (cons "lighten only" LAYER-MODE-LIGHTEN-ONLY)
                      (cons "hue" LAYER-MODE-LCH-HUE) (cons "chroma" LAYER-MODE-LCH-CHROMA)
                      (cons "color" LAYER-MODE-LCH-COLOR) (cons "luminance" LAYER-MODE-LUMINANCE)
                      (cons "divide" LAYER-MODE-DIVIDE) (cons "dodge" LAYER-MODE-DODGE)
                      (cons "burn" LAYER-MODE-BURN) (cons "hard light" LAYER-MODE-HARDLIGHT)
                      (cons "soft light" LAYER-MODE-SOFTLIGHT) (cons "vivid light" LAYER-MODE-VIVID-LIGHT)
                      (cons "pin light" LAYER-MODE-PIN-LIGHT) (cons "linear light" LAYER-MODE-LINEAR-LIGHT)
                      (cons "hard mix" LAYER-MODE-HARD-MIX) (cons "exclusion" LAYER-MODE-EXCLUSION)
                      (cons "linear burn" LAYER-MODE-LINEAR-BURN)
                      (cons "luma darken only" LAYER-MODE-LUMA-DARKEN-ONLY)
                      (cons "luma lighten only" LAYER-MODE-LUMA-LIGHTEN-ONLY)
                      ; No key of its own: written as normal.
                      (cons "grain merge" LAYER-MODE-GRAIN-MERGE)))
         (i 0))
    (gimp-image-insert-layer image bg 0 0)
    (px-gradient bg "FG to Transparent" '(240 200 40) '(0 0 0) 0 0 0 23)
    (for-each
      (lambda (m)
        (let* ((x (* 4 (modulo i 8))) (y (* 4 (quotient i 8)))
               (l (px-layer image (car m) 6 6 x y (cdr m) 100)))
          (px-rect image l (list (modulo (* i 53) 256) (modulo (+ 90 (* i 29)) 256) (modulo (* i 97) 256))
                   x y 6 6)
          (set! i (+ i 1))))
      modes)
    image))

(define (px-grey-image)
  (let* ((image (car (gimp-image-new 32 24 GRAY)))
         (bg (car (gimp-layer-new image 32 24 GRAY-IMAGE "Background" 100 LAYER-MODE-NORMAL)))
         (l (car (gimp-layer-new image 20 14 GRAYA-IMAGE "Grey multiply" 70 LAYER-MODE-MULTIPLY))))
    (gimp-image-insert-layer image bg 0 0)
    (px-gradient bg "FG to BG (RGB)" '(230 230 230) '(20 20 20) 0 0 31 0)
    (gimp-image-insert-layer image l 0 0)
    (gimp-layer-set-offsets l 16 -3)
    (gimp-drawable-fill l FILL-TRANSPARENT)
    (px-rect image l '(90 90 90) 18 0 12 8)
    (let ((m (car (gimp-layer-create-mask l ADD-MASK-WHITE))))
      (gimp-layer-add-mask l m)
      (px-rect image m '(0 0 0) 22 2 4 4))
    image))

(gimp-context-push)
(gimp-context-set-defaults)
(px-save (px-layers-image) "gimp_layers.psd")
(px-save (px-blend-image) "gimp_blend.psd")
(let ((image (px-layers-image)))
  (gimp-image-convert-precision image PRECISION-U16-GAMMA)
  (px-save image "gimp_layers16.psd"))
(px-save (px-grey-image) "gimp_grey.psd")
(gimp-context-pop)
EOF

cd "$work"
gimp-console-2.10 -i -d -f --batch-interpreter=plug-in-script-fu-eval -b "$script" -b '(gimp-quit 0)'
for f in gimp_layers.psd gimp_blend.psd gimp_layers16.psd gimp_grey.psd; do
  test -s "$f" || { echo "GIMP wrote no $f" >&2; exit 1; }
  cp "$f" "$here/$f"
done
