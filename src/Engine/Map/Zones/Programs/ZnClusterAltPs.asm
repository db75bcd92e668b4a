// For maps of the alternative material: the atlas texel lit between the ambient light (where the light
// texture's alpha says shadow) and the diffuse plus ambient light, faded by the model colour's alpha.
ps_2_0
.const grModelColor c0
.const lightAmbient c1
.const lightDiffusePlusAmbient c2
.include ZnClusterSample.asm
mul r2.rgb, r0, c1
mul r3.rgb, r0, c2
lrp r3.rgb, r1.a, r2, r3
mul r3.a, r0.a, c0.a
mov oC0, r3
