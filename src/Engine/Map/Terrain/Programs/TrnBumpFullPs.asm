// Full detail with the normal-mapped shine: the lit atlas layers plus the cube map's texel, read where the eye
// reflects about the normal map's normal, times the faded strength.
ps_2_0
.const lightAmbient c0
.const lightDiffusePlusAmbient c1
dcl t0.xy
dcl t1.xy
dcl t2.xy
dcl t3.xy
dcl t4.xy
dcl t5
dcl t6
dcl t7
dcl v0
dcl_2d s0
dcl_2d s1
dcl_2d s2
dcl_2d s3
dcl_2d s4
dcl_cube s5
texld r0, t0, s0
texld r1, t1, s1
texld r2, t2, s2
texld r3, t3, s3
texld r4, t4, s4
lrp r0.rgb, r1.a, r1, r0
lrp r0.rgb, r2.a, r2, r0
mul r1.rgb, r0, c0
mul r0.rgb, r0, c1
lrp r0.rgb, r3.a, r1, r0
.include TrnBumpPs.asm
texld r8, r5, s5
mad r0.rgb, r8, v0, r0
mov r0.a, c1.a
mov oC0, r0
