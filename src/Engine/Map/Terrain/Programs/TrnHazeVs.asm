// For every terrain vertex program: the fog output from the view depth and the height of the position (v0), the
// depth term capped by the height term and floored by the depth's fade: max(min(Q.w - V.z Q.z, H.w - P.z H.z),
// 1 - V.z H.y), with Q the haze range and H the height haze.
.const grWorldView c12 3
.const grHazeParams c15
.const grHazeHeight c16
def c17, 1, 0, 0, 0
dp4 r8.z, v0, c14
mad r8.x, -r8.z, c15.z, c15.w
mad r8.y, -v0.z, c16.z, c16.w
min r8.x, r8.x, r8.y
mad r8.y, -r8.z, c16.y, c17.x
max oFog, r8.x, r8.y
