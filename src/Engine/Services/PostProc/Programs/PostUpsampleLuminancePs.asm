// The HD bloom upsample weighted by its luminance.
ps_2_0
.const ScreenViewport c0
.const ScreenDimsInv c1
def c2, 1, 1, 0.5, 0.5
.include PostHdFilterBody.asm
dp3 r1, r6, c5
mul r6, r6, r1
mov oC0, r6
