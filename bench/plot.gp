# Draws speed.png from numsort.csv and defscan.csv in `dir`: wall time
# against input size on log-log axes, each program beside its yardsticks.
# usage: gnuplot -e "dir='bench/results'" bench/plot.gp
if (!exists("dir")) dir = "bench/results"
set terminal pngcairo size 1200,520 font ",10"
set output dir."/speed.png"
set datafile separator ","
set datafile missing ""
set logscale xy
set format x "10^{%L}"
set grid
set key top left
set ylabel "wall time (s), best of 3"
set multiplot layout 1,2

set title "numsort: random 32-bit values"
set xlabel "values"
f = dir."/numsort.csv"
plot f using 1:2 with linespoints lw 2 title "numsort", \
     f using 1:3 with linespoints title "same sort, fscanf/fprintf", \
     f using 1:4 with linespoints title "sort -n"

set title "defscan: concatenated /usr/include headers"
set xlabel "input bytes"
f = dir."/defscan.csv"
plot f using 1:2 with linespoints lw 2 title "defscan", \
     f using 1:3 with linespoints title "wc -w", \
     f using 1:4 with linespoints title "table scan"

unset multiplot
