// The frame over the icon by the frame's alpha, in the icon's alpha, times the vertex colour.
ps_2_0
.include SkillIconTexels.asm
lrp r2.rgb, r1.a, r1, r0
mov r2.a, r0.a
mul r2, r2, v0
mov oC0, r2
