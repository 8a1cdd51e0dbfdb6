G21 G17 G90 (metric, xy plane, absolute)
G0 X5 Y5
G1 X25 Y5 F600
X25 Y20
N40 X5 Y20 ; modal G1 with a line number
Y5
G0 X30 Y0
G91 G1 X10 Y2.5
X-2.25 Y7.75
Y-10.25 (back down)
G90 G1 X60.125 Y-3.5
N90 G0 X0 Y0
M2
