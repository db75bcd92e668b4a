// The scene blended toward its luminance by the saturation, plus the bloom.
ps_2_0
.const BloomAmount c0
.const PostProcSaturation c1
def c2, 2, 0.2125, 0.7154, 0.0721
dcl t0.xy
dcl t1.xy
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
texld r1, t1, s1
dp3 r2, r0, c2.yzw
mov_sat r3, c1
lrp r0, r3, r0, r2
mul r1, r1, c0
mad r0, r1, c2.x, r0
mov oC0, r0
