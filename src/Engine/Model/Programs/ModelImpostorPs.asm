// The picture under the scene's haze; its alpha times the quad's fade.
ps_1_1
.const grHazeColor c0
.const grModelColor c1
tex t0
lrp r0.rgb, v0.a, t0, c0
mul r0.a, t0.a, c1.a
