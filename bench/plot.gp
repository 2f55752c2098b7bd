# Draws speed.png from numsort.csv and defscan.csv in `dir`: wall time
# against input size on log-log axes, each program beside its yardsticks.
# Each point is the fastest of 3 runs (bench/sweep.py; the table scan runs
# once), while summary.txt's ratios are medians of 7 rounds
# (numsort_bench.py, defscan_bench.py): the picture says so under its title.
# usage: gnuplot -e "dir='...'; machine='...'; day='YYYY-MM-DD'" bench/plot.gp
if (!exists("dir")) dir = "bench/results"
if (!exists("machine")) machine = ""
if (!exists("day")) day = ""
set terminal pngcairo size 1280,640 font ",10"
set output dir."/speed.png"
set datafile separator ","
set datafile missing ""
set logscale xy
set format x "10^{%L}"
set format y "10^{%L}"
set autoscale fix
set offsets graph 0.03, graph 0.03, graph 0.05, graph 0.05
set grid
# Under each plot, where no line can run through it.
set key outside bottom center vertical Left reverse
set ylabel "wall time (s)"
set multiplot layout 1,2 title sprintf("Release build, %s, %s\nEach point: the fastest of 3 runs\
 (table scan: 1 run). summary.txt's ratios: medians of 7 rounds (its 2 MB rows: fastest of 7,\
 and 1 run)", machine, day)

set title "numsort: random 32-bit values"
set xlabel "values"
f = dir."/numsort.csv"
plot f using 1:2 with linespoints lw 2 title "numsort", \
     f using 1:3 with linespoints title "same merge sort through fscanf/fprintf", \
     f using 1:4 with linespoints title "sort -n, LC\\_ALL=C, one value per line"

set title "defscan: concatenated /usr/include headers"
set xlabel "input bytes"
f = dir."/defscan.csv"
plot f using 1:2 with linespoints lw 2 title "defscan", \
     f using 1:3 with linespoints title "wc -w, which only counts the words", \
     f using 1:4 with linespoints title "table scan: each word against every name (one run)"

unset multiplot
