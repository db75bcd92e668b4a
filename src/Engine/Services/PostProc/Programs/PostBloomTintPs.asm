// Saturation as in the saturation pass, then a tint: multiplied in the shadows, screened in the highlights (by the
// squared luminance), blended in by the tint amount; plus the bloom. Then the levels (black point, the span's
// reciprocal, the gamma's reciprocal) and the output range (low, high - low).
ps_2_0
.const BloomAmount c0
.const PostProcSaturation c1
.const PostProcTintColor c2
.const PostProcTintColorComp c3
.const Levels c6
.const PostProcRange c7
def c4, 2, 0.2125, 0.7154, 0.0721
def c5, 1, 0, 0, 0
dcl t0.xy
dcl t1.xy
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
texld r1, t1, s1
dp3 r2, r0, c4.yzw
mov_sat r3, c1
lrp r0, r3, r0, r2
mul r2.w, r2.x, r2.x
mul r4.xyz, r0, c2
add r5.xyz, c5.x, -r0
mul r5.xyz, r5, c3
add r5.xyz, c5.x, -r5
lrp r6.xyz, r2.w, r5, r4
lrp r0.xyz, c2.w, r6, r0
mul r1, r1, c0
mad r0, r1, c4.x, r0
add r0.xyz, r0, -c6.x
mul_sat r0.xyz, r0, c6.y
pow r2.x, r0.x, c6.z
pow r2.y, r0.y, c6.z
pow r2.z, r0.z, c6.z
mad r0.xyz, r2, c7.y, c7.x
mov oC0, r0
