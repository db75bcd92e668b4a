// HD bloom downsample: a 4-2-1 filter of nine taps 1.5 texels (axes) and 1.58975 texels (diagonals) out, each
// between texels, inside the region shrunk by a texel.
ps_2_0
.const ScreenViewport c0
.const ScreenDimsInv c1
def c2, 1.5, 1.58975, 1, 0.5
.include PostHdFilterBody.asm
mov oC0, r6
