// The texel's colour holds the print's slopes (biased); its alpha the print. Slopes facing the sun lighten the
// darkened ground, the others deepen it.
ps_2_0
def c0, 0.35, 0.35, 0.35, 0.7
def c1, 0.25, 0.25, 0.25, 0
def c2, 2, 2, 2, 0
def c3, -1, -1, -1, 0
dcl t0.xy
dcl v0
dcl_2d s0
texld r0, t0, s0
mad r1.rgb, r0, c2, c3
mad r2.rgb, v0, c2, c3
dp3 r2.x, r1, r2
mad r3.rgb, r2.x, c1, c0
mul r3.a, r0.a, c0.a
mov oC0, r3
