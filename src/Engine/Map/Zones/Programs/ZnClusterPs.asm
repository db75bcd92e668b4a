// The atlas texel lit by the terrain's light texture, faded by the model colour's alpha.
ps_2_0
.const grModelColor c0
dcl t0.xy
dcl t1.xy
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
texld r1, t1, s1
mul r2.rgb, r0, r1
mul r2.a, r0.a, c0.a
mov oC0, r2
