// Position, normal, tangent, bitangent and the atlas coordinates; oD0 carries the sun along the tangent and the
// bitangent (scaled by the surface's relief), biased into 0..1.
vs_1_1
.const grWorldViewProj c0 4
.const grLightDirDir0 c4
def c5, 0.5, 0.5, 0.5, 1
dcl_position v0
dcl_normal v1
dcl_tangent v2
dcl_binormal v3
dcl_texcoord0 v4
m4x4 oPos, v0, c0
mov oT0, v4
dp3 r0.x, v2, -c4
dp3 r0.y, v3, -c4
dp3 r0.z, v1, -c4
mov r0.w, c5.w
mad oD0, r0, c5, c5
