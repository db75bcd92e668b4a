// HD bloom upsample: the 4-2-1 filter of nine taps one texel apart, inside the region shrunk by half a texel.
ps_2_0
.const ScreenViewport c0
.const ScreenDimsInv c1
def c2, 1, 1, 0.5, 0.5
.include PostHdFilterBody.asm
mov oC0, r6
