// The frame over the icon by the frame's alpha, in the icon's alpha, times the vertex colour.
ps_2_0
dcl t0.xy
dcl t1.xy
dcl v0
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
texld r1, t1, s1
lrp r2.rgb, r1.a, r1, r0
mov r2.a, r0.a
mul r2, r2, v0
mov oC0, r2
