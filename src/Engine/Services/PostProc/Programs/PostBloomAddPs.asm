// Scene plus twice the bloom times the amount.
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
mad r0, r1, c1.x, r0
mov oC0, r0
