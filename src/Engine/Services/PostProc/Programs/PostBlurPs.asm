// The taps' weighted sum: the weights add up to 1.
ps_2_0
def c0, 0.147914, 0.487427, 0.328026, 0.0366328
dcl t0.xy
dcl t1.xy
dcl t2.xy
dcl t3.xy
dcl_2d s0
texld r0, t0, s0
texld r1, t1, s0
texld r2, t2, s0
texld r3, t3, s0
mul r0, r0, c0.x
mad r0, r1, c0.y, r0
mad r0, r2, c0.z, r0
mad r0, r3, c0.w, r0
mov oC0, r0
