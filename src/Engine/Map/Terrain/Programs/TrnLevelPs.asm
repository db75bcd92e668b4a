// Lower levels: the chunk's colour texture t0, lit between the ambient light (where the light texture's alpha
// says shadow) and the diffuse plus ambient light.
ps_1_1
.const lightAmbient c0
.const lightDiffusePlusAmbient c1
tex t0
tex t1
mul r1.rgb, t0, c0
mul r0.rgb, t0, c1
lrp r0.rgb, t1.a, r1, r0
mov r0.a, c1.a
