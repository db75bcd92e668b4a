// The bloom screened over the scene: 1 - (1 - b) (1 - scene).
ps_2_0
.const BloomAmount c0
def c1, 2, 1, 0, 0
dcl t0.xy
dcl t1.xy
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
texld r1, t1, s1
mul r1, r1, c0
mad r1, r1, -c1.x, c1.y
add r0, c1.y, -r0
mul r0, r0, r1
add r0, c1.y, -r0
mov oC0, r0
