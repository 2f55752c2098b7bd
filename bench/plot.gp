# Draws results/speed.png from results/numsort.csv and results/defscan.csv:
# time against input size on log-log axes, each program beside its
# yardsticks.  usage: gnuplot -e "dir='bench/results'" bench/plot.gp
if (!exists("dir")) dir = "bench/results"
set terminal pngcairo size 1200,520 font ",10"
set output dir."/speed.png"
set datafile separator ","
set logscale xy
set grid
set key top left
set ylabel "wall time (s), best of 3"
set multiplot layout 1,2

set title "numsort: random 32-bit values"
set xlabel "values"
plot for [p in "numsort fscanf/fprintf_baseline sort_-n"] \
  dir."/numsort.csv" using 1:(strcol(2) eq system("echo ".p." | tr _ ' ') ? $3 : NaN) \
  with linespoints title system("echo ".p." | tr _ ' ')

set title "defscan: concatenated /usr/include headers"
set xlabel "input bytes"
plot for [p in "defscan wc_-w table_scan"] \
  dir."/defscan.csv" using 1:(strcol(2) eq system("echo ".p." | tr _ ' ') ? $3 : NaN) \
  with linespoints title system("echo ".p." | tr _ ' ')

unset multiplot
