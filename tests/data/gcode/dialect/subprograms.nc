(main function: a frame drawn by calls)
G90 G0 X0 Y0
N10 L100 2
G0 X50 Y0
N20 LP7
N30 L200 1
M3
G1 X60 Y10 F800 S1000
M5
M02
(sub-function 100: a step of 10 right and up, incremental)
N100 Q100
G91 G1 X10 F500
Y10
G90
M17
(sub-function 200: a square through sub-function 300)
N200 Q200
G91 G1 X5
N210 L300 3
G90
M17
N300 Q300
G91 G1 Y5
X-5
M17
N7 Q7
G0 X0
M17
