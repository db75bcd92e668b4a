// Two layers, opaque: t0 lit by the vertex colour, plus t1 where t0's alpha passes one half.
ps_1_1
def c1, 0, 0, 0, 1
tex t0
tex t1
mul r0.rgb, t0, v0
mov_sat r1.a, t0_bx2
mad r0.rgb, t1, r1.a, r0
mov r0.a, c1
