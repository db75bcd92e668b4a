// Two skies blended by the first one's weight: ramps darkened by their alpha, clouds premultiplied, the blended
// clouds over the blended ramp.
ps_2_0
.const skyBlendWeights0 c0
def c1, 1, 0, 0, 0
dcl t0.xy
dcl t1.xy
dcl t2.xy
dcl t3.xy
dcl_2d s0
dcl_2d s1
dcl_2d s2
dcl_2d s3
texld r0, t0, s0
texld r1, t1, s1
texld r2, t2, s2
texld r3, t3, s3
mul r0, r0, r0.a
mul r2, r2, r2.a
lrp r4, c0.w, r0, r2
mul r1.rgb, r1, r1.a
mul r3.rgb, r3, r3.a
lrp r5, c0.w, r1, r3
add r6.a, c1.x, -r5.a
mad r0, r4, r6.a, r5
mov oC0, r0
