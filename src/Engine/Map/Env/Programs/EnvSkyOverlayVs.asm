// Dome 2: on the far plane as dome 1, the overlay scrolled by its own angle; the colour carries the haze colour
// and, as alpha, the haze factor of the ring.
vs_1_1
.const grWorldViewProj c0 4
.const skyHazeScale c4
.const skyCloudScroll2 c5
.const grHazeColor c6
def c7, 0, 1, 0, 0
dcl_position v0
dcl_color v1
dcl_texcoord0 v2
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 r0.w, v0, c3
mov oPos.zw, r0.w
add oT0.xy, v2, c5
add oT1.xy, v2, c5
mad r1.w, v1.x, c4.x, c4.y
max r1.w, r1.w, c7.x
min oD0.a, r1.w, c7.y
mov oD0.rgb, c6
