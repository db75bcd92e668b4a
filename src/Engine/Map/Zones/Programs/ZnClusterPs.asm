// The atlas texel lit by the terrain's light texture, faded by the model colour's alpha.
ps_2_0
.const grModelColor c0
.include ZnClusterSample.asm
mul r2.rgb, r0, r1
mul r2.a, r0.a, c0.a
mov oC0, r2
