// Dome 1: drawn on the far plane (z = w), the sky textures at the vertex's coordinates and the clouds scrolled,
// hazed by the ring's shade (the red of the vertex colour) scaled and offset by the haze constant.
vs_1_1
.const grWorldViewProj c0 4
.const skyCloudScroll1 c4
.const skyHazeScale c5
dcl_position v0
dcl_color v1
dcl_texcoord0 v2
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 r0.w, v0, c3
mov oPos.zw, r0.w
mov oT0.xy, v2
add oT1.xy, v2, c4
mov oT2.xy, v2
add oT3.xy, v2, c4
mad oFog, v1.x, c5.x, c5.y
