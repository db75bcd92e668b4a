// Two overlays blended premultiplied by the first one's weight, hazed toward the haze colour by the vertex alpha;
// the colour is divided by the blended alpha again, as the material blends by source alpha.
ps_2_0
.const skyBlendWeights0 c0
def c1, 1, 0.00392157, 0, 0
dcl t0.xy
dcl t1.xy
dcl v0
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
texld r1, t1, s1
mul r0.rgb, r0, r0.a
mul r1.rgb, r1, r1.a
lrp r2, c0.w, r0, r1
max r3.a, r2.a, c1.y
rcp r3.a, r3.a
mul r2.rgb, r2, r3.a
lrp r4.rgb, v0.a, r2, v0
mov r4.a, r2.a
mov oC0, r4
