// The average of the four taps, weighted by its own luminance.
ps_2_0
def c0, 0.25, 0.2125, 0.7154, 0.0721
dcl t0.xy
dcl t1.xy
dcl t2.xy
dcl t3.xy
dcl_2d s0
texld r0, t0, s0
texld r1, t1, s0
texld r2, t2, s0
texld r3, t3, s0
add r0, r0, r1
add r0, r0, r2
add r0, r0, r3
mul r0, r0, c0.x
dp3 r1.x, r0, c0.yzw
mul r0, r0, r1.x
mov oC0, r0
