// One overlay: its colour hazed toward the haze colour by the vertex alpha, drawn with its own alpha.
ps_2_0
dcl t0.xy
dcl v0
dcl_2d s0
texld r0, t0, s0
lrp r1.rgb, v0.a, r0, v0
mov r1.a, r0.a
mov oC0, r1
