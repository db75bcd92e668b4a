// One sky: the ramp darkened by its alpha, under the clouds by their alpha.
ps_2_0
dcl t0.xy
dcl t1.xy
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
texld r1, t1, s1
mul r0, r0, r0.a
lrp r2, r1.a, r1, r0
mov oC0, r2
