// Lower levels with the shine: the lit colour texture plus the cube map's texel times the faded strength.
ps_2_0
.const lightAmbient c0
.const lightDiffusePlusAmbient c1
dcl t0.xy
dcl t1.xy
dcl t2.xyz
dcl v0
dcl_2d s0
dcl_2d s1
dcl_cube s2
texld r0, t0, s0
texld r1, t1, s1
texld r2, t2, s2
mul r3.rgb, r0, c0
mul r4.rgb, r0, c1
lrp r5.rgb, r1.a, r3, r4
mad r5.rgb, r2, v0, r5
mov r5.a, c1.a
mov oC0, r5
