// The glow: the layers swapped against the two-layer programs, t1 lit by the vertex colour plus t0 where t1's
// alpha passes one half, with the opacity of twice t1's alpha times the constant colour's. The table names every
// constant of the glow materials, in the order their programs number them.
ps_1_1
.const grConstColor c0
.const mdlGlowExtrude c1
.const grCamera c2
.const mdlGlowAnim c3
.const mdlGlowColor c4
.const grZhot c5
.const grViewProjT0 c6
.const grViewProjT1 c7
.const grViewProjT2 c8
.const grViewProjT3 c9
.const grOne c10
.const grHalf c11
tex t0
tex t1
mul r0.rgb, t1, v0
mov_sat r1.a, t1_bx2
mad r0.rgb, t0, r1.a, r0
add_sat r1.a, t1, t1
mul r0.a, r1.a, c0
