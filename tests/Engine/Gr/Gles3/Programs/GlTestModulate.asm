// The texture of sampler 0 times the model colour, saturated.
ps_2_0
.const grModelColor c2
dcl t0.xy
dcl_2d s0
texld r0, t0, s0
mul_sat r0, r0, c2
mov oC0, r0
