// Three layers, blended, under twice the vertex colour: the two-layer colour times twice t2.
ps_1_1
.const grModelColor c0
tex t0
tex t1
tex t2
mul_x2 r0.rgb, t0, v0
mov_sat r1.a, t0_bx2
mad r0.rgb, t1, r1.a, r0
mul_x2 r0.rgb, r0, t2
add_sat r1.a, t0, t0
mul r0.a, r1.a, c0
