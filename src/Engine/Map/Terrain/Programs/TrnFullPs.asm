// Full detail: atlas layers t1 and t2 over t0 by their alphas, lit between the ambient light (where the light
// texture's alpha says shadow) and the diffuse plus ambient light.
ps_1_1
.const lightAmbient c0
.const lightDiffusePlusAmbient c1
tex t0
tex t1
tex t2
tex t3
lrp r0.rgb, t1.a, t1, t0
lrp r0.rgb, t2.a, t2, r0
mul r1.rgb, r0, c0
mul r0.rgb, r0, c1
lrp r0.rgb, t3.a, r1, r0
mov r0.a, c1.a
