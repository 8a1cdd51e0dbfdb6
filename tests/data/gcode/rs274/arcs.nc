G21 G17 G90
G0 X10 Y0
G3 X0 Y10 I-10 J0 F300 (quarter counter-clockwise)
G2 X-10 Y0 I-10 J0
G2 X10 Y0 I10 J0 (half clockwise)
G3 X10 Y0 I-5 J0 (full circle)
G2 X10 Y0 I0 J7.5 (full circle clockwise)
G1 X20 Y0
G2 X30 Y0 R5
G3 X40 Y0 R10
G3 X50 Y0 R-10 (more than half a turn)
G2 X60 Y10 R-10
G91 G3 X10 Y10 I10 J0
G2 X-5 Y5 I-5 J0
G90 G3 X57 Y21 I-3 J-4
M2
