// What both icon programs read: r0 the icon's texel (coordinate set 0), r1 the frame atlas's (set 1); v0 the
// vertex colour.
dcl t0.xy
dcl t1.xy
dcl v0
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
texld r1, t1, s1
