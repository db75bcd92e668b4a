// Two layers, blended: the opaque colour, with the opacity of twice t0's alpha times the model's.
ps_1_1
.const grModelColor c0
tex t0
tex t1
mul r0.rgb, t0, v0
mov_sat r1.a, t0_bx2
mad r0.rgb, t1, r1.a, r0
add_sat r1.a, t0, t0
mul r0.a, r1.a, c0
