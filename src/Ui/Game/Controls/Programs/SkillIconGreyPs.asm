// The icon in its luminance, the frame over it by the frame's alpha, times the vertex colour.
ps_2_0
def c0, 0.299, 0.587, 0.114, 0
.include SkillIconTexels.asm
dp3 r3, r0, c0
lrp r2.rgb, r1.a, r1, r3
mov r2.a, r0.a
mul r2, r2, v0
mov oC0, r2
