%
O1000 (shop header)
(made by hand)
g90 g0 x0 y0
	g1 x12.5 y0 f300 # tab before the word
g2 x12.5 y0 i-6.25 j0
g1 x0 y0
T1 M6
F200
y-3
N5 G3 X-3 Y0 R3
m30
%
